/*
 * Stands in for the process action service. Every operation appends a Call under a mutex, holding
 * its name, its target and whether it ran on the application's thread, and answers from the public
 * settings. Signal operations record and then throw when signalError is set. restart and
 * startProject record and return a coroutine that may wait for releaseLaunches() before asking
 * launchHandler or succeeding with a fresh session. A release counter rather than a flag lets one
 * releaseLaunches() wake every launch waiting at that moment.
 */
#pragma once

#include "base/apperror.h"
#include "control/actionerror.h"
#include "control/processactionservicing.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <functional>

// Records what the store asks of the process action service and answers as the test sets it up. The signal
// operations may be called from any thread.
class FakeProcessActions final : public QObject, public ProcessActionServicing
{
    Q_OBJECT

public:
    struct Call
    {
        // "pause", "resume", "forceTerminate", "restart", "startProject", "revealProject", "revealPath".
        QString operation;
        // The server key, or the path.
        QString target;
        // Set by comparing the calling thread with the application object's thread when the call
        // is recorded.
        bool onGuiThread = false;
    };

    // When not 0, the signal operations throw a SystemError with this errno.
    std::atomic<int> signalError{0};
    // Answers revealProject and revealPath; revealProject also answers false when the server has
    // no project path.
    bool revealAnswer = true;
    // Answers restart and startProject. Without one, they succeed with a new session of the project.
    std::function<LaunchOutcome(const QString& projectPath)> launchHandler;
    // While set, restart and startProject wait for releaseLaunches().
    bool holdLaunches = false;

    QList<Call> calls() const
    {
        // Returns a copy taken under the lock, so it can be read while other threads record.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QStringList operations() const
    {
        QStringList names;
        for (const Call& call : calls())
            names.append(call.operation);
        return names;
    }
    int count(const QString& operation) const { return int(operations().count(operation)); }
    // Launches (restart or start) waiting for releaseLaunches().
    int waitingLaunches() const { return m_waitingLaunches; }

    // Only launches already waiting see the new count; a launch started afterwards waits for the
    // next release.
    void releaseLaunches()
    {
        ++m_releases;
        Q_EMIT launchesReleased();
    }

    // A launch that started and ended during its watch with `error` (LaunchFailed, CommandNotRun), with its log.
    static LaunchOutcome endedAtOnce(ActionError error)
    {
        // The session is copied before the error is moved into the outcome.
        const ServerLogSession session = error.session();
        return LaunchOutcome::failed(LaunchOutcome::Stage::Launched, std::move(error), session);
    }

    static ServerLogSession sessionFor(const QString& projectPath)
    {
        // Each call gets a new id, a log file name of its own and the current UTC time.
        return ServerLogSession{QUuid::createUuid(), projectPath,
                                QUrl::fromLocalFile(QStringLiteral("/nonexistent/") + QUuid::createUuid().toString() +
                                                    QStringLiteral(".log")),
                                QDateTime::currentDateTimeUtc()};
    }

    QList<qint32> targetProcessIDs(const LocalServer& server) const override
    {
        // Falls back to the server's own pid when it lists no managed ids.
        return server.managedProcessIDs.isEmpty() ? QList<qint32>{server.pid} : server.managedProcessIDs;
    }
    bool revealProject(const LocalServer& server) override
    {
        record(QStringLiteral("revealProject"), server.projectPath.value_or(QString()));
        // The call is recorded even without a project path, with an empty target.
        return server.projectPath && revealAnswer;
    }
    bool revealPath(const QString& path) override
    {
        record(QStringLiteral("revealPath"), path);
        return revealAnswer;
    }
    void sendSignal(int signal, const LocalServer& server) override
    {
        // Signal 15 records as "signal 15".
        signalled(QStringLiteral("signal ") + QString::number(signal), server);
    }
    void forceTerminate(const LocalServer& server) override { signalled(QStringLiteral("forceTerminate"), server); }
    void pause(const LocalServer& server) override { signalled(QStringLiteral("pause"), server); }
    void resume(const LocalServer& server) override { signalled(QStringLiteral("resume"), server); }

    QCoro::Task<LaunchOutcome> restart(LocalServer server) override
    {
        record(QStringLiteral("restart"), server.id());
        // The guarded pointer lets the coroutine notice if this object is destroyed while a launch
        // waits.
        return answerLaunch(QPointer<FakeProcessActions>(this), server.projectPath.value_or(QString()));
    }
    QCoro::Task<LaunchOutcome> startProject(RememberedProject project) override
    {
        record(QStringLiteral("startProject"), project.projectPath);
        return answerLaunch(QPointer<FakeProcessActions>(this), project.projectPath);
    }

Q_SIGNALS:
    void launchesReleased();

private:
    void record(const QString& operation, const QString& target)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({operation, target, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
    void signalled(const QString& operation, const LocalServer& server)
    {
        record(operation, server.id());
        // Recording comes first, so a call that throws still shows in calls().
        if (const int error = signalError.load())
            throw SystemError(error, QStringLiteral("kill"));
    }

    static QCoro::Task<LaunchOutcome> answerLaunch(QPointer<FakeProcessActions> self, QString projectPath)
    {
        // holdLaunches is read once per launch; clearing it later does not free a launch already
        // waiting.
        if (self->holdLaunches) {
            // The release count is snapshotted here; any later release changes it and ends the
            // wait.
            const int releasesBefore = self->m_releases;
            ++self->m_waitingLaunches;
            // The loop also ends if this object is destroyed, leaving self null.
            while (self && self->m_releases == releasesBefore) {
                // A fresh awaiter for the signal is made on each pass.
                auto wake = qCoro(self.data(), &FakeProcessActions::launchesReleased);
                co_await wake;
            }
            if (!self)
                co_return LaunchOutcome::failed(LaunchOutcome::Stage::Stopped, ActionError::launchFailed(-1, {}, {}));
            --self->m_waitingLaunches;
        }
        // launchHandler, when set, decides the outcome for this project path.
        if (self->launchHandler)
            co_return self->launchHandler(projectPath);
        co_return LaunchOutcome::launched(sessionFor(projectPath));
    }

    mutable QMutex m_mutex;
    QList<Call> m_calls;
    // Counts launches currently parked in answerLaunch.
    int m_waitingLaunches = 0;
    // Only grows; waiters compare it against their snapshot.
    int m_releases = 0;
};
