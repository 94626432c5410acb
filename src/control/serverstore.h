#pragma once

#include "control/actionmarks.h"
#include "control/logrecovery.h"
#include "control/logsessions.h"
#include "control/projectactions.h"
#include "control/refreshstate.h"
#include "control/rememberedprojects.h"
#include "control/scancycle.h"
#include "control/serveractions.h"
#include "control/serverlogsession.h"
#include "discovery/localserver.h"
#include "discovery/rememberedproject.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class AnalyticsCapturing;
class Clock;
class ProcessActionServicing;
class ServerDetecting;
class ServerLogService;
class Sleeper;
class UserDefaults;
class Workspace;

// The application's one observable state object, which the views read: the server list and the header state of
// the scans, the remembered projects, the marks and texts of actions, and the folders' log sessions. Each of those
// is a part with one job that owns what it changes: the scan cycle (with polling), the remembered projects, the
// action marks, the log sessions (and finding those of servers an earlier run started). The server and project
// actions work through the parts; the store hands them its public calls and, after each scan, has the parts follow
// the servers found. Lives on the GUI thread, as do all its parts.
//
// Every property notifies only when its value really changes; an equal assignment notifies nobody.
class ServerStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<LocalServer> servers READ servers NOTIFY serversChanged)
    Q_PROPERTY(QList<RememberedProject> rememberedProjects READ rememberedProjects NOTIFY rememberedProjectsChanged)
    Q_PROPERTY(QList<RememberedProject> savedProjects READ savedProjects NOTIFY savedProjectsChanged)
    Q_PROPERTY(RefreshState refreshState READ refreshState NOTIFY refreshStateChanged)
    Q_PROPERTY(int runningServerCount READ runningServerCount NOTIFY runningServerCountChanged)
    Q_PROPERTY(PendingServerActions pendingServerActions READ pendingServerActions NOTIFY pendingServerActionsChanged)
    Q_PROPERTY(
        PendingProjectActions pendingProjectActions READ pendingProjectActions NOTIFY pendingProjectActionsChanged)
    Q_PROPERTY(ProjectTexts projectErrors READ projectErrors NOTIFY projectErrorsChanged)
    Q_PROPERTY(LogSessionsByProjectPath logSessionsByProjectPath READ logSessionsByProjectPath NOTIFY
                   logSessionsByProjectPathChanged)
    Q_PROPERTY(
        ProjectTexts logPreviewsByProjectPath READ logPreviewsByProjectPath NOTIFY logPreviewsByProjectPathChanged)
    Q_PROPERTY(
        QSet<QString> activeProjectActionPaths READ activeProjectActionPaths NOTIFY activeProjectActionPathsChanged)
    Q_PROPERTY(QSet<QString> activeRestartServerIDs READ activeRestartServerIDs NOTIFY activeRestartServerIDsChanged)
    Q_PROPERTY(FailureReportDates refreshFailureTelemetrySentAt READ refreshFailureTelemetrySentAt NOTIFY
                   refreshFailureTelemetrySentAtChanged)
    Q_PROPERTY(bool polling READ isPolling NOTIFY pollingChanged)

