/*
 * Carries out the actions a listed server's row offers. open and revealProject act at once and, on
 * failure, send a telemetry message and show a header failure. Force kill, pause and resume share
 * one path: a SignalAction names the analytics event, the busy mark, the pause flag to show and
 * the ProcessActionServicing member to call, which signalTask runs on the global thread pool
 * before a delayed rescan. restart holds per-server and per-folder guards in ActionMarks while the
 * launch runs, records its log session, and rescans after a settle once the new server has
 * launched.
 */
#include "control/serveractions.h"

#include "base/asyncwork.h"
#include "control/actionerror.h"
#include "control/actionmarks.h"
#include "control/logsessions.h"
#include "control/operationfailure.h"
#include "control/processactionservicing.h"
#include "control/scancycle.h"
#include "platform/desktop/workspace.h"
#include "telemetry/analyticsclient.h"
#include "telemetry/telemetryredaction.h"

#include <QPointer>
#include <QThreadPool>

using namespace Qt::StringLiterals;

ServerActions::ServerActions(ScanCycle& scans, ActionMarks& marks, LogSessions& logs,
                             std::shared_ptr<ProcessActionServicing> actions, std::shared_ptr<Workspace> workspace,
                             AnalyticsCapturing& analytics, QObject* parent)
    : QObject(parent)
    , m_scans(scans)
    , m_marks(marks)
    , m_logs(logs)
    , m_actions(std::move(actions))
    , m_workspace(std::move(workspace))
    , m_analytics(analytics)
{}

TelemetryProperties ServerActions::telemetryProperties(const LocalServer& server)
{
    return {
        {u"runtime_kind"_s, RuntimeKinds::rawValue(server.runtimeKind)},
        {u"http_status"_s, server.httpStatus ? QString::number(*server.httpStatus) : u"none"_s},
        {u"active_connection_count"_s, QString::number(server.activeConnectionCount)},
    };
}

void ServerActions::captureAction(ServerAnalyticsAction action, const LocalServer& server)
{
    std::optional<int> status;
    // Converted to int for the analytics event, which carries only whether a project path exists,
    // not the path.
    if (server.httpStatus)
        status = int(*server.httpStatus);
    m_analytics.capture(
        AnalyticsEvent::serverActionRequested(action, server.runtimeKind, server.projectPath.has_value(), status));
}

void ServerActions::open(const LocalServer& server)
{
    captureAction(ServerAnalyticsAction::Open, server);
    if (m_workspace->openURL(server.url))
        return;
    sharedTelemetryClient().captureMessage(redactTelemetryText(u"Server URL could not be opened"_s),
                                           TelemetryOperation::ServerOpen,
                                           telemetryContext(telemetryProperties(server)));
    setFeedback(u"Could not open URL"_s, server);
}

void ServerActions::revealProject(const LocalServer& server)
{
    captureAction(ServerAnalyticsAction::RevealProject, server);
    if (m_actions->revealProject(server))
        return;
    sharedTelemetryClient().captureMessage(redactTelemetryText(u"Server project path could not be revealed"_s),
                                           TelemetryOperation::ServerRevealProject,
                                           telemetryContext(telemetryProperties(server)));
    // Any false from revealProject is shown as a missing project path.
    setFeedback(ActionError::missingProjectPath().description(), server);
}

void ServerActions::forceTerminate(const LocalServer& server)
{
    // paused is nullopt, so a kill leaves the row's pause flag as it is.
    signal(server, {ServerAnalyticsAction::ForceTerminate, ServerActionFeedback::Killing, std::nullopt,
                    &ProcessActionServicing::forceTerminate, TelemetryOperation::ServerForceTerminate});
}

void ServerActions::pause(const LocalServer& server)
{
    signal(server, {ServerAnalyticsAction::Pause, ServerActionFeedback::Pausing, true, &ProcessActionServicing::pause,
                    TelemetryOperation::ServerPause});
}

void ServerActions::resume(const LocalServer& server)
{
    signal(server, {ServerAnalyticsAction::Resume, ServerActionFeedback::Resuming, false,
                    &ProcessActionServicing::resume, TelemetryOperation::ServerResume});
}

void ServerActions::signal(const LocalServer& server, const SignalAction& action)
{
    // A signal during a restart would break it (and take its mark); the restart decides what runs.
    if (m_marks.activeRestarts().contains(server.id()))
        return;
    captureAction(action.event, server);
    // Set before the work starts, so the row shows the busy mark at once.
    m_marks.setServerMark(server.id(), action.mark);
    if (action.paused)
        m_scans.showPaused(server.id(), *action.paused);
    auto task = signalTask(server, action);
    Q_UNUSED(task);
}

