/*
 * Exercises ServerStore's actions on detected servers: opening a URL, revealing a project,
 * force-killing, pausing, resuming and restarting. For each one it checks the pending marks,
 * analytics events, telemetry and header refresh state the action leaves behind. Most tests start
 * from `storeWithServer`, a StoreRig of fakes whose store already lists one Vite server after a
 * single scan. Every later scan count includes that first scan. A few tests swap in the real
 * ProcessActionService to check refusals that come from the operating system or from launch
 * preparation. The fakes' hold and release switches, together with QTRY waits, fix when signals,
 * launches, settle waits and rescans happen relative to each other.
 */
#include "base/apperror.h"
#include "control/actionerror.h"
#include "control/processactionservice.h"
#include "control/serverstore.h"
#include "platform/launching/childprocess.h"
#include "support/storerig.h"
#include "support/testhome.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace StoreValues;

namespace {

using Delays = QList<std::chrono::milliseconds>;

// Lets the data-driven tests name the three signal actions; `sendSignal` maps each one to its
// store call.
enum class Signal
{
    Kill,
    Pause,
    Resume
};

// Header text expected after a launch that fails with exit code 1.
const QString launchFailedOne = u"Launch failed (1) \u2014 open logs for details"_s;

// Server with pid 4242 on port 5173 in /work/web, Vite runtime, HTTP status 200 and 3 active
// connections. These values reappear as strings in `listedServerProperties()`.
LocalServer listedServer()
{
    LocalServer s = server(4242, 5173, u"/work/web"_s, u"npm run dev"_s, RuntimeKind::Vite);
    s.httpStatus = 200;
    s.activeConnectionCount = 3;
    return s;
}

TelemetryProperties listedServerProperties()
{
    // Telemetry properties for `listedServer()`, with every number written as a string.
    return {{u"runtime_kind"_s, u"vite"_s}, {u"http_status"_s, u"200"_s}, {u"active_connection_count"_s, u"3"_s}};
}

// Expected analytics event for a server action. It must be built from the very server that was
// acted on, because it carries whether that server has a project path and its HTTP status.
AnalyticsEvent requested(ServerAnalyticsAction action, const LocalServer& s = listedServer())
{
    return AnalyticsEvent::serverActionRequested(action, s.runtimeKind, s.projectPath.has_value(),
                                                 s.httpStatus ? std::optional<int>(int(*s.httpStatus)) : std::nullopt);
}

void sendSignal(ServerStore& store, Signal signal, const LocalServer& target)
{
    switch (signal) {
    case Signal::Kill:
        store.forceTerminateServer(target);
        break;
    case Signal::Pause:
        store.pauseServer(target);
        break;
    case Signal::Resume:
        store.resumeServer(target);
        break;
    }
}

} // namespace

class TestServerActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openURL_data();
    void openURL();
    void revealProject_data();
    void revealProject();
    void serverTelemetryProperties();

    void signalSucceeds_data();
    void signalSucceeds();
    void signalFails_data();
    void signalFails();
    void vanishedServerIsRefreshedAway();
    void serverThatMayNotBeSignalledFails_data();
    void serverThatMayNotBeSignalledFails();
    void signalsWaitForARestart_data();
    void signalsWaitForARestart();

    void restartSucceeds();
    void restartTwiceRunsOne();
    void restartWhileTheFolderStarts();
    void restartLaunchFails();
    void restartOtherFailures_data();
    void restartOtherFailures();
    void restartWithoutProjectPath();
    void refusalBeforeStoppingScansNothing_data();
    void refusalBeforeStoppingScansNothing();

    void failedActionDoesNotReleaseRefreshWaiters();

private:
    // A store whose list holds `listed`, with the events of getting there cleared.
    ServerStore& storeWithServer(StoreRig& rig, const LocalServer& listed = listedServer())
    {
        // The server is put in the detector and one refresh is run so the store lists it. The
        // events of that refresh are then cleared, leaving only the test's own action to compare.
        ServerStore& store = rig.makeStore();
        rig.detector->servers = {listed};
        rig.refresh();
        rig.analytics.events.clear();
        return store;
    }

    QTemporaryDir m_logs;
};

void TestServerActions::openURL_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << true;
    QTest::newRow("refused") << false;
}

