/*
 * Works out how the user's login shell is started so that its start-up files run before a command,
 * reads the environment such a shell ends up with, and lists the files whose change could alter
 * it. invocation() picks flags by the shell's file name and falls back to /bin/sh for a shell it
 * cannot run or does not know. exportedEnvironment() runs that invocation with a command that
 * prints `env -0` between two random marks, and reads the child's output through a pipe until both
 * marks have come, the deadline passes or the output ends. startupFiles() names each kind's files
 * and follows their `.` and `source` lines two levels deep, and startupFilesState() turns their
 * stat data into one comparable byte string.
 */
#include "platform/launching/loginshell.h"

#include "base/apperror.h"
#include "platform/launching/childprocess.h"
#include "platform/listings/processidentity.h"
#include "platform/platformlog.h"
#include "platform/system/filedescriptor.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace LoginShell {

namespace {

const QString fallbackShell = u"/bin/sh"_s;

// fish reads '\' inside single quotes, so text is quoted the way it reads it.
QString fishQuoted(const QString& text)
{
    QString quoted = text;
    // Backslashes are doubled before quotes are escaped, so the backslash added before a quote is
    // not doubled again: `a\b` becomes `'a\\b'` and `it's` becomes `'it\'s'`.
    quoted.replace(u'\\', u"\\\\"_s);
    quoted.replace(u'\'', u"\\'"_s);
    return u'\'' + quoted + u'\'';
}

// Far beyond any environment the kernel would pass on, with room for what start-up files print.
constexpr qsizetype outputLimit = 16 * 1024 * 1024;

// The entries between the marks, once both have come.
std::optional<QList<QByteArray>> entriesBetween(const QByteArray& output, const QByteArray& begin,
                                                const QByteArray& end)
{
    // The end mark is searched for only after the begin mark, and nullopt stands for "not complete
    // yet", so the read loop keeps reading.
    const qsizetype from = output.indexOf(begin);
    if (from < 0)
        return std::nullopt;
    const qsizetype start = from + begin.size();
    const qsizetype to = output.indexOf(end, start);
    if (to < 0)
        return std::nullopt;
    // parseEnvironment skips empty pieces, so the NUL that `env -0` puts after the last entry adds
    // none: "A=1\0B=2\0" gives two entries.
    return ProcessIdentity::parseEnvironment(QByteArrayView(output).sliced(start, to - start));
}

bool isUsable(const QString& path)
{
    const QFileInfo info(path);
    // A relative path, an empty one, a folder or a file without execute permission fails here, and
    // invocation() then falls back to /bin/sh.
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

// Start-up files are small; one past this is not read for the files it names.
constexpr qint64 startupFileLimit = 256 * 1024;
// How deep files that name files are followed, and how many are watched at most.
constexpr int sourcedDepth = 2;
constexpr qsizetype watchedLimit = 64;

// The files a start-up file names in a `.` or `source` line by a plain path: absolute, or from the home folder.
QStringList sourcedFiles(const QString& file, const QString& home)
{
    QFile text(file);
    // A missing file, one over 256 KiB, or one that cannot be opened names nothing.
    if (!QFileInfo(file).isFile() || QFileInfo(file).size() > startupFileLimit || !text.open(QIODevice::ReadOnly))
        return {};
    // Matches `.` or `source` at a line's start or after whitespace or one of `;&|({`, an optional
    // quote, then an optional `~`, `$HOME` or `${HOME}` and a slash; the path stops at whitespace,
    // a quote, a separator, `$` or a backtick.
    static const QRegularExpression sourced(
        uR"((?:^|[\s;&|({])(?:\.|source)\s+["']?((?:~|\$HOME|\$\{HOME\})?/[^\s"';&|)$`]*))"_s);
    QStringList files;
    for (const QRegularExpressionMatch& match : sourced.globalMatch(QString::fromUtf8(text.readAll()))) {
        QString path = match.captured(1);
        // Only a prefix followed by a slash is replaced: `$HOME/.aliases` becomes home +
        // "/.aliases".
        for (const QString& prefix : {u"~"_s, u"$HOME"_s, u"${HOME}"_s}) {
            if (path.startsWith(prefix + u'/')) {
                path = home + path.sliced(prefix.size());
                break;
            }
        }
        // cleanPath folds `//` and `..`, so one file named two ways is one entry in
        // startupFiles()' seen set.
        if (QDir::isAbsolutePath(path))
            files.append(QDir::cleanPath(path));
    }
    return files;
}

// A folder of start-up snippets (profile.d, conf.d): the folder, so that one added or removed shows, and each
// snippet in it.
QStringList withSnippets(const QString& folder, const QString& pattern)
{
    // The folder itself is listed because adding or removing a snippet changes the folder's own
    // times; a missing folder gives just its path. Snippets are sorted by name.
    QStringList files{folder};
    for (const QString& name : QDir(folder).entryList({pattern}, QDir::Files, QDir::Name))
        files.append(folder + u'/' + name);
    return files;
}

} // namespace

