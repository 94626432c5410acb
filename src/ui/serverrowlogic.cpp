/*
 * Turns a discovered server and the store's per-server maps into what a running-server row shows:
 * texts, colours, the accent bar and the action strip, with no drawing of its own.
 * ServerRowFacts::of gathers the busy mark by server id and the log session and preview by project
 * path, and the functions that take facts read them together with the server. The action strip,
 * tooltip, log help and log selection agree because they all test the same pair, a project path
 * and a session. The agent-browser group functions summarise many sessions in one row from the
 * servers alone. Names, paths and previews from outside pass through displaySafeText before they
 * are returned.
 */
#include "serverrowlogic.h"

#include "control/actionerror.h"
#include "discovery/pathtext.h"
#include "displaytext.h"
#include "kitstyle.h"

using namespace Qt::StringLiterals;

namespace {

// The runtime's accent, looked up by the kind's raw value; row backgrounds and accent bars share
// it.
QColor accent(RuntimeKind kind)
{
    return KitLooks::runtimeAccent(RuntimeKinds::rawValue(kind));
}

// The last component of an outside path, as rows show it.
QString shownName(const QString& path)
{
    return displaySafeText(lastPathComponent(path));
}

} // namespace

// A lookup that misses leaves its field empty. Without a project path, neither the session nor the
// preview is looked up even if the maps hold entries, so a server without a folder never has a
// session.
ServerRowFacts ServerRowFacts::of(const LocalServer& server, const QHash<QString, ServerActionFeedback>& pending,
                                  const QHash<QString, ServerLogSession>& sessions,
                                  const QHash<QString, QString>& previews)
{
    ServerRowFacts facts;
    if (const auto mark = pending.constFind(server.id()); mark != pending.cend())
        facts.pending = *mark;
    if (server.projectPath) {
        if (const auto session = sessions.constFind(*server.projectPath); session != sessions.cend())
            facts.session = *session;
        if (const auto preview = previews.constFind(*server.projectPath); preview != previews.cend())
            facts.preview = displaySafeText(*preview);
    }
    return facts;
}