public:
    struct Services
    {
        std::shared_ptr<ServerDetecting> detector;
        std::shared_ptr<ProcessActionServicing> actions;
        std::shared_ptr<ServerLogService> logService;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<Workspace> workspace;
        // Not owned; outlives the store.
        AnalyticsCapturing* analytics = nullptr;
        // Not owned; the system clock when null.
        const Clock* clock = nullptr;
        // The precise sleeper when null.
        std::shared_ptr<Sleeper> sleeper;
    };

    // Takes the services as given and loads the remembered projects from `services.defaults`.
    explicit ServerStore(Services services, QObject* parent = nullptr);
    ~ServerStore() override;

    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    // The last successful scan's servers, in the scan's order.
    const QList<LocalServer>& servers() const { return m_scans.servers(); }
    // Every project seen running, newest first.
    const QList<RememberedProject>& rememberedProjects() const { return m_projects.all(); }
    // The remembered projects that no listed server runs.
    const QList<RememberedProject>& savedProjects() const { return m_projects.saved(); }
    const RefreshState& refreshState() const { return m_scans.refreshState(); }
    // Listed servers that are not agent-browser sessions.
    int runningServerCount() const { return m_scans.runningServerCount(); }
    // By server key (pid:port).
    const PendingServerActions& pendingServerActions() const { return m_marks.serverActions(); }
    // By project path, as do the maps and sets below.
    const PendingProjectActions& pendingProjectActions() const { return m_marks.projectActions(); }
    const ProjectTexts& projectErrors() const { return m_marks.projectErrors(); }
    const LogSessionsByProjectPath& logSessionsByProjectPath() const { return m_logs.sessions(); }
    const ProjectTexts& logPreviewsByProjectPath() const { return m_logs.previews(); }
    const QSet<QString>& activeProjectActionPaths() const { return m_marks.activeProjectPaths(); }
    const QSet<QString>& activeRestartServerIDs() const { return m_marks.activeRestarts(); }
    const FailureReportDates& refreshFailureTelemetrySentAt() const { return m_scans.refreshFailureTelemetrySentAt(); }
    bool isPolling() const { return m_scans.isPolling(); }
    // The private log service the store launches into, for views that read a session's output.
    std::shared_ptr<ServerLogService> logService() const { return m_logs.service(); }
    // The folders' log sessions, for what shows a session it found itself (a log the user picked, a rig's log).
    LogSessions& logSessions() { return m_logs; }

    // See ScanCycle.
    QCoro::Task<> refresh() { return m_scans.refresh(); }
    void startPolling() { m_scans.startPolling(); }
    void stopPolling() { m_scans.stopPolling(); }

    // Server actions, for a server as its row holds it. A failure shows its text as the failed refresh state
    // until the next refresh. See ServerActions.
    void openServerURL(const LocalServer& server) { m_serverActions.open(server); }
    void revealServerProject(const LocalServer& server) { m_serverActions.revealProject(server); }
    void forceTerminateServer(const LocalServer& server) { m_serverActions.forceTerminate(server); }
    void pauseServer(const LocalServer& server) { m_serverActions.pause(server); }
    void resumeServer(const LocalServer& server) { m_serverActions.resume(server); }
    QCoro::Task<> restartServer(const LocalServer& server) { return m_serverActions.restart(server); }

    // Project actions. A failure or refusal shows its text in `projectErrors` for the project's folder. See
    // ProjectActions.
    QCoro::Task<> startRememberedProject(const RememberedProject& project) { return m_projectActions.start(project); }
    void revealRememberedProject(const RememberedProject& project) { m_projectActions.reveal(project); }
    void forgetRememberedProject(const RememberedProject& project, bool recordAnalytics = true)
    {
        m_projectActions.forget(project, recordAnalytics);
    }
    // Reads the one-line preview of the folder's latest session; dropped when a newer one came meanwhile.
    QCoro::Task<> refreshLogPreview(const QString& projectPath) { return m_logs.refreshPreview(projectPath); }

Q_SIGNALS:
    void serversChanged();
    void rememberedProjectsChanged();
    void savedProjectsChanged();
    void refreshStateChanged();
    void runningServerCountChanged();
    void pendingServerActionsChanged();
    void pendingProjectActionsChanged();
    void projectErrorsChanged();
    void logSessionsByProjectPathChanged();
    void logPreviewsByProjectPathChanged();
    void activeProjectActionPathsChanged();
    void activeRestartServerIDsChanged();
    void refreshFailureTelemetrySentAtChanged();
    void pollingChanged();

private:
    // What a scan's servers change in the other parts.
    void followScan(const QList<LocalServer>& servers);

    AnalyticsCapturing& m_analytics;
    // Declared before the actions, which work through them, so they go after them.
    ScanCycle m_scans;
    RememberedProjects m_projects;
    ActionMarks m_marks;
    LogSessions m_logs;
    LogRecovery m_recovery;
    ServerActions m_serverActions;
    ProjectActions m_projectActions;
};