QString userShell()
{
#if defined(Q_OS_MACOS)
    return u"/bin/zsh"_s;
#else
    // sysconf gives -1 where no limit is set; 16384 bytes are used then. Any failure of
    // getpwuid_r, a buffer too small for the entry included, gives an empty string.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell)
        return {};
    return QString::fromLocal8Bit(found->pw_shell);
#endif
}

// On macOS the path is ignored and zsh is always used, with -l, -i and -c joined as -lic.
Invocation invocation(const QString& shellPath, const QString& command)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(shellPath);
    return {u"/bin/zsh"_s, {u"-lic"_s, command}};
#else
    if (!isUsable(shellPath)) {
        qCDebug(lcLaunching) << "the login shell" << shellPath << "cannot run: using" << fallbackShell;
        return {fallbackShell, {u"-l"_s, u"-c"_s, command}};
    }
    const QString name = QFileInfo(shellPath).fileName();
    if (name == u"bash"_s)
        return {shellPath, {u"-l"_s, u"-i"_s, u"-c"_s, u"exec 2>&1; "_s + command}, true};
    if (name == u"zsh"_s || name == u"ksh"_s || name == u"mksh"_s || name == u"ksh93"_s)
        return {shellPath, {u"-l"_s, u"-i"_s, u"-c"_s, command}};
    // These are started as login shells only, without -i.
    if (name == u"sh"_s || name == u"dash"_s || name == u"ash"_s || name == u"yash"_s)
        return {shellPath, {u"-l"_s, u"-c"_s, command}};
    if (name == u"fish"_s)
        return {shellPath, {u"-l"_s, u"-i"_s, u"-c"_s, u"exec "_s + fallbackShell + u" -c "_s + fishQuoted(command)}};
    // A shell whose flags and language are not known here (tcsh, nushell and the like).
    qCDebug(lcLaunching) << "the login shell" << shellPath << "is not known: using" << fallbackShell;
    return {fallbackShell, {u"-l"_s, u"-c"_s, command}};
#endif
}

Invocation userInvocation(const QString& command)
{
    // An empty userShell() fails isUsable, so an account without a shell gets /bin/sh.
    return invocation(userShell(), command);
}

std::optional<QList<QByteArray>> exportedEnvironment(const QString& shellPath, std::chrono::milliseconds timeout,
                                                     const QStringList& set, const QStringList& unset)
{
    // What start-up files print, before the command or after it (a logout file), is passed over: the entries are
    // read between two marks that no file prints by chance.
    QRandomGenerator* random = QRandomGenerator::system();
    // Two 64-bit random numbers in hexadecimal make each call's marks its own.
    const QByteArray nonce =
        QByteArray::number(random->generate64(), 16) + QByteArray::number(random->generate64(), 16);
    const QByteArray begin = "porthive-environment-" + nonce + "-begin";
    const QByteArray end = "porthive-environment-" + nonce + "-end";
    // printf '%s' prints each mark without a newline; `&&` lets the end mark come only when `env
    // -0` has succeeded.
    const QString command =
        u"printf '%s' "_s + QString::fromLatin1(begin) + u" && env -0 && printf '%s' "_s + QString::fromLatin1(end);

    int ends[2] = {-1, -1};
    // Both ends close on exec, so the shell gets the write end only as the output ChildProcess
    // gives it.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        qCDebug(lcLaunching) << "no pipe to read the login environment:" << qt_error_string(errno);
        return std::nullopt;
    }
    const FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    // An empty shellPath means the user's own shell.
    const Invocation shell = shellPath.isEmpty() ? userInvocation(command) : invocation(shellPath, command);
    ChildProcess::Options options;
    options.program = shell.program;
    options.arguments = shell.arguments;
    options.workingDirectory = QDir::homePath();
    options.outputFd = writeEnd.get();
    // Only standard output reaches the pipe; what the shell writes to standard error is dropped.
    options.errorToNull = true;
    options.environment = set;
    options.removedEnvironment = unset;
    std::shared_ptr<ChildProcess> child;
    try {
        child = ChildProcess::start(options);
    } catch (const SystemError& error) {
        qCDebug(lcLaunching) << "the login shell could not start to read its environment:" << error.description();
        return std::nullopt;
    }
    // This process's copy of the write end is closed now: otherwise read() would never return 0
    // and a shell that ended early would hold the loop until the deadline.
    writeEnd.reset();

    // One deadline for the whole read; rounding up turns 0.4 ms left into a 1 ms poll instead of a
    // zero-timeout spin.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QByteArray output;
    std::optional<QList<QByteArray>> entries;
    while (!entries && output.size() < outputLimit) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd readable{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(left));
        // An interrupted poll or a timeout goes round again, where the time left is worked out
        // anew and ends the loop once it reaches 0.
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[16384];
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The end of the output: the shell has ended, with the command or before it.
        if (n <= 0)
            break;
        output.append(buffer, n);
        // The whole output is searched again after each chunk, so marks split across two reads are
        // found once their last byte arrives.
        entries = entriesBetween(output, begin, end);
    }
    // A shell stuck in its start-up goes, with whatever it started: they run in a session of their own.
    if (!entries) {
        qCDebug(lcLaunching) << "the login shell gave no environment within" << timeout.count() << "ms, after"
                             << output.size() << "bytes";
        ::kill(-child->pid(), SIGKILL);
    }
    return entries;
}