// Parameters are taken by value, so the server and action stay alive after signal has returned.
QCoro::Task<> ServerActions::signalTask(LocalServer server, SignalAction action)
{
    QPointer<ServerActions> self(this);
    // Held locally so the worker can still call the service when the actions object goes
    // meanwhile.
    const std::shared_ptr<ProcessActionServicing> actions = m_actions;
    auto send = [actions, server, operation = action.send] {
        (actions.get()->*operation)(server);
    };
    std::exception_ptr error;
    try {
        auto sent = AsyncWork::runOn(QThreadPool::globalInstance(), std::move(send));
        co_await sent;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    if (!error) {
        // The mark is left in place; the rescan follows after signalSettleDelay, 250 ms.
        auto refresh = m_scans.refreshAfter(signalSettleDelay);
        co_await refresh;
        co_return;
    }

    const OperationFailure failure = OperationFailure::describe(error);
    m_marks.setServerMark(server.id(), std::nullopt);
    if (action.paused)
        m_scans.showPaused(server.id(), server.isPaused);
    failure.capture(action.report, telemetryContext(telemetryProperties(server)));
    setFeedback(failure.description, server);
}

QCoro::Task<> ServerActions::restart(const LocalServer& server)
{
    return restartTask(server);
}

QCoro::Task<> ServerActions::restartTask(LocalServer server)
{
    QPointer<ServerActions> self(this);
    auto perform = performRestart(std::move(server));
    // False for a refused, pathless or failed restart; in each case no settle rescan follows here.
    const bool launched = co_await perform;
    if (!self || !launched)
        co_return;
    auto refresh = m_scans.refreshAfter(restartSettleDelay);
    co_await refresh;
}

QCoro::Task<bool> ServerActions::performRestart(LocalServer server)
{
    QPointer<ServerActions> self(this);
    const QString key = server.id();
    // An empty path counts as missing, like no path at all.
    if (!server.projectPath || server.projectPath->isEmpty()) {
        const ActionError error = ActionError::missingProjectPath();
        reportProcessActionFailure(error, TelemetryOperation::ServerRestart);
        setFeedback(error.description(), server);
        co_return false;
    }
    const QString path = *server.projectPath;
    // Refused without feedback while the row carries any mark or another action holds its folder.
    if (m_marks.serverActions().contains(key) || m_marks.activeProjectPaths().contains(path))
        co_return false;
    // Both guards are set before the first suspension, so a second restart asked while the launch
    // runs fails the check above.
    m_marks.setActiveProjectPath(path, true);
    m_marks.setActiveRestart(key, true);
    captureAction(ServerAnalyticsAction::Restart, server);
    m_marks.setServerMark(key, ServerActionFeedback::Restarting);

    // Kept here so the launch may finish even when the store goes first.
    const std::shared_ptr<ProcessActionServicing> actions = m_actions;
    auto restart = actions->restart(server);
    const LaunchOutcome outcome = co_await restart;
    if (!self)
        co_return false;
    // Also the log of a launch that failed once started, so its output can be shown.
    if (outcome.session) {
        auto record = m_logs.record(*outcome.session);
        co_await record;
        if (!self)
            co_return false;
    }
    if (outcome.succeeded()) {
        // The Restarting mark is cleared here, since setFeedback, which also clears it, runs only
        // on failure.
        m_marks.setServerMark(key, std::nullopt);
        finishRestart(server);
        co_return true;
    }
    const QString text = outcome.error().description();
    reportProcessActionFailure(outcome.error(), TelemetryOperation::ServerRestart);
    // setFeedback also clears the Restarting mark.
    setFeedback(text, server);
    // The guards are released on failure too, so the server can be restarted again.
    finishRestart(server);
    if (outcome.reached != LaunchOutcome::Stage::None) {
        // The old server was stopped, or is stopping: the list follows the machine, and the failure stays shown.
        auto refresh = m_scans.scanNow();
        co_await refresh;
        // A scan that succeeds leaves the header idle, which would hide the failure, so the text
        // is shown again; a failed scan keeps its own stale or failed state.
        if (self && m_scans.refreshState().kind == RefreshState::Kind::Idle)
            m_scans.showFailure(text);
    }
    co_return false;
}

void ServerActions::finishRestart(const LocalServer& server)
{
    m_marks.setActiveRestart(server.id(), false);
    if (server.projectPath)
        m_marks.setActiveProjectPath(*server.projectPath, false);
}

void ServerActions::setFeedback(const QString& message, const LocalServer& server)
{
    // The server is used only for its id; any mark goes even when the message is not about it.
    m_marks.setServerMark(server.id(), std::nullopt);
    m_scans.showFailure(message);
}