namespace ServerRowLogic {

// A mark outside the four listed cases is treated as unreachable.
QString pendingTagText(ServerActionFeedback pending)
{
    switch (pending) {
    case ServerActionFeedback::Pausing:
        return u"Pausing"_s;
    case ServerActionFeedback::Resuming:
        return u"Resuming"_s;
    case ServerActionFeedback::Restarting:
        return u"Restarting"_s;
    case ServerActionFeedback::Killing:
        return u"Killing"_s;
    }
    Q_UNREACHABLE();
    return {};
}

QColor pendingTagColor(ServerActionFeedback pending)
{
    return pending == ServerActionFeedback::Killing ? KitLooks::red() : KitLooks::amber();
}

bool isLive(const LocalServer& server, const ServerRowFacts& facts)
{
    // A paused server is never live, and any pending mark makes a running server not live. For
    // example, a running server that is being restarted is not live.
    return !server.isPaused && !facts.pending;
}

bool isRevealed(bool hovering, bool confirmingKill, bool hasPending)
{
    return hovering || confirmingKill || hasPending;
}

// The checks run in order of priority: confirming a kill (red, 7%) wins over hover (accent, 9%),
// which wins over paused (orange, 4%). For example, a paused row under the pointer shows the
// accent tint, not orange.
QColor rowBackground(RuntimeKind kind, bool paused, bool hovering, bool confirmingKill)
{
    if (confirmingKill)
        return KitLooks::withOpacity(KitLooks::red(), 0.07);
    if (hovering)
        return KitLooks::withOpacity(accent(kind), 0.09);
    if (paused)
        return KitLooks::withOpacity(KitLooks::orange(), 0.04);
    return Qt::transparent;
}

AccentBarLook accentBar(RuntimeKind kind, bool live, bool hovering, bool confirmingKill)
{
    // Red while a kill is confirmed, else the accent. The bar is visible when hovered, confirming
    // or live, and dimmed unless hovered or confirming. A live row at rest is accent, visible and
    // dimmed; a paused row at rest is hidden.
    return {confirmingKill ? KitLooks::red() : accent(kind), hovering || confirmingKill || live,
            !hovering && !confirmingKill};
}

Actions actions(const LocalServer& server, const ServerRowFacts& facts, const QString& revealHelp)
{
    // Any pending mark disables pause/resume, restart and force kill alike.
    const bool busy = facts.pending.has_value();
    // True only when a mark exists and is one of those listed, so each button spins only for its
    // own action. A Restarting mark spins restart, while the other buttons are just disabled.
    const auto pendingIs = [&facts](std::initializer_list<ServerActionFeedback> marks) {
        return facts.pending && std::find(marks.begin(), marks.end(), *facts.pending) != marks.end();
    };
    // The same test as makeLogSelection and the log texts, so the help, the hint and the disabled
    // state agree.
    const bool hasSession = facts.session.has_value() && server.projectPath;

    Actions result;
    result.pauseResume.symbol = server.isPaused ? u"play.fill"_s : u"pause.fill"_s;
    result.pauseResume.help = server.isPaused ? u"Resume"_s : u"Pause"_s;
    result.pauseResume.loading = pendingIs({ServerActionFeedback::Pausing, ServerActionFeedback::Resuming});
    result.pauseResume.disabled = busy;

    result.restart.symbol = u"arrow.clockwise"_s;
    // The reason is given only when a folder exists but the command line is empty. A server
    // without a folder is disabled with the plain "Restart" help.
    result.restart.help =
        server.projectPath && server.rawCommandLine.isEmpty() ? restartUnavailableText() : u"Restart"_s;
    result.restart.loading = pendingIs({ServerActionFeedback::Restarting});
    // Restart needs both a folder and a recorded command line, and no pending mark.
    result.restart.disabled = !server.projectPath || server.rawCommandLine.isEmpty() || busy;

    result.showOutput.symbol = u"terminal"_s;
    result.showOutput.help =
        hasSession ? u"Show server output"_s : u"Logs not captured \u2014 start or restart from Porthive"_s;
    result.showOutput.accessibilityLabel = u"Show server output"_s;
    result.showOutput.accessibilityHint =
        hasSession ? logPreviewText(server, facts) : u"Start or restart this project from Porthive to capture logs."_s;
    // Disabled exactly when there is no folder or no session.
    result.showOutput.disabled = !makeLogSelection(server, facts);

    // The help text comes from the caller, because it names the desktop's file manager.
    if (server.projectPath) {
        RowAction reveal;
        reveal.symbol = u"folder"_s;
        reveal.help = revealHelp;
        result.reveal = reveal;
    }

    result.forceKill.symbol = u"xmark"_s;
    result.forceKill.help = u"Force kill"_s;
    result.forceKill.destructive = true;
    result.forceKill.loading = pendingIs({ServerActionFeedback::Killing});
    result.forceKill.disabled = busy;
    return result;
}

QString restartUnavailableText()
{
    // The same wording as the action error, so the tooltip and the failed action read alike.
    return ActionError::commandNotReplayable().description();
}

QString openHelpText(const LocalServer& server)
{
    return u"Open "_s + server.url.toString();
}

QString detailTooltip(const LocalServer& server, const ServerRowFacts& facts, const QString& home)
{
    // The executable, command and log help lines are always present. The working directory,
    // parent, restart reason and clients appear only when they apply, so a tooltip has three to
    // seven lines.
    QStringList lines;
    // The home folder is abbreviated before the text is made safe.
    lines.append(u"Executable: "_s + displaySafeText(abbreviatingHome(server.processExecutable, home)));
    if (server.processWorkingDirectory)
        lines.append(u"Working directory: "_s +
                     displaySafeText(abbreviatingHome(*server.processWorkingDirectory, home)));
    if (server.parentProcessSummary)
        lines.append(u"Parent: "_s + displaySafeText(*server.parentProcessSummary));
    lines.append(u"Command: "_s + displaySafeLaunch(server.displayCommandLine, server.launchEnvironment));
    // A disabled button shows no tooltip of its own.
    if (server.projectPath && server.rawCommandLine.isEmpty())
        lines.append(restartUnavailableText());
    if (!server.activeConnectionClients.isEmpty())
        lines.append(u"Clients: "_s + displaySafeText(server.activeConnectionClients.join(u", "_s)));
    lines.append(logHelpText(server, facts));
    return lines.join(u'\n');
}

QString logHelpText(const LocalServer& server, const ServerRowFacts& facts)
{
    // Both log texts test the same pair as makeLogSelection, in either order.
    if (!facts.session || !server.projectPath)
        return u"Logs not captured \u2014 start or restart from Porthive"_s;
    return u"Latest output: "_s + logPreviewText(server, facts);
}

QString logPreviewText(const LocalServer& server, const ServerRowFacts& facts)
{
    if (!server.projectPath || !facts.session)
        return u"Not captured"_s;
    // With a session but no preview read, it says there is no output yet.
    return facts.preview.value_or(u"No output yet"_s);
}

QString title(const LocalServer& server)
{
    return displaySafeText(server.displayTitle());
}

QString locationText(const LocalServer& server)
{
    if (server.processWorkingDirectory)
        return shownName(*server.processWorkingDirectory);
    if (server.parentProcessSummary)
        return displaySafeText(*server.parentProcessSummary);
    return shownName(server.processExecutable);
}

QString shownLocationText(const LocalServer& server)
{
    const QString location = locationText(server);
    // Compares the safe forms of both, so a folder named exactly like the title is left out rather
    // than repeated.
    return location == title(server) ? QString() : location;
}

std::optional<LogSelection> makeLogSelection(const LocalServer& server, const ServerRowFacts& facts)
{
    if (!server.projectPath || !facts.session)
        return std::nullopt;
    // Pairs the session with the row's safe title and port for the log page.
    return LogSelection{*facts.session, title(server), server.port};
}

} // namespace ServerRowLogic

