#include "control/logrecovery.h"

#include "control/controllog.h"
#include "control/serverlogservice.h"
#include "control/serverstore.h"

#include <QPointer>

LogRecovery::LogRecovery(ServerStore& store)
    : m_store(store)
{}

bool LogRecovery::needsNoLookUp(const QString& projectPath) const
{
    return m_store.m_logSessionsByProjectPath.contains(projectPath) ||
           m_store.m_activeProjectActionPaths.contains(projectPath);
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
        m_lookedUp.insert(key);
        wanted.append(server);
    }
    m_lookedUp.intersect(listed);
    if (wanted.isEmpty())
        return;
    auto task = lookUpTask(std::move(wanted));
    Q_UNUSED(task);
}

QCoro::Task<> LogRecovery::lookUpTask(QList<LocalServer> servers)
{
    QPointer<ServerStore> store(&m_store);
    const std::shared_ptr<ServerLogService> logs = m_store.m_logService;
    QList<LogWritingServer> writers;
    for (const LocalServer& server : std::as_const(servers)) {
        QList<qint32> ids = server.managedProcessIDs;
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
        co_return;
    }
    if (!store)
        co_return;
    for (const std::optional<ServerLogSession>& session : std::as_const(found)) {
        // A launch of this run may have recorded a newer session meanwhile.
        if (!session || needsNoLookUp(session->projectPath))
            continue;
        qCDebug(lcLogs) << "found the log of a server started earlier:" << session->fileURL.toLocalFile();
        auto record = m_store.recordLogSession(*session);
        Q_UNUSED(record);
    }
}
