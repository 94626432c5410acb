#include "discovery/launchenvironment.h"

#include "base/showntext/charactercut.h"
#include "base/showntext/redaction.h"
#include "discovery/launchcommand.h"
#include "discovery/pathtext.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace LaunchEnvironment {

namespace {

using Entries = QHash<QByteArray, QByteArray>;

// The first entry of a name counts, as for getenv.
Entries entriesOf(const QList<QByteArray>& environment)
{
    Entries entries;
    for (const QByteArray& entry : environment) {
        const qsizetype equals = entry.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray name = entry.first(equals);
        if (!entries.contains(name))
            entries.insert(name, entry.sliced(equals + 1));
    }
    return entries;
}

bool isAssignableName(QByteArrayView name)
{
    if (name.isEmpty() || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// Names that are never the user's to give a launch, since a relaunch gets them anew or must not have them set:
// - what every shell sets for each command, or will not have assigned (read-only or special in bash, zsh or dash:
//   `export UID=1` fails, and zsh's `path` is PATH);
// - the session the relaunch runs in: its user, home, display, session bus and agents;
// - what a terminal or multiplexer says about itself: a relaunch runs in neither;
// - what a tool chain sets for what it runs (npm for its scripts, make for its recipes, node's watch mode for its
//   child): run again, the tool sets it again.
bool isNeverGiven(QByteArrayView name)
{
    static const QSet<QByteArray> names{
        // Shells.
        "_", "PWD", "OLDPWD", "SHLVL", "COLUMNS", "LINES", "PATH", "IFS", "PS1", "PS2", "PS3", "PS4", "OPTIND",
        "OPTARG", "OPTERR", "PPID", "UID", "EUID", "GID", "EGID", "GROUPS", "BASH", "BASHOPTS", "BASHPID",
        "BASH_ALIASES", "BASH_ARGC", "BASH_ARGV", "BASH_ARGV0", "BASH_CMDS", "BASH_COMMAND", "BASH_EXECUTION_STRING",
        "BASH_LINENO", "BASH_REMATCH", "BASH_SOURCE", "BASH_SUBSHELL", "BASH_VERSINFO", "BASH_VERSION", "DIRSTACK",
        "EPOCHREALTIME", "EPOCHSECONDS", "FUNCNAME", "HISTCMD", "HOSTTYPE", "LINENO", "MACHTYPE", "OSTYPE",
        "PIPESTATUS", "RANDOM", "SECONDS", "SHELLOPTS", "SRANDOM", "PROMPT_COMMAND", "ARGC", "ERRNO", "TTY", "TTYIDLE",
        "USERNAME", "ZSH_ARGZERO", "ZSH_EVAL_CONTEXT", "ZSH_NAME", "ZSH_PATCHLEVEL", "ZSH_SUBSHELL", "ZSH_VERSION",
        "status", "pipestatus", "path", "cdpath", "fpath", "manpath", "mailpath", "module_path", "psvar", "fignore",
        "watch", "signals", "funcstack", "zsh_eval_context", "argv",
        // The session.
        "HOME", "USER", "LOGNAME", "SHELL", "MAIL", "HOSTNAME", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
        "XAUTHLOCALHOSTNAME", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
        "XDG_RUNTIME_DIR", "XDG_SEAT", "XDG_SEAT_PATH", "XDG_VTNR", "XDG_CURRENT_DESKTOP", "XDG_DATA_DIRS",
        "XDG_CONFIG_DIRS", "XDG_MENU_PREFIX", "XDG_GREETER_DATA_DIR", "DESKTOP_SESSION", "DESKTOP_STARTUP_ID",
        "GDMSESSION", "SESSION_MANAGER", "SSH_AUTH_SOCK", "SSH_AGENT_PID", "SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY",
        "GPG_AGENT_INFO", "INVOCATION_ID", "JOURNAL_STREAM", "MANAGERPID", "SYSTEMD_EXEC_PID", "NOTIFY_SOCKET",
        "LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES", "MOTD_SHOWN", "WINDOWPATH",
        // Terminals and multiplexers.
        "TERM", "COLORTERM", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "TERM_SESSION_ID", "TMUX", "TMUX_PANE", "STY",
        "WINDOW", "WINDOWID", "VTE_VERSION", "LC_TERMINAL", "LC_TERMINAL_VERSION", "WT_SESSION", "WT_PROFILE_ID",
        // Tool chains.
        "INIT_CWD", "NODE", "MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES", "MAKE_TERMOUT", "MAKE_TERMERR",
        "NODE_CHANNEL_FD", "NODE_CHANNEL_SERIALIZATION_MODE", "NODE_UNIQUE_ID", "WATCH_REPORT_DEPENDENCIES",
        "PNPM_SCRIPT_SRC_DIR", "BERRY_BIN_FOLDER"};
    static const QByteArrayView prefixes[] = {
        "XDG_SESSION_", "KDE_SESSION_", "GNOME_TERMINAL_", "GNOME_KEYRING_", "KONSOLE_", "KITTY_", "ALACRITTY_",
        "WEZTERM_",     "TERMINATOR_",  "TILIX_",          "ITERM_",         "VSCODE_",  "npm_",   "PORTHIVE_GIVEN_"};
    if (names.contains(name.toByteArray()))
        return true;
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [name](QByteArrayView prefix) { return name.startsWith(prefix); });
}

// What given() keeps of a process's names, and what is set again from the settings file.
bool isGivenName(QByteArrayView name)
{
    return name != markerName().toUtf8() && isAssignableName(name) && !isNeverGiven(name);
}

std::optional<QString> text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// The names the launch's own marker lists, where the marker is the launch's.
std::optional<QList<QByteArray>> markedNames(const Entries& entries, const Launcher& launcher)
{
    const auto marker = entries.constFind(markerName().toUtf8());
    if (marker == entries.cend())
        return std::nullopt;
    const qsizetype colon = marker->indexOf(':');
    if (colon < 0)
        return std::nullopt;
    bool ok = false;
    const qint32 shell = marker->first(colon).toInt(&ok);
    if (!ok || shell <= 1 || (shell != launcher.pid && shell != launcher.parentPid))
        return std::nullopt;
    QList<QByteArray> names = marker->sliced(colon + 1).split(',');
    names.removeAll(QByteArray());
    return names;
}

QString carrierName(const QString& name)
{
    return u"PORTHIVE_GIVEN_"_s + name;
}

} // namespace

QString markerName()
{
    return u"PORTHIVE_LAUNCH_ENVIRONMENT"_s;
}

std::optional<QString> value(const QList<QByteArray>& environment, const QString& name)
{
    const QByteArray prefix = name.toUtf8() + '=';
    for (const QByteArray& entry : environment) {
        if (entry.startsWith(prefix))
            return text(entry.sliced(prefix.size()));
    }
    return std::nullopt;
}

bool isShellName(const QString& name)
{
    static const QStringList shells{u"sh"_s,   u"bash"_s,  u"zsh"_s, u"fish"_s, u"dash"_s, u"ksh"_s,
                                    u"mksh"_s, u"ksh93"_s, u"ash"_s, u"yash"_s, u"tcsh"_s, u"csh"_s};
    QString bare = lastPathComponent(name);
    if (bare.startsWith(u'-'))
        bare.remove(0, 1);
    return shells.contains(bare);
}

bool isMarked(const Launcher& launcher)
{
    return launcher.environment && markedNames(entriesOf(*launcher.environment), launcher).has_value();
}

std::optional<Variables> given(const Launcher& launcher)
{
    if (!launcher.environment)
        return Variables{};
    const Entries entries = entriesOf(*launcher.environment);

    QList<QByteArray> names;
    if (const std::optional<QList<QByteArray>> marked = markedNames(entries, launcher)) {
        names = *marked;
    } else if (!launcher.loginEnvironment) {
        return std::nullopt;
    } else {
        const Entries login = entriesOf(*launcher.loginEnvironment);
        const Entries own = entriesOf(launcher.ownEnvironment);
        const Entries shell = launcher.shellEnvironment ? entriesOf(*launcher.shellEnvironment) : Entries();
        const QByteArray terminal = launcher.terminal ? launcher.terminal->toUtf8() : QByteArray();
        const auto has = [](const Entries& environment, const auto& entry) {
            const auto found = environment.constFind(entry.key());
            return found != environment.cend() && *found == entry.value();
        };
        for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
            // A start-up file that puts the terminal's name in a variable sets it in each terminal anew.
            const bool terminalsOwn = !terminal.isEmpty() && entry.value() == terminal && login.contains(entry.key());
            if (!has(login, entry) && !has(own, entry) && !has(shell, entry) && !terminalsOwn)
                names.append(entry.key());
        }
    }