void TestServerActions::openURL()
{
    QFETCH(bool, accepted);
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    // `answer` decides whether the fake workspace accepts the URL.
    rig.workspace->answer = accepted;

    store.openServerURL(listedServer());
    QCOMPARE(rig.workspace->openedURLs, QList<QUrl>{listedServer().url});
    QCOMPARE(rig.analytics.events, QList<AnalyticsEvent>{requested(ServerAnalyticsAction::Open)});
    if (accepted) {
        QCOMPARE(store.refreshState(), RefreshState::idle());
        QVERIFY(rig.telemetry->messages.isEmpty());
        return;
    }
    // A refused URL shows its failure in the header's refresh state and reports the server's
    // telemetry properties.
    QCOMPARE(store.refreshState(), RefreshState::failed(u"Could not open URL"_s));
    QCOMPARE(rig.telemetry->messages.size(), 1);
    QCOMPARE(rig.telemetry->messages.first().message, u"Server URL could not be opened"_s);
    QCOMPARE(rig.telemetry->messages.first().operation, TelemetryOperation::ServerOpen);
    QCOMPARE(rig.telemetry->messages.first().properties, listedServerProperties());
}

void TestServerActions::revealProject_data()
{
    QTest::addColumn<bool>("hasPath");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("shown") << true << true << true;
    QTest::newRow("nothing could show it") << true << false << false;
    // Without a project path the reveal fails even though the fake would have shown it; the reveal
    // call itself is still made.
    QTest::newRow("no project path") << false << true << false;
}

void TestServerActions::revealProject()
{
    QFETCH(bool, hasPath);
    QFETCH(bool, shown);
    QFETCH(bool, succeeds);
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    rig.actions->revealAnswer = shown;
    LocalServer target = listedServer();
    if (!hasPath)
        target.projectPath.reset();

    store.revealServerProject(target);
    QCOMPARE(rig.actions->operations(), QStringList{u"revealProject"_s});
    // The expected event is built from `target`, so the no-path row records an event without a
    // project path.
    QCOMPARE(rig.analytics.events, QList<AnalyticsEvent>{requested(ServerAnalyticsAction::RevealProject, target)});
    if (succeeds) {
        QCOMPARE(store.refreshState(), RefreshState::idle());
        QVERIFY(rig.telemetry->messages.isEmpty());
        return;
    }
    QCOMPARE(store.refreshState(), RefreshState::failed(u"Project path unavailable"_s));
    QCOMPARE(rig.telemetry->messages.size(), 1);
    QCOMPARE(rig.telemetry->messages.first().message, u"Server project path could not be revealed"_s);
    QCOMPARE(rig.telemetry->messages.first().operation, TelemetryOperation::ServerRevealProject);
    QCOMPARE(rig.telemetry->messages.first().properties, listedServerProperties());
}

void TestServerActions::serverTelemetryProperties()
{
    QCOMPARE(ServerActions::telemetryProperties(listedServer()), listedServerProperties());
    LocalServer bare = server(1, 9222, std::nullopt, u"agent-browser"_s, RuntimeKind::AgentBrowser);
    // A server with no path and no HTTP status reports "none" for the status and "0" connections,
    // and its runtime kind is written "agentBrowser".
    QCOMPARE(ServerActions::telemetryProperties(bare), (TelemetryProperties{{u"runtime_kind"_s, u"agentBrowser"_s},
                                                                            {u"http_status"_s, u"none"_s},
                                                                            {u"active_connection_count"_s, u"0"_s}}));
}

void TestServerActions::signalSucceeds_data()
{
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<ServerActionFeedback>("mark");
    QTest::addColumn<ServerAnalyticsAction>("action");
    QTest::addColumn<bool>("pausedBefore");
    // `pausedAtOnce` is the optimistic flag right after the call: a pause sets it, a resume clears
    // it, and a kill leaves it as it was.
    QTest::addColumn<bool>("pausedAtOnce");

    QTest::newRow("force kill") << Signal::Kill << u"forceTerminate"_s << ServerActionFeedback::Killing
                                << ServerAnalyticsAction::ForceTerminate << false << false;
    QTest::newRow("pause") << Signal::Pause << u"pause"_s << ServerActionFeedback::Pausing
                           << ServerAnalyticsAction::Pause << false << true;
    QTest::newRow("resume") << Signal::Resume << u"resume"_s << ServerActionFeedback::Resuming
                            << ServerAnalyticsAction::Resume << true << false;
}

