#include "discovery/launchdetailreader.h"

#include "discovery/launchchain.h"
#include "discovery/launchcommand.h"
#include "discovery/loginenvironment.h"
#include "discovery/pathtext.h"
#include "discovery/shellrole.h"
#include "platform/listings/processidentity.h"
#include "platform/storage/smallfile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The row of `pid` in the chain, if it is there.
const ProcessRow* chainRow(const QList<ProcessRow>& chain, qint32 pid)
{
    const auto found =
        std::find_if(chain.cbegin(), chain.cend(), [pid](const ProcessRow& row) { return row.pid == pid; });
    return found != chain.cend() ? &*found : nullptr;
}

// The interactive shell the launch was typed into, where that is what started it: the first process beyond the
// launch that is no part of it. Past the listed chain, the process as the kernel names it now.
std::optional<qint32> typedIntoShell(const ProcessRow& launch, const QList<ProcessRow>& chain)
{
    qint32 pid = launch.parentPid;
    for (qsizetype step = 0; step <= chain.size(); ++step) {
        const ProcessRow* row = chainRow(chain, pid);
        if (!row) {
            const ProcessIdentity::ArgumentsReading reading = ProcessIdentity::readArguments(pid);
            if (reading.kind == ProcessIdentity::ArgumentsReading::Kind::Exact &&
                shellRun(ProcessIdentity::commandName(pid), reading.arguments).role == ShellRun::Role::Interactive)
                return pid;
            return std::nullopt;
        }
        const LaunchChain::Member member{*row, LaunchChain::processText(*row)};
        if (member.shell.role == ShellRun::Role::Interactive)
            return pid;
        if (!LaunchChain::isLaunchPart(member))
            return std::nullopt;
        pid = row->parentPid;
    }
    return std::nullopt;
}

// Whether a folder holds the path a launch was given (a script named relative to it).
bool holdsPath(const std::optional<QString>& folder, const QString& path)
{
    return folder && QDir::isAbsolutePath(*folder) && QFileInfo(*folder).isDir() &&
           QFileInfo(QDir(*folder), path).exists();
}

// Where a launch was started, which the paths it names count from, canonical. A start script: the folder its shell
// said it was in (PWD) where that holds the script as named, else the one it is in now. Any other launch: the folder
// its shell said it was in, where a shell started it (a tool may change its own folder, as make -C does), else the
// one it is in now.
std::optional<QString> startFolderOf(const ProcessRow& launch, const QStringList& arguments,
                                     const std::optional<QList<QByteArray>>& environment)
{
    std::optional<QString> said = environment ? LaunchEnvironment::value(*environment, u"PWD"_s) : std::nullopt;
    std::optional<QString> folder;
    const ShellRun shell = shellRun(launch.executable, arguments);
    if (shell.role == ShellRun::Role::Script) {
        const QString& script = arguments.at(shell.script);
        folder = holdsPath(said, script) ? said : ProcessIdentity::workingDirectory(launch.pid);
        if (!holdsPath(folder, script))
            return std::nullopt;
    } else {
        const bool startedByShell = LaunchEnvironment::isShellName(ProcessIdentity::commandName(launch.parentPid));
        folder = startedByShell && holdsPath(said, u"."_s) ? said : ProcessIdentity::workingDirectory(launch.pid);
        if (!holdsPath(folder, u"."_s))
            return std::nullopt;
    }
    QString canonical = QFileInfo(*folder).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return canonical;
}

// The words of a start script's `exec` line with its quotes taken off; absent where one would expand (a variable
// other than the script's own arguments, a command substitution, a glob) or the line is no plain exec.
std::optional<QStringList> execWords(QStringView line)
{
    QStringList words = LaunchCommand::splitWords(line.toString());
    if (words.size() < 2 || words.takeFirst() != u"exec"_s)
        return std::nullopt;
    for (QString& word : words) {
        if (word.size() >= 2 && (word.front() == u'"' || word.front() == u'\'') && word.back() == word.front())
            word = word.sliced(1, word.size() - 2);
        const bool arguments = word == u"$@"_s || word == u"${@}"_s;
        if (!arguments && (word.contains(u'$') || word.contains(u'`') || word.contains(u'*') || word.contains(u'?') ||
                           word.contains(u'"') || word.contains(u'\'') || word.contains(u'\\')))
            return std::nullopt;
    }
    return words;
}

// A start script that replaced itself with the server (`exec node server.js "$@"`): the shell the user ran it from
// named it in `_`, and its exec line leads to these very arguments. Its path as the user gave it and the
// arguments it was given; absent for anything else. The script is read only where `_` names a script of a shell.
std::optional<QStringList> execedScript(const QStringList& arguments,
                                        const std::optional<QList<QByteArray>>& environment)
{
    if (!environment || arguments.isEmpty())
        return std::nullopt;
    const std::optional<QString> named = LaunchEnvironment::value(*environment, u"_"_s);
    const std::optional<QString> folder = LaunchEnvironment::value(*environment, u"PWD"_s);
    if (!named || named->isEmpty() || LaunchEnvironment::isShellName(*named))
        return std::nullopt;
    const QString path = QDir::isAbsolutePath(*named) || !folder ? *named : QDir(*folder).filePath(*named);
    // Far beyond any start script.
    constexpr qint64 scriptLimit = 64 * 1024;
    const std::optional<QByteArray> text =
        QFileInfo(path).isExecutable() ? readSmallRegularFile(path, scriptLimit) : std::nullopt;
    if (!text || !text->startsWith("#!"))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(*text).split(u'\n');
    QStringList interpreter = LaunchCommand::splitWords(lines.constFirst().sliced(2));
    if (!interpreter.isEmpty() && lastPathComponent(interpreter.constFirst()) == u"env"_s)
        interpreter.removeFirst();
    if (interpreter.isEmpty() || !LaunchEnvironment::isShellName(interpreter.constFirst()))
        return std::nullopt;
    for (const QString& line : lines) {
        const std::optional<QStringList> words = execWords(QStringView(line).trimmed());
        if (!words)
            continue;
        const qsizetype passed = std::max(words->indexOf(u"$@"_s), words->indexOf(u"${@}"_s));
        const QStringList fixed = passed < 0 ? *words : words->first(passed);
        if (fixed.isEmpty() || fixed.size() > arguments.size() || (passed < 0 && fixed.size() != arguments.size()))
            continue;
        // The program as the script named it, the rest as they are.
        if (lastPathComponent(fixed.constFirst()) != lastPathComponent(arguments.constFirst()) ||
            fixed.sliced(1) != arguments.sliced(1, fixed.size() - 1))
            continue;
        return QStringList{*named} + arguments.sliced(fixed.size());
    }
    return std::nullopt;
}

