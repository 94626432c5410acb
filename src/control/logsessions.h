#pragma once

#include "control/refreshstate.h"
#include "control/serverlogsession.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class ServerLogService;

using LogSessionsByProjectPath = QHash<QString, ServerLogSession>;

// Each project folder's latest log session, of a launch of this run or found again from an earlier one, and the
// one-line preview of its output. Every property notifies only when its value really changes.
class LogSessions final : public QObject
{
    Q_OBJECT

public:
    explicit LogSessions(std::shared_ptr<ServerLogService> service, QObject* parent = nullptr);

    const LogSessionsByProjectPath& sessions() const { return m_sessions; }
    const ProjectTexts& previews() const { return m_previews; }
    // The private log service the sessions are kept by.
    const std::shared_ptr<ServerLogService>& service() const { return m_service; }

    // Makes the session its folder's latest and reads its preview.
    QCoro::Task<> record(const ServerLogSession& session);
    // Reads the one-line preview of the folder's latest session; dropped when a newer one came meanwhile.
    QCoro::Task<> refreshPreview(const QString& projectPath);
    // Drops the folder's session and preview, and deletes the session's log.
    void forget(const QString& projectPath);

Q_SIGNALS:
    void sessionsChanged();
    void previewsChanged();

private:
    QCoro::Task<> recordTask(ServerLogSession session);
    QCoro::Task<> refreshPreviewTask(QString projectPath);
    static QCoro::Task<> discardQuietly(std::shared_ptr<ServerLogService> service, ServerLogSession session);

    const std::shared_ptr<ServerLogService> m_service;
    LogSessionsByProjectPath m_sessions;
    ProjectTexts m_previews;
};