void TestServerActions::signalSucceeds()
{
    QFETCH(Signal, signal);
    QFETCH(QString, operation);
    QFETCH(ServerActionFeedback, mark);
    QFETCH(ServerAnalyticsAction, action);
    QFETCH(bool, pausedBefore);
    QFETCH(bool, pausedAtOnce);

    StoreRig rig(m_logs.path());
    LocalServer target = listedServer();
    target.isPaused = pausedBefore;
    ServerStore& store = storeWithServer(rig, target);
    // The settle wait after the signal is held, so the state between the signal and the rescan can
    // be checked.
    rig.sleeper->hold = true;

    sendSignal(store, signal, target);
    // At once: the mark, the event and the optimistic pause flag.
    QCOMPARE(store.pendingServerActions(), (PendingServerActions{{target.id(), mark}}));
    QCOMPARE(rig.analytics.events, QList<AnalyticsEvent>{requested(action, target)});
    QCOMPARE(store.servers().first().isPaused, pausedAtOnce);

    // The signal goes out off the GUI thread, then the store settles before it scans again.
    QTRY_COMPARE(rig.sleeper->requests, Delays{250ms});
    QCOMPARE(rig.actions->calls().size(), 1);
    QCOMPARE(rig.actions->calls().first().operation, operation);
    QCOMPARE(rig.actions->calls().first().target, target.id());
    QVERIFY(!rig.actions->calls().first().onGuiThread);
    // Only the scan made by `storeWithServer` so far: no rescan comes before the settle ends.
    QCOMPARE(rig.detector->scanCount(), 1);

    rig.sleeper->release();
    QTRY_COMPARE(rig.detector->scanCount(), 2);
    QCOMPARE(store.refreshState(), RefreshState::idle());
    // A kill mark stays while the server is still listed; a pause or resume mark ends with the scan.
    const PendingServerActions left =
        signal == Signal::Kill ? PendingServerActions{{target.id(), mark}} : PendingServerActions{};
    // The detector still lists the server, so the kill mark remains after the rescan.
    QCOMPARE(store.pendingServerActions(), left);
}

void TestServerActions::signalFails_data()
{
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<TelemetryOperation>("reportOperation");
    QTest::addColumn<bool>("pausedBefore");

    QTest::newRow("force kill") << Signal::Kill << TelemetryOperation::ServerForceTerminate << false;
    QTest::newRow("pause") << Signal::Pause << TelemetryOperation::ServerPause << false;
    QTest::newRow("resume") << Signal::Resume << TelemetryOperation::ServerResume << true;
}

void TestServerActions::signalFails()
{
    QFETCH(Signal, signal);
    QFETCH(TelemetryOperation, reportOperation);
    QFETCH(bool, pausedBefore);

    StoreRig rig(m_logs.path());
    LocalServer target = listedServer();
    target.isPaused = pausedBefore;
    ServerStore& store = storeWithServer(rig, target);
    // Every signal the fake sends fails with EPERM.
    rig.actions->signalError = EPERM;

    sendSignal(store, signal, target);
    const QString text = SystemError(EPERM).description();
    // The header shows the system's EPERM description, and the call returns before the failure
    // arrives, hence QTRY.
    QTRY_COMPARE(store.refreshState(), RefreshState::failed(text));
    QVERIFY(store.pendingServerActions().isEmpty());
    // The row shows again what the server was before.
    QCOMPARE(store.servers(), QList<LocalServer>{target});
    QCOMPARE(rig.telemetry->errors.size(), 1);
    QCOMPARE(rig.telemetry->errors.first().typeName, u"POSIXError"_s);
    QCOMPARE(rig.telemetry->errors.first().operation, reportOperation);
    QCOMPARE(rig.telemetry->errors.first().properties, listedServerProperties());
    // No settle and no refresh after a failure.
    QVERIFY(rig.sleeper->requests.isEmpty());
    QCOMPARE(rig.detector->scanCount(), 1);
}

void TestServerActions::vanishedServerIsRefreshedAway()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    // The process is already gone: signalling it counts as done, and the next scan no longer lists it.
    rig.detector->servers = {};
    store.forceTerminateServer(listedServer());
    QTRY_COMPARE(rig.detector->scanCount(), 2);
    QVERIFY(store.servers().isEmpty());
    QVERIFY(store.pendingServerActions().isEmpty());
    QCOMPARE(store.refreshState(), RefreshState::idle());
}

