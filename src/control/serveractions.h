#pragma once

#include "control/refreshstate.h"
#include "discovery/localserver.h"
#include "telemetry/analyticsevent.h"
#include "telemetry/telemetryclient.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class ActionMarks;
class AnalyticsCapturing;
class LogSessions;
class ProcessActionServicing;
class ScanCycle;
class Workspace;

// The actions on a listed server: open, reveal, force kill, pause, resume and restart. A failure goes to the
// header through the scan cycle; the busy marks and the guards go to the action marks; a restart's log session to
// the log sessions.
class ServerActions final : public QObject
{
    Q_OBJECT

public:
    // How long the machine gets to settle after an action before the list is scanned again.
    static constexpr std::chrono::milliseconds signalSettleDelay{250};
    static constexpr std::chrono::milliseconds restartSettleDelay{750};

    // The parts and `analytics` outlive the actions.
    ServerActions(ScanCycle& scans, ActionMarks& marks, LogSessions& logs,
                  std::shared_ptr<ProcessActionServicing> actions, std::shared_ptr<Workspace> workspace,
                  AnalyticsCapturing& analytics, QObject* parent = nullptr);

    void open(const LocalServer& server);
    void revealProject(const LocalServer& server);
    // These three return at once; the signal goes out from a worker thread, a refresh follows after a settle.
    // Refused while the server is being restarted.
    void forceTerminate(const LocalServer& server);
    void pause(const LocalServer& server);
    void resume(const LocalServer& server);
    // Refused silently while the server carries a mark or its folder is being started or restarted.
    QCoro::Task<> restart(const LocalServer& server);

    // "runtime_kind", "http_status" ("none" without one) and "active_connection_count".
    static TelemetryProperties telemetryProperties(const LocalServer& server);

private:
    // What differs between force kill, pause and resume.
    struct SignalAction
    {
        ServerAnalyticsAction event;
        ServerActionFeedback mark;
        // What the row shows at once; a kill leaves the flag alone.
        std::optional<bool> paused;
        void (ProcessActionServicing::*send)(const LocalServer&);
        TelemetryOperation report;
    };
    void signal(const LocalServer& server, const SignalAction& action);
    QCoro::Task<> signalTask(LocalServer server, SignalAction action);
    QCoro::Task<> restartTask(LocalServer server);
    // True when the new server was launched.
    QCoro::Task<bool> performRestart(LocalServer server);
    void finishRestart(const LocalServer& server);
    void captureAction(ServerAnalyticsAction action, const LocalServer& server);
    // The common failure step: the mark goes, the header shows the text.
    void setFeedback(const QString& message, const LocalServer& server);

    ScanCycle& m_scans;
    ActionMarks& m_marks;
    LogSessions& m_logs;
    const std::shared_ptr<ProcessActionServicing> m_actions;
    const std::shared_ptr<Workspace> m_workspace;
    AnalyticsCapturing& m_analytics;
};