    Variables variables;
    for (const QByteArray& name : std::as_const(names)) {
        if (!isGivenName(name))
            continue;
        const auto value = entries.constFind(name);
        if (value == entries.cend())
            continue;
        std::optional<QString> decoded = text(*value);
        if (!decoded)
            return std::nullopt;
        variables.insert(QString::fromLatin1(name), std::move(*decoded));
    }
    return variables;
}

QString assignmentText(const Variables& variables)
{
    QString assignments;
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
        assignments += variable.key() + u'=' + shellCommandLine({variable.value()}) + u' ';
    return assignments;
}

QString shownAssignments(const Variables& variables)
{
    QString shown;
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable) {
        const bool secret = Redaction::namesSecret(variable.key()) || Redaction::looksSecret(variable.value());
        shown +=
            variable.key() + u'=' +
            (secret ? Redaction::placeholder : shellCommandLine({cutToCharacters(variable.value(), shownValueLimit)})) +
            u' ';
    }
    return shown;
}

bool isSettable(const QString& name, const QString& value)
{
    return QStringView(name).isValidUtf16() && isGivenName(name.toUtf8()) && QStringView(value).isValidUtf16() &&
           !value.contains(QChar(0));
}

QStringList carriers(const Variables& variables)
{
    QStringList entries;
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable) {
        if (isSettable(variable.key(), variable.value()))
            entries.append(carrierName(variable.key()) + u'=' + variable.value());
    }
    return entries;
}

QString exportText(const Variables& variables)
{
    QStringList names;
    for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable) {
        if (isSettable(variable.key(), variable.value()))
            names.append(variable.key());
    }
    // "${$}" is the shell's own id: the launch is that shell or its child, and a process that inherited the marker
    // from elsewhere is neither. Braced, since zsh reads "$$:P" as a modifier of "$$".
    QString text = u"export "_s + markerName() + u"=\"${$}:"_s + names.join(u',') + u"\"; "_s;
    QStringList carried;
    for (const QString& name : std::as_const(names)) {
        // Tried in a subshell first: dash and zsh end the whole text at an assignment they refuse (a read-only
        // name a start-up file made), and the command must still run.
        const QString assignment = u"export "_s + name + u"=\"$"_s + carrierName(name) + u'"';
        text += u"("_s + assignment + u") 2>/dev/null && "_s + assignment + u"; "_s;
        carried.append(carrierName(name));
    }
    if (!carried.isEmpty())
        text += u"unset "_s + carried.join(u' ') + u"; "_s;
    return text;
}

} // namespace LaunchEnvironment
