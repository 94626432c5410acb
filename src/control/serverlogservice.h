#pragma once

#include "control/serverlogsession.h"
#include "platform/launching/logfolder.h"
#include "platform/system/filedescriptor.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <optional>

class Clock;

// A running server as the log service looks for its log: its project folder and its processes.
struct LogWritingServer
{
    QString projectPath;
    QList<qint32> processIDs;
};

// The private folder of captured launch output: one owner-only file per launch, retention by age and
// count before each new session, the sessions of servers started in an earlier run that still write their logs,
// and cleaned tails for the log viewer and the row previews. Retention never deletes a log that a process holds
// open (its log writer, or the server itself where it writes its log without one), whichever run started it. The folder
// is worked on through a descriptor: when it, or one of the app's folders above it, is a symbolic link or somebody
// else's, no session starts (UnsafeFolderError) and nothing is changed or deleted there.
//
// Starting and discarding sessions and retention run one at a time on the service's own executor; snapshots run
// on readers of their own beside it, so a slow read never holds up a launch. None runs on the caller's thread;
// the coroutines resume there with the result or the error (SystemError for file-system failures).
class ServerLogService
{
public:
    static constexpr qint64 defaultTailByteLimit = 131072;
    static constexpr qsizetype previewCharacterLimit = 160;

    // `now` must outlive the service.
    explicit ServerLogService(QString rootDirectory, const Clock& now, qint64 tailByteLimit = defaultTailByteLimit);
    ~ServerLogService();
    ServerLogService(const ServerLogService&) = delete;
    ServerLogService& operator=(const ServerLogService&) = delete;

    // The platform's private log folder, worked out once per process.
    static QString defaultRootDirectory();

    QString rootDirectory() const { return m_rootDirectory; }
    qint64 tailByteLimit() const { return m_tailByteLimit; }

    // Creates an empty log file for a launch of the project and makes it the project's active file.
    // Fails only when the folder or the file cannot be created.
    QCoro::Task<ServerLogSession> startSession(const QString& projectPath);
    // Forgets the session as its project's active one and deletes its file.
    QCoro::Task<> discardSession(const ServerLogSession& session);
    QCoro::Task<ServerLogSnapshot> snapshot(const ServerLogSession& session);
    // For each server, the session of the newest log of the folder that its processes write now: straight, or
    // through the pipe a log writer copies into the log. None for a server that writes no log of the folder. A
    // session found is given the server's project folder and becomes that folder's active one unless the folder
    // has one already.
    QCoro::Task<QList<std::optional<ServerLogSession>>> runningSessions(const QList<LogWritingServer>& servers);

    // The tail of the file as a log shows it (shownTerminalOutput) and its preview line; reads at most
    // `tailByteLimit` bytes. Only a regular file is read: a named pipe, a device or a link at the path fails at once
    // (NotRegularFileError, SystemError). Any thread.
    static ServerLogSnapshot readSnapshot(const QString& filePath, qint64 tailByteLimit = defaultTailByteLimit);
    // The last non-blank line of cleaned text, redacted and shortened, or "No output yet".
    static QString previewLine(const QString& cleanText);
    // "<UUID in upper case>.log"
    static QString fileName(const QUuid& id);

private:
    QCoro::Task<ServerLogSession> startSessionTask(QString projectPath);
    QCoro::Task<> discardSessionTask(ServerLogSession session);
    QCoro::Task<ServerLogSnapshot> snapshotTask(ServerLogSession session);
    QCoro::Task<QList<std::optional<ServerLogSession>>> runningSessionsTask(QList<LogWritingServer> servers);

    // Executor work.
    ServerLogSession startSessionNow(const QString& projectPath);
    void discardSessionNow(const ServerLogSession& session);
    // The folder, created when missing and owner-only, opened without following a link of ours.
    FileDescriptor prepareDirectory() const;
    void pruneOldLogs(int folder) const;
    // The names of those logs of the folder that a running process holds open.
    QSet<QString> logsInUse(const QStringList& names) const;
    QList<std::optional<ServerLogSession>> runningSessionsNow(const QList<LogWritingServer>& servers);

    const QString m_rootDirectory;
    // The root as the folder it lies in and the app's own folders below that: these are never followed as links
    // and must be the user's.
    PrivateFolderLocation m_location;
    const qint64 m_tailByteLimit;
    const Clock& m_now;
    // Project path to the cleaned path of the file it writes now; touched on the executor only.
    QHash<QString, QString> m_activeSessionPathByProjectPath;
    // Snapshots; they use no member.
    QThreadPool m_readers;
    // Last: its destructor waits for queued work that still uses the members above.
    QThreadPool m_executor;
};