void TestServerActions::serverThatMayNotBeSignalledFails_data()
{
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<TelemetryOperation>("reportOperation");
    QTest::newRow("force kill") << Signal::Kill << TelemetryOperation::ServerForceTerminate;
    QTest::newRow("pause") << Signal::Pause << TelemetryOperation::ServerPause;
    QTest::newRow("resume") << Signal::Resume << TelemetryOperation::ServerResume;
}

void TestServerActions::serverThatMayNotBeSignalledFails()
{
    QFETCH(Signal, signal);
    QFETCH(TelemetryOperation, reportOperation);

    // The real action service, for a server that is this very program (as pid 1 would be in a container).
    StoreRig rig(m_logs.path());
    ServerStore::Services services = rig.services();
    services.actions = std::make_shared<ProcessActionService>(rig.logs, rig.workspace);
    rig.store = std::make_unique<ServerStore>(services);
    LocalServer target = listedServer();
    // The target's pid is this test process, which the real service refuses to signal with
    // noProcessToSignal.
    target.pid = qint32(QCoreApplication::applicationPid());
    target.managedProcessIDs = {target.pid};
    rig.detector->servers = {target};
    rig.refresh();

    sendSignal(*rig.store, signal, target);
    // A clear failure, and no mark left on the row for ever.
    QTRY_COMPARE(rig.store->refreshState(), RefreshState::failed(ActionError::noProcessToSignal().description()));
    QVERIFY(rig.store->pendingServerActions().isEmpty());
    QCOMPARE(rig.store->servers(), QList<LocalServer>{target});
    QCOMPARE(rig.telemetry->errors.size(), 1);
    QCOMPARE(rig.telemetry->errors.first().operation, reportOperation);
    // A refused signal is not followed by a rescan.
    QCOMPARE(rig.detector->scanCount(), 1);
}

void TestServerActions::signalsWaitForARestart_data()
{
    QTest::addColumn<Signal>("signal");
    QTest::newRow("force kill") << Signal::Kill;
    QTest::newRow("pause") << Signal::Pause;
    QTest::newRow("resume") << Signal::Resume;
}

void TestServerActions::signalsWaitForARestart()
{
    QFETCH(Signal, signal);
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    // The restart's launch is held, so the signal arrives while the restart is still running.
    rig.actions->holdLaunches = true;

    auto restart = store.restartServer(listedServer());
    QCOMPARE(rig.actions->waitingLaunches(), 1);
    sendSignal(store, signal, listedServer());
    // Refused: the restart keeps its mark and no signal goes out.
    QCOMPARE(store.pendingServerActions(),
             (PendingServerActions{{listedServer().id(), ServerActionFeedback::Restarting}}));
    QCOMPARE(store.servers(), QList<LocalServer>{listedServer()});
    // The refused signal records no analytics event; only the restart's event is there.
    QCOMPARE(rig.analytics.events, QList<AnalyticsEvent>{requested(ServerAnalyticsAction::Restart)});

    rig.actions->releaseLaunches();
    awaitTask(std::move(restart));
    // Only the restart reached the action service; the refused signal never did.
    QCOMPARE(rig.actions->operations(), QStringList{u"restart"_s});
    QVERIFY(store.pendingServerActions().isEmpty());
}