namespace AgentBrowserGroupLogic {

// List order decides: among several servers that answered, the earliest wins.
std::optional<LocalServer> primaryServer(const QList<LocalServer>& servers)
{
    for (const LocalServer& server : servers) {
        if (server.httpStatus)
            return server;
    }
    // Reached with an empty list only because the loop found nothing to return.
    if (servers.isEmpty())
        return std::nullopt;
    return servers.constFirst();
}

QString sessionsText(const QList<LocalServer>& servers)
{
    return QString::number(servers.size()) + u" sessions"_s;
}

QString summaryText(const QList<LocalServer>& servers)
{
    QStringList names;
    // Names are kept in first-seen order without duplicates; a server without a working folder
    // adds none.
    for (const LocalServer& server : servers) {
        if (!server.processWorkingDirectory)
            continue;
        const QString name = shownName(*server.processWorkingDirectory);
        if (!names.contains(name))
            names.append(name);
    }
    // Joins the first `shown` parts and appends " +" with the count left over. For example, five
    // names with three shown give "a, b, c +2".
    const auto summarise = [](const QStringList& parts, qsizetype shown, const QString& separator) {
        QString text = parts.mid(0, shown).join(separator);
        if (parts.size() > shown)
            text += u" +"_s + QString::number(parts.size() - shown);
        return text;
    };
    if (!names.isEmpty())
        return summarise(names, 3, u", "_s);
    // Used only when no server has a working folder; every server's port is listed, duplicates
    // included.
    QStringList ports;
    for (const LocalServer& server : servers)
        ports.append(u":"_s + QString::number(server.port));
    return summarise(ports, 4, u" "_s);
}

QString tooltipText(const QList<LocalServer>& servers)
{
    QStringList lines;
    for (const LocalServer& server : servers) {
        // Without a working folder, the runtime's display name stands in for the folder.
        const QString name = server.processWorkingDirectory ? shownName(*server.processWorkingDirectory)
                                                            : RuntimeKinds::displayName(RuntimeKind::AgentBrowser);
        lines.append(name + u" :"_s + QString::number(server.port));
    }
    return lines.join(u'\n');
}

QColor background(bool hovering)
{
    // Only hover tints the group row; there is no paused or kill state here.
    return hovering ? KitLooks::withOpacity(accent(RuntimeKind::AgentBrowser), 0.08) : QColor(Qt::transparent);
}

AccentBarLook accentBar(bool hovering)
{
    // Always the accent and always dimmed; visible only while hovered.
    return {accent(RuntimeKind::AgentBrowser), hovering, true};
}

} // namespace AgentBrowserGroupLogic