QStringList startupFiles(const QString& shellPath)
{
    const QString home = QDir::homePath();
    // The empty command only resolves the fallback: an unusable or unknown shell gets /bin/sh's
    // files, and on macOS zsh's.
    const Invocation runs = invocation(shellPath.isEmpty() ? userShell() : shellPath, QString());
    const QString name = QFileInfo(runs.program).fileName();
    QStringList files;
    if (name == u"zsh"_s) {
        const QByteArray zdotdir = qgetenv("ZDOTDIR");
        // ZDOTDIR is read from this program's environment. Each leaf gives three candidates, such
        // as /etc/zsh/zshenv, /etc/zshenv and ~/.zshenv.
        const QString user = zdotdir.isEmpty() ? home : QString::fromLocal8Bit(zdotdir);
        for (const QString& leaf : {u"zshenv"_s, u"zprofile"_s, u"zshrc"_s, u"zlogin"_s})
            files << u"/etc/zsh/"_s + leaf << u"/etc/"_s + leaf << user + u"/."_s + leaf;
    } else if (name == u"fish"_s) {
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        const QString config =
            (configHome.isEmpty() ? home + u"/.config"_s : QString::fromLocal8Bit(configHome)) + u"/fish"_s;
        files << u"/etc/fish/config.fish"_s << withSnippets(u"/etc/fish/conf.d"_s, u"*.fish"_s)
              << config + u"/config.fish"_s << withSnippets(config + u"/conf.d"_s, u"*.fish"_s);
    } else {
        files << u"/etc/profile"_s << withSnippets(u"/etc/profile.d"_s, u"*.sh"_s);
        if (name == u"bash"_s)
            files << home + u"/.bash_profile"_s << home + u"/.bash_login"_s << u"/etc/bash.bashrc"_s
                  << home + u"/.bashrc"_s;
        else if (name != u"sh"_s && name != u"dash"_s && name != u"ash"_s)
            files << home + u"/.kshrc"_s << home + u"/.mkshrc"_s;
        files << home + u"/.profile"_s;
    }

    // What the files name, and what those name in turn.
    QSet<QString> seen(files.cbegin(), files.cend());
    QStringList named = files;
    // The first pass reads the listed files and the second reads what the first found; what the
    // second finds is listed but not read.
    for (int depth = 0; depth < sourcedDepth && !named.isEmpty(); ++depth) {
        QStringList next;
        for (const QString& file : std::as_const(named)) {
            for (const QString& sourced : sourcedFiles(file, home)) {
                // At 64 entries further names are skipped; a base list already that long, with
                // many snippets, gets none added.
                if (seen.contains(sourced) || files.size() >= watchedLimit)
                    continue;
                seen.insert(sourced);
                files.append(sourced);
                next.append(sourced);
            }
        }
        named = std::move(next);
    }
    return files;
}

// Each file adds "-;" when stat fails, or its device, inode, size, change and modification times
// to the nanosecond, each followed by a comma, then ';'. Device and inode show a file replaced by
// rename, the rest a write. The order of `files` counts: the same files in another order give
// another string.
QByteArray startupFilesState(const QStringList& files)
{
    QByteArray state;
    for (const QString& file : files) {
        struct stat info = {};
        // stat follows symbolic links, so a link is judged by its target.
        if (::stat(QFile::encodeName(file).constData(), &info) != 0) {
            state += "-;";
            continue;
        }
#if defined(Q_OS_MACOS)
        const timespec& modified = info.st_mtimespec;
        const timespec& changed = info.st_ctimespec;
#else
        const timespec& modified = info.st_mtim;
        const timespec& changed = info.st_ctim;
#endif
        for (const qint64 field :
             {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size), qint64(modified.tv_sec),
              qint64(modified.tv_nsec), qint64(changed.tv_sec), qint64(changed.tv_nsec)})
            state += QByteArray::number(field) + ',';
        state += ';';
    }
    return state;
}

} // namespace LoginShell