void TestServerActions::restartSucceeds()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    // The log line holds ANSI colour codes and CRLF, which the preview strips: it becomes "ready
    // on 5173".
    const ServerLogSession session = rig.sessionWithLog(u"/work/web"_s, "\x1b[32mready\x1b[0m on 5173\r\n");
    rig.actions->launchHandler = [session](const QString&) {
        return LaunchOutcome::launched(session);
    };
    rig.actions->holdLaunches = true;
    rig.sleeper->hold = true;
    const QString key = listedServer().id();

    auto restart = store.restartServer(listedServer());
    QCOMPARE(store.pendingServerActions(), (PendingServerActions{{key, ServerActionFeedback::Restarting}}));
    // A restart marks the server id and also the project folder as busy, which blocks a start or
    // another restart in the same folder.
    QCOMPARE(store.activeRestartServerIDs(), QSet<QString>{key});
    QCOMPARE(store.activeProjectActionPaths(), QSet<QString>{u"/work/web"_s});
    QCOMPARE(rig.analytics.events, QList<AnalyticsEvent>{requested(ServerAnalyticsAction::Restart)});

    // A scan during the restart keeps the mark.
    rig.refresh();
    QCOMPARE(store.pendingServerActions(), (PendingServerActions{{key, ServerActionFeedback::Restarting}}));

    rig.actions->releaseLaunches();
    // The mark and the guards go before the settle; the session and its preview are in place.
    QTRY_COMPARE(rig.sleeper->requests, Delays{750ms});
    QVERIFY(store.pendingServerActions().isEmpty());
    QVERIFY(store.activeRestartServerIDs().isEmpty());
    QVERIFY(store.activeProjectActionPaths().isEmpty());
    QCOMPARE(store.logSessionsByProjectPath(), (LogSessionsByProjectPath{{u"/work/web"_s, session}}));
    QCOMPARE(store.logPreviewsByProjectPath(), (ProjectTexts{{u"/work/web"_s, u"ready on 5173"_s}}));
    const int scansBefore = rig.detector->scanCount();

    rig.sleeper->release();
    awaitTask(std::move(restart));
    // After the settle exactly one rescan follows.
    QCOMPARE(rig.detector->scanCount(), scansBefore + 1);
    QCOMPARE(store.refreshState(), RefreshState::idle());
}

void TestServerActions::restartTwiceRunsOne()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    rig.actions->holdLaunches = true;

    auto first = store.restartServer(listedServer());
    auto second = store.restartServer(listedServer());
    // The second restart is finished at once: no second launch and no second event.
    QVERIFY(second.isReady());
    QCOMPARE(rig.actions->count(u"restart"_s), 1);
    QCOMPARE(rig.analytics.events.size(), 1);

    rig.actions->releaseLaunches();
    awaitTask(std::move(first));
    QCOMPARE(rig.actions->count(u"restart"_s), 1);
}

void TestServerActions::restartWhileTheFolderStarts()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    rig.actions->holdLaunches = true;

    // The start holds /work/web as an active project path.
    auto start = store.startRememberedProject(project(u"/work/web"_s));
    QTRY_COMPARE(rig.actions->waitingLaunches(), 1);
    auto restart = store.restartServer(listedServer());
    // The restart targets a server in that same folder and is refused before any action is taken.
    QVERIFY(restart.isReady());
    QCOMPARE(rig.actions->operations(), QStringList{u"startProject"_s});
    QVERIFY(store.pendingServerActions().isEmpty());
    QCOMPARE(store.refreshState(), RefreshState::idle());
    // Refused without a word: no event and no report.
    QVERIFY(rig.eventsNamed(u"porthive_server_action_requested"_s).isEmpty());
    QVERIFY(rig.telemetry->messages.isEmpty());

    rig.actions->releaseLaunches();
    awaitTask(std::move(start));
}

void TestServerActions::restartLaunchFails()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    const ServerLogSession session = rig.sessionWithLog(u"/work/web"_s, "> vite\nError: port in use\n");
    rig.actions->launchHandler = [session](const QString&) {
        return FakeProcessActions::endedAtOnce(ActionError::launchFailed(1, u"Error: port in use"_s, session));
    };

    // The old server was stopped before the launch failed: it is gone from the next scan.
    rig.detector->servers.clear();

    awaitTask(store.restartServer(listedServer()));
    // Unlike a failed project start, a failed restart shows its failure in the header.
    QCOMPARE(store.refreshState(), RefreshState::failed(launchFailedOne));
    QVERIFY(store.servers().isEmpty());
    QVERIFY(store.pendingServerActions().isEmpty());
    QVERIFY(store.activeRestartServerIDs().isEmpty());
    QVERIFY(store.activeProjectActionPaths().isEmpty());
    // The failed launch's output is what the project's log and preview show.
    QCOMPARE(store.logSessionsByProjectPath(), (LogSessionsByProjectPath{{u"/work/web"_s, session}}));
    QCOMPARE(store.logPreviewsByProjectPath(), (ProjectTexts{{u"/work/web"_s, u"Error: port in use"_s}}));
    QCOMPARE(rig.telemetry->messages.size(), 1);
    QCOMPARE(rig.telemetry->messages.first().operation, TelemetryOperation::ServerRestart);
    QCOMPARE(rig.telemetry->messages.first().properties,
             (TelemetryProperties{{u"failure_category"_s, u"launch_failed"_s}, {u"exit_code"_s, u"1"_s}}));
    // The list follows at once, without the settle of a started server.
    QVERIFY(rig.sleeper->requests.isEmpty());
    // The rescan follows at once, making the second scan in all.
    QCOMPARE(rig.detector->scanCount(), 2);
}

