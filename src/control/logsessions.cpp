/*
 * Stores one session and one preview per project folder. record makes a session the latest and
 * then reads its preview. forget removes both and deletes the log in a detached task. Preview
 * reads run asynchronously, and a read whose session was replaced or forgotten meanwhile is thrown
 * away by comparing session ids.
 */
#include "control/logsessions.h"

#include "control/observedstate.h"
#include "control/serverlogservice.h"

#include <QPointer>

using namespace Qt::StringLiterals;

LogSessions::LogSessions(std::shared_ptr<ServerLogService> service, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
{}

QCoro::Task<> LogSessions::record(const ServerLogSession& session)
{
    return recordTask(session);
}

QCoro::Task<> LogSessions::recordTask(ServerLogSession session)
{
    // The earlier preview stays in m_previews until the new read lands.
    ObservedState::setEntry(this, m_sessions, session.projectPath, std::optional(session),
                            &LogSessions::sessionsChanged);
    auto preview = refreshPreview(session.projectPath);
    co_await preview;
}

QCoro::Task<> LogSessions::refreshPreview(const QString& projectPath)
{
    return refreshPreviewTask(projectPath);
}

QCoro::Task<> LogSessions::refreshPreviewTask(QString projectPath)
{
    // Checked after the await: the object may be gone by then.
    QPointer<LogSessions> self(this);
    const auto found = m_sessions.constFind(projectPath);
    if (found == m_sessions.cend())
        co_return;
    // Copied, so the id compared after the await is that of the session read.
    const ServerLogSession session = *found;
    const std::shared_ptr<ServerLogService> service = m_service;

    QString preview;
    try {
        auto snapshot = service->snapshot(session);
        preview = (co_await snapshot).preview;
    } catch (...) {
        // A failed read shows fixed text rather than leaving an older preview.
        preview = u"Log unavailable"_s;
    }
    if (!self)
        co_return;
    // A newer launch or a forget came in between: this read is of no use any more.
    const auto current = m_sessions.constFind(projectPath);
    if (current == m_sessions.cend() || current->id != session.id)
        co_return;
    ObservedState::setEntry(this, m_previews, projectPath, std::optional(preview), &LogSessions::previewsChanged);
}

void LogSessions::forget(const QString& projectPath)
{
    const auto found = m_sessions.constFind(projectPath);
    if (found == m_sessions.cend())
        return;
    // Copied before removal, since the map entry is gone after setEntry.
    const ServerLogSession forgotten = *found;
    ObservedState::setEntry(this, m_sessions, projectPath, std::optional<ServerLogSession>(),
                            &LogSessions::sessionsChanged);
    ObservedState::setEntry(this, m_previews, projectPath, std::optional<QString>(), &LogSessions::previewsChanged);
    // Runs detached; a failed delete is swallowed and never reaches the caller.
    auto discard = discardQuietly(m_service, forgotten);
    Q_UNUSED(discard);
}

QCoro::Task<> LogSessions::discardQuietly(std::shared_ptr<ServerLogService> service, ServerLogSession session)
{
    try {
        auto discard = service->discardSession(session);
        co_await discard;
    } catch (...) {
        // The file stays for retention to remove.
    }
}
