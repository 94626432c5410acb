/*
 * Finds the logs of still-running servers that an earlier run started. lookUp keeps only listed
 * servers that have a folder, were not looked up yet and whose folder needs a look-up, then starts
 * one detached task for all of them. The task asks the log service for running sessions and
 * records each one through LogSessions.
 */
#include "control/logrecovery.h"

#include "control/actionmarks.h"
#include "control/controllog.h"
#include "control/logsessions.h"
#include "control/serverlogservice.h"

#include <QPointer>

LogRecovery::LogRecovery(LogSessions& sessions, const ActionMarks& marks, QObject* parent)
    : QObject(parent)
    , m_sessions(sessions)
    , m_marks(marks)
{}

bool LogRecovery::needsNoLookUp(const QString& projectPath) const
{
    return m_sessions.sessions().contains(projectPath) || m_marks.activeProjectPaths().contains(projectPath);
}

void LogRecovery::lookUp(const QList<LocalServer>& servers)
{
    QSet<QString> listed;
    QList<LocalServer> wanted;
    for (const LocalServer& server : servers) {
        const QString key = server.id();
        listed.insert(key);
        // A start or restart under way records its own session; the server is looked at again after it.
        if (!server.projectPath || m_lookedUp.contains(key) || needsNoLookUp(*server.projectPath))
            continue;
        // Marked before the task ends, so a scan arriving meanwhile does not look the server up
        // twice.
        m_lookedUp.insert(key);
        wanted.append(server);
    }
    // Dropping unlisted keys means a server that disappears and comes back is looked up again.
    m_lookedUp.intersect(listed);
    if (wanted.isEmpty())
        return;
    auto task = lookUpTask(std::move(wanted));
    Q_UNUSED(task);
}

QCoro::Task<> LogRecovery::lookUpTask(QList<LocalServer> servers)
{
    QPointer<LogRecovery> self(this);
    const std::shared_ptr<ServerLogService> logs = m_sessions.service();
    QList<LogWritingServer> writers;
    for (const LocalServer& server : std::as_const(servers)) {
        QList<qint32> ids = server.managedProcessIDs;
        // The listed pid joins the managed ids, so each process that may write the log is checked.
        if (!ids.contains(server.pid))
            ids.append(server.pid);
        writers.append({*server.projectPath, ids});
    }

    QList<std::optional<ServerLogSession>> found;
    try {
        auto running = logs->runningSessions(writers);
        found = co_await running;
    } catch (...) {
        qCDebug(lcLogs) << "could not look for the logs of running servers";
        // The servers stay marked, so a failed look-up is not retried while they remain listed.
        co_return;
    }
    // The recovery may have been destroyed during the await; no member is touched then.
    if (!self)
        co_return;
    for (const std::optional<ServerLogSession>& session : std::as_const(found)) {
        // A launch of this run may have recorded a newer session meanwhile.
        if (!session || needsNoLookUp(session->projectPath))
            continue;
        qCDebug(lcLogs) << "found the log of a server started earlier:" << session->fileURL.toLocalFile();
        auto record = m_sessions.record(*session);
        Q_UNUSED(record);
    }
}