void TestServerActions::restartOtherFailures_data()
{
    QTest::addColumn<LaunchOutcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("category");
    // Whether the old server was sent anything, so the list must be read again.
    QTest::addColumn<bool>("stopped");

    using Stage = LaunchOutcome::Stage;
    QTest::newRow("old processes still run")
        << LaunchOutcome::failed(Stage::Prepared, ActionError::restartProcessesStillRunning())
        << u"Restart stopped because part of the previous server is still running"_s
        << u"restart_processes_still_running"_s << true;
    QTest::newRow("no launch command") << LaunchOutcome::failed(Stage::None, ActionError::missingLaunchCommand())
                                       << u"Launch command unavailable"_s << u"missing_launch_command"_s << false;
    QTest::newRow("signal failed") << LaunchOutcome::failed(Stage::Prepared, SystemError(EPERM, u"kill"_s))
                                   << SystemError(EPERM).description() << u"unknown"_s << true;
    QTest::newRow("command not read exactly")
        << LaunchOutcome::failed(Stage::None, ActionError::commandNotReplayable())
        << u"Restart unavailable \u2014 the command that started it cannot be run again exactly"_s
        << u"command_not_replayable"_s << false;
    QTest::newRow("too long to run") << LaunchOutcome::failed(Stage::None, ActionError::launchTooLong())
                                     << ActionError::launchTooLong().description() << u"launch_too_long"_s << false;
    QTest::newRow("too large to run") << LaunchOutcome::failed(Stage::None, ActionError::launchTooLarge())
                                      << ActionError::launchTooLarge().description() << u"launch_too_large"_s << false;
    QTest::newRow("no login shell") << LaunchOutcome::failed(Stage::None, ActionError::loginShellUnavailable())
                                    << ActionError::loginShellUnavailable().description()
                                    << u"login_shell_unavailable"_s << false;
}

void TestServerActions::restartOtherFailures()
{
    QFETCH(LaunchOutcome, outcome);
    QFETCH(QString, text);
    QFETCH(QString, category);
    QFETCH(bool, stopped);

    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    rig.actions->launchHandler = [outcome](const QString&) {
        return outcome;
    };
    QSignalSpy header(&store, &ServerStore::refreshStateChanged);
    QVERIFY(header.isValid());

    // The fake returns the row's outcome as the restart's launch result.
    awaitTask(store.restartServer(listedServer()));
    QCOMPARE(store.refreshState(), RefreshState::failed(text));
    // The failure, and only after a stop a scan: refreshing, idle, and the failure shown again.
    QCOMPARE(header.count(), stopped ? 4 : 1);
    QVERIFY(store.logSessionsByProjectPath().isEmpty());
    QVERIFY(store.pendingServerActions().isEmpty());
    QVERIFY(store.activeProjectActionPaths().isEmpty());
    QCOMPARE(rig.telemetry->messages.size(), 1);
    QCOMPARE(rig.telemetry->messages.first().operation, TelemetryOperation::ServerRestart);
    QCOMPARE(rig.telemetry->messages.first().properties.value(u"failure_category"_s), category);
    QVERIFY(rig.sleeper->requests.isEmpty());
    // Only a restart that stopped the old server scans again, and never after a settle wait.
    QCOMPARE(rig.detector->scanCount(), stopped ? 2 : 1);
}

void TestServerActions::restartWithoutProjectPath()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    LocalServer target = listedServer();
    target.projectPath.reset();

    // Without a project path the restart is refused before any action call or analytics event;
    // only telemetry records it.
    awaitTask(store.restartServer(target));
    QCOMPARE(store.refreshState(), RefreshState::failed(u"Project path unavailable"_s));
    QVERIFY(rig.actions->operations().isEmpty());
    QVERIFY(rig.analytics.events.isEmpty());
    QCOMPARE(rig.telemetry->messages.size(), 1);
    QCOMPARE(rig.telemetry->messages.first().operation, TelemetryOperation::ServerRestart);
    QCOMPARE(rig.telemetry->messages.first().properties.value(u"failure_category"_s), u"missing_project_path"_s);
}