// The arguments of a row read from /proc, read again where the row has none, to tell why; only while the process
// is still the one listed.
ProcessIdentity::ArgumentsReading argumentsOf(const ProcessRow& row)
{
    if (row.arguments)
        return {ProcessIdentity::ArgumentsReading::Kind::Exact, *row.arguments};
    ProcessIdentity::ArgumentsReading reading = ProcessIdentity::readArguments(row.pid);
    if (ProcessIdentity::startTime(row.pid) != row.startTime)
        return {};
    return reading;
}

} // namespace

LaunchDetails LaunchDetailReader::read(const ProcessRow& launch, const QList<ProcessRow>& chain,
                                       const UserEnvironment& userEnvironment)
{
    using Kind = ProcessIdentity::ArgumentsReading::Kind;
    LaunchDetails details;
    if (!launch.startTime) {
        // A ps row: the arguments as they still make the listed line, and no environment.
        if (std::optional<QStringList> arguments = ProcessIdentity::arguments(launch.pid, launch.commandLine)) {
            details.arguments = LaunchDetails::Arguments::Exact;
            details.exact = std::move(arguments);
        }
        return details;
    }
    const ProcessIdentity::ArgumentsReading reading = argumentsOf(launch);
    switch (reading.kind) {
    case Kind::Exact:
        details.arguments = LaunchDetails::Arguments::Exact;
        details.exact = reading.arguments;
        break;
    case Kind::Rewritten:
        details.arguments = LaunchDetails::Arguments::Rewritten;
        break;
    case Kind::NotText:
        details.arguments = LaunchDetails::Arguments::NotText;
        return details;
    case Kind::Unreadable:
        // Gone since the listing: nothing it shows is run.
        details.arguments = LaunchDetails::Arguments::Rewritten;
        return details;
    }

    if (details.arguments == LaunchDetails::Arguments::Rewritten) {
        // npm's script shell is its child in the chain.
        const auto child = std::find_if(chain.cbegin(), chain.cend(),
                                        [&launch](const ProcessRow& row) { return row.parentPid == launch.pid; });
        if (child != chain.cend() && child->startTime) {
            const ProcessIdentity::ArgumentsReading shell = argumentsOf(*child);
            const std::optional<QList<QByteArray>> environment = ProcessIdentity::environment(child->pid);
            if (shell.kind == Kind::Exact && environment) {
                const auto npmVariable = [&environment](const QString& name) {
                    return LaunchEnvironment::value(*environment, name);
                };
                details.recovered = npmCommand(shell.arguments, npmVariable);
            }
        }
    }

    LaunchEnvironment::Launcher launcher;
    launcher.pid = launch.pid;
    launcher.parentPid = launch.parentPid;
    launcher.environment = ProcessIdentity::environment(launch.pid);
    launcher.ownEnvironment = userEnvironment.own;
    launcher.terminal = ProcessIdentity::controllingTerminal(launch.pid);
    if (const std::optional<qint32> shell = typedIntoShell(launch, chain))
        launcher.shellEnvironment = ProcessIdentity::environment(*shell);
    if (details.exact) {
        details.startFolder = startFolderOf(launch, *details.exact, launcher.environment);
        // Run again through the script, from where its path counts.
        if (std::optional<QStringList> script = execedScript(*details.exact, launcher.environment)) {
            ProcessRow scriptShell = launch;
            scriptShell.executable = u"/bin/sh"_s;
            if (std::optional<QString> folder =
                    startFolderOf(scriptShell, QStringList{u"sh"_s} + *script, launcher.environment)) {
                details.exact = std::move(script);
                details.startFolder = std::move(folder);
            }
        }
    } else if (details.recovered)
        details.startFolder = startFolderOf(launch, {}, launcher.environment);
    // Read after the environment and the folder: a process that took the id since gives nothing.
    if (ProcessIdentity::startTime(launch.pid) != launch.startTime) {
        launcher.environment.reset();
        details.startFolder.reset();
    }
    // What the user's own environment holds is asked only where the launch's own marker does not say what it was
    // given, with the terminal the launch ran in: start-up files set some values by the terminal (dircolors).
    const bool marked = launcher.environment && LaunchEnvironment::isMarked(launcher);
    if (!marked && launcher.environment) {
        if (userEnvironment.login) {
            const std::optional<QString> term = LaunchEnvironment::value(*launcher.environment, u"TERM"_s);
            launcher.loginEnvironment = userEnvironment.login->environment(term);
            details.provisional = !launcher.loginEnvironment;
        } else {
            launcher.loginEnvironment = QList<QByteArray>();
        }
    }
    details.environment = LaunchEnvironment::given(launcher);
    return details;
}