void TestServerActions::refusalBeforeStoppingScansNothing_data()
{
    QTest::addColumn<LaunchEnvironment::Variables>("variables");
    QTest::addColumn<QString>("text");

    const qsizetype longest = ChildProcess::stringLimit();
    QTest::newRow("a variable past the kernel's limit")
        << LaunchEnvironment::Variables{{u"BIG"_s, QString(longest, u'a')}}
        << u"Too long to run \u2014 a variable or argument is over the system's limit"_s;
    LaunchEnvironment::Variables many;
    // The loop makes floor(totalLimit / (longest / 2)) + 1 values of half the string limit each.
    // For example, with a total of 10 and a limit of 4, i runs from 0 to 5, giving six 2-character
    // values, 12 characters in all. No value trips the per-string limit, but together they pass
    // the total limit.
    for (qsizetype i = 0; i <= ChildProcess::totalLimit() / (longest / 2); ++i)
        many.insert(u"PART_%1"_s.arg(i), QString(longest / 2, u'a'));
    QTest::newRow("all of them past the kernel's limit")
        << many << u"Too large to run \u2014 the command and its variables are over the system's limit"_s;
}

// A restart that the real action service refuses while preparing has stopped nothing: the header shows the refusal,
// and the list is not read again.
void TestServerActions::refusalBeforeStoppingScansNothing()
{
    QFETCH(LaunchEnvironment::Variables, variables);
    QFETCH(QString, text);

    QTemporaryDir project;
    QVERIFY(project.isValid());
    StoreRig rig(m_logs.path());
    ServerStore::Services services = rig.services();
    LaunchSetup setup;
    // A real ProcessActionService over /bin/sh, so the limits are checked by the real launch
    // preparation.
    setup.shell = u"/bin/sh"_s;
    setup.logWriter.clear();
    services.actions = std::make_shared<ProcessActionService>(rig.logs, rig.workspace, 200ms, setup);
    rig.store = std::make_unique<ServerStore>(services);
    // Never signalled: far above any process id the kernel hands out.
    LocalServer target = server(0x7ffffff0, 5173, project.path(), u"node server.js"_s);
    target.launchEnvironment = variables;
    rig.detector->servers = {target};
    rig.refresh();
    QSignalSpy header(rig.store.get(), &ServerStore::refreshStateChanged);
    QVERIFY(header.isValid());
    // The log files present before the restart; a refusal during preparation must create none.
    const QStringList logsBefore = QDir(rig.logs->rootDirectory()).entryList(QDir::Files);

    awaitTask(rig.store->restartServer(target));
    QCOMPARE(rig.store->refreshState(), RefreshState::failed(text));
    // A single header change (the failure) and no further scan show that nothing was stopped.
    QCOMPARE(header.count(), 1);
    QCOMPARE(rig.detector->scanCount(), 1);
    QVERIFY(rig.store->pendingServerActions().isEmpty());
    QVERIFY(rig.store->activeRestartServerIDs().isEmpty());
    QVERIFY(rig.store->logSessionsByProjectPath().isEmpty());
    QCOMPARE(QDir(rig.logs->rootDirectory()).entryList(QDir::Files), logsBefore);
}

void TestServerActions::failedActionDoesNotReleaseRefreshWaiters()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithServer(rig);
    rig.detector->hold = true;
    // The running scan is held, and the URL open fails, so the failure lands in the middle of the
    // scan.
    rig.workspace->answer = false;

    auto running = store.refresh();
    const int scan = rig.detector->scanCount();
    // A failed action rewrites the refresh state while the scan runs...
    store.openServerURL(listedServer());
    QCOMPARE(store.refreshState(), RefreshState::failed(u"Could not open URL"_s));
    // ...yet a refresh asked for now neither scans again nor returns before the running scan ends.
    auto waiting = store.refresh();
    QCOMPARE(rig.detector->scanCount(), scan);
    QVERIFY(!waiting.isReady());

    const QList<LocalServer> found{listedServer(), server(7, 8080)};
    // Answering the one running scan completes both refreshes, and the new list replaces the
    // failure with idle.
    rig.detector->finish(scan, found);
    awaitTask(std::move(waiting));
    QVERIFY(running.isReady());
    QCOMPARE(rig.detector->scanCount(), scan);
    QCOMPARE(store.servers(), found);
    QCOMPARE(store.refreshState(), RefreshState::idle());
}

PORTHIVE_TEST_MAIN(TestServerActions)
#include "tst_serveractions.moc"
