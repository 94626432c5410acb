/*
 * Exercises ServerStore's handling of remembered projects: starting one, forgetting and revealing
 * it, and keeping each project's log session and one-line log preview current. A start first scans
 * for running servers and launches only if the project is not listed. After a launch it alternates
 * settle waits (750 ms, then 3000 ms) with rescans until the project shows up. Each test builds
 * its own StoreRig of fakes over the shared temporary log root. The fakes' hold, finish and
 * release switches, awaitTask and the QTRY macros fix the order in which scans, launches and waits
 * complete. Results are read back through the store's accessors, the recorded analytics events and
 * the telemetry messages.
 */
#include "control/actionerror.h"
#include "control/processactionservice.h"
#include "control/serverstore.h"
#include "support/storerig.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace StoreValues;

namespace {

using Delays = QList<std::chrono::milliseconds>;

// Project path that every per-project map in these tests (errors, pending actions, sessions,
// previews) is keyed by.
const QString web = u"/work/web"_s;

// The project these tests act on, remembered at `web` with a "pnpm dev" command and a Vite
// runtime. Its runtime kind must match the one in `requested()` and the "vite" telemetry value
// checked in `reveal`.
RememberedProject webProject()
{
    return project(web, baseTime, u"pnpm dev"_s, RuntimeKind::Vite);
}

// Expected analytics event for a project action. The runtime is fixed to Vite so that it compares
// equal to what the store records for `webProject()`.
AnalyticsEvent requested(ProjectAnalyticsAction action)
{
    return AnalyticsEvent::projectActionRequested(action, RuntimeKind::Vite);
}

bool appendToFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Succeeds only if the file opens for appending and every byte is written; a short write
    // counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

} // namespace

// Each slot builds its own StoreRig, so the tests share nothing but the log root in `m_logs`.
class TestProjectActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startScansFirstThenLaunches();
    void startFindsItRunning();
    void startRefreshesAfterFailedWaits();
    void startSeesOnlyAScanBegunAfterIt_data();
    void startSeesOnlyAScanBegunAfterIt();
    void startTwiceLaunchesOnce();
    void startLaunchFails();
    void startOtherFailures_data();
    void startOtherFailures();

    void forgetWaitsForTheStart();
    void forgetWithoutSessionDeletesNoFile();
    void reveal_data();
    void reveal();

    void outdatedPreviewIsDropped();
    void unreadableLogPreview();
    void namedPipeAtTheLogHoldsUpNoStart();
    void previewFollowsTheLog();

private:
    // A store that remembers `webProject()` and another project.
    ServerStore& storeWithProjects(StoreRig& rig)
    {
        // The key is written before `makeStore()` because the store reads its remembered projects
        // when it is made.
        rig.defaults->setValue(RememberedProjectStorage::key,
                               RememberedProjectStorage::encode({webProject(), project(u"/work/api"_s)}));
        return rig.makeStore();
    }

    // One temporary directory for the whole test object, handed to every rig as the root for its
    // log files.
    QTemporaryDir m_logs;
};

void TestProjectActions::startScansFirstThenLaunches()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    // An earlier failure's text goes when the project is started again.
    rig.actions->revealAnswer = false;
    store.revealRememberedProject(webProject());
    QVERIFY(store.projectErrors().contains(web));
    rig.actions->revealAnswer = true;
    rig.analytics.events.clear();
    const ServerLogSession session = rig.sessionWithLog(web, "VITE ready in 300 ms\n");
    rig.actions->launchHandler = [session](const QString&) {
        return LaunchOutcome::launched(session);
    };
    // Held scans stay unanswered until `finish(n, ...)` answers the n-th one, which lets the state
    // between scan, launch and wait be checked.
    rig.detector->hold = true;

    auto start = store.startRememberedProject(webProject());
    // The Starting mark and the active path are set at once, before the first scan has answered.
    QCOMPARE(store.pendingProjectActions(), (PendingProjectActions{{web, ProjectActionFeedback::Starting}}));
    QCOMPARE(store.activeProjectActionPaths(), QSet<QString>{web});
    QVERIFY(store.projectErrors().isEmpty());
    QCOMPARE(rig.analytics.events, QList<AnalyticsEvent>{requested(ProjectAnalyticsAction::Start)});
    // Nothing is launched before a scan has shown that the project does not run.
    QCOMPARE(rig.detector->scanCount(), 1);
    QCOMPARE(rig.actions->count(u"startProject"_s), 0);

    // An empty answer to scan 1 means the project is not running, so it is launched once, the
    // store waits 750 ms and begins scan 2.
    rig.detector->finish(1, {});
    QTRY_COMPARE(rig.detector->scanCount(), 2);
    QCOMPARE(rig.actions->count(u"startProject"_s), 1);
    QCOMPARE(rig.sleeper->requests, Delays{750ms});
    QVERIFY(store.pendingProjectActions().isEmpty());
    QVERIFY(store.activeProjectActionPaths().isEmpty());
    // The launched session is recorded, and its preview is the log's last line without the
    // newline.
    QCOMPARE(store.logSessionsByProjectPath(), (LogSessionsByProjectPath{{web, session}}));
    QCOMPARE(store.logPreviewsByProjectPath(), (ProjectTexts{{web, u"VITE ready in 300 ms"_s}}));

    // Scan 2 still does not list the project, so the next wait is longer (3000 ms) before scan 3.
    rig.detector->finish(2, {});
    QTRY_COMPARE(rig.detector->scanCount(), 3);
    QCOMPARE(rig.sleeper->requests, (Delays{750ms, 3000ms}));
    // Scan 3 lists a server in `web`, which ends the start without a second launch.
    rig.detector->finish(3, {server(9, 5173, web)});
    awaitTask(std::move(start));
    QCOMPARE(rig.actions->count(u"startProject"_s), 1);
    // Once `web` is listed as running, the saved projects hold only the other remembered project.
    QVERIFY(store.savedProjects().size() == 1 && store.savedProjects().first().projectPath == u"/work/api"_s);
}

void TestProjectActions::startFindsItRunning()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    // The first scan already finds the project running, so the start makes no launch and no wait.
    rig.detector->servers = {server(9, 5173, web)};

    awaitTask(store.startRememberedProject(webProject()));
    QVERIFY(rig.actions->operations().isEmpty());
    QVERIFY(rig.sleeper->requests.isEmpty());
    QCOMPARE(rig.detector->scanCount(), 1);
    QVERIFY(store.pendingProjectActions().isEmpty());
    QVERIFY(store.activeProjectActionPaths().isEmpty());
    QVERIFY(store.projectErrors().isEmpty());
}

void TestProjectActions::startRefreshesAfterFailedWaits()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    // Both waits fail, yet a scan still follows each one and nothing is launched again.
    rig.sleeper->failures = 2;

    awaitTask(store.startRememberedProject(webProject()));
    QCOMPARE(rig.actions->count(u"startProject"_s), 1);
    QCOMPARE(rig.sleeper->requests, (Delays{750ms, 3000ms}));
    // The scan before the launch, then one after each wait all the same.
    QCOMPARE(rig.detector->scanCount(), 3);
}

void TestProjectActions::startSeesOnlyAScanBegunAfterIt_data()
{
    QTest::addColumn<bool>("newerAnswersFirst");
    QTest::newRow("the newer scan answers first") << true;
    QTest::newRow("the older scan answers first") << false;
}

void TestProjectActions::startSeesOnlyAScanBegunAfterIt()
{
    QFETCH(bool, newerAnswersFirst);
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    rig.detector->hold = true;

    // A poll's scan began before the project came up by itself...
    auto poll = store.refresh();
    QCOMPARE(rig.detector->scanCount(), 1);
    // ...so the start must not trust it: it scans anew at once.
    auto start = store.startRememberedProject(webProject());
    QCOMPARE(rig.detector->scanCount(), 2);

    const QList<LocalServer> now{server(9, 5173, web)};
    // With `newerAnswersFirst`, scan 2 (the start's) answers first with the running server;
    // otherwise scan 1 (the poll's) answers first with an empty list.
    rig.detector->finish(newerAnswersFirst ? 2 : 1, newerAnswersFirst ? now : QList<LocalServer>{});
    // One scan still waiting shows that the first answer was taken before the second scan is
    // released.
    QTRY_COMPARE(rig.detector->waitingCount(), 1);
    rig.detector->finish(newerAnswersFirst ? 1 : 2, newerAnswersFirst ? QList<LocalServer>{} : now);
    awaitTask(std::move(start));
    awaitTask(std::move(poll));

    QVERIFY(rig.actions->operations().isEmpty());
    // The older list never replaces the newer one.
    QCOMPARE(store.servers(), now);
    QCOMPARE(store.refreshState(), RefreshState::idle());
    QVERIFY(store.pendingProjectActions().isEmpty());
    // One completed-refresh event when the newer answer came first, so the older one is dropped;
    // two when both answers arrive in order.
    QCOMPARE(rig.eventsNamed(u"porthive_server_refresh_completed"_s).size(), newerAnswersFirst ? 1 : 2);
}

void TestProjectActions::startTwiceLaunchesOnce()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    // The first start's launch stays pending, so the second start arrives while the first is still
    // running.
    rig.actions->holdLaunches = true;

    auto first = store.startRememberedProject(webProject());
    QTRY_COMPARE(rig.actions->waitingLaunches(), 1);
    auto second = store.startRememberedProject(webProject());
    // The duplicate start is finished at once: it makes no scan and records no analytics event of
    // its own.
    QVERIFY(second.isReady());
    QCOMPARE(rig.detector->scanCount(), 1);
    QCOMPARE(rig.eventsNamed(u"porthive_project_action_requested"_s),
             QList<AnalyticsEvent>{requested(ProjectAnalyticsAction::Start)});

    rig.actions->releaseLaunches();
    awaitTask(std::move(first));
    QCOMPARE(rig.actions->count(u"startProject"_s), 1);
}

void TestProjectActions::startLaunchFails()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    // The log ends with CRLF line endings and a blank line, which the preview must skip.
    const ServerLogSession session = rig.sessionWithLog(web, "> vite\r\nError: Cannot find module 'vite'\r\n\r\n");
    rig.actions->launchHandler = [session](const QString&) {
        // The launch ends straight away with exit code 1 and a session whose log holds the failing
        // output.
        return FakeProcessActions::endedAtOnce(
            ActionError::launchFailed(1, u"Error: Cannot find module 'vite'"_s, session));
    };

    awaitTask(store.startRememberedProject(webProject()));
    // The error row gets a generic text with the exit code, while the preview below shows the
    // log's last non-empty line: "Error: Cannot find module 'vite'".
    QCOMPARE(store.projectErrors(), (ProjectTexts{{web, u"Launch failed (1) \u2014 open logs for details"_s}}));
    QCOMPARE(store.logSessionsByProjectPath(), (LogSessionsByProjectPath{{web, session}}));
    QCOMPARE(store.logPreviewsByProjectPath(), (ProjectTexts{{web, u"Error: Cannot find module 'vite'"_s}}));
    QVERIFY(store.pendingProjectActions().isEmpty());
    QVERIFY(store.activeProjectActionPaths().isEmpty());
    // A failed launch has no settle wait and no rescan, so only the start's first scan is counted.
    QVERIFY(rig.sleeper->requests.isEmpty());
    QCOMPARE(rig.detector->scanCount(), 1);
    QCOMPARE(rig.telemetry->messages.size(), 1);
    QCOMPARE(rig.telemetry->messages.first().operation, TelemetryOperation::ProjectStart);
    QCOMPARE(rig.telemetry->messages.first().properties,
             (TelemetryProperties{{u"failure_category"_s, u"launch_failed"_s}, {u"exit_code"_s, u"1"_s}}));
    // The header is not the place for a project's failure.
    QCOMPARE(store.refreshState(), RefreshState::idle());
}

void TestProjectActions::startOtherFailures_data()
{
    QTest::addColumn<bool>("missingCommand");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("category");
    QTest::newRow("no launch command") << true << u"Launch command unavailable"_s << u"missing_launch_command"_s;
    QTest::newRow("no private log") << false << u"Could not create a private Porthive log"_s << u"log_unavailable"_s;
}

void TestProjectActions::startOtherFailures()
{
    QFETCH(bool, missingCommand);
    QFETCH(QString, text);
    QFETCH(QString, category);
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    rig.actions->launchHandler = [missingCommand](const QString&) {
        // Stage::None with no session: nothing is recorded for the project's log, and only the
        // error text and a telemetry category show the failure.
        return LaunchOutcome::failed(LaunchOutcome::Stage::None, missingCommand ? ActionError::missingLaunchCommand()
                                                                                : ActionError::logUnavailable());
    };

    awaitTask(store.startRememberedProject(webProject()));
    QCOMPARE(store.projectErrors(), (ProjectTexts{{web, text}}));
    QVERIFY(store.logSessionsByProjectPath().isEmpty());
    QVERIFY(store.logPreviewsByProjectPath().isEmpty());
    QVERIFY(store.pendingProjectActions().isEmpty());
    QCOMPARE(rig.telemetry->messages.size(), 1);
    QCOMPARE(rig.telemetry->messages.first().properties.value(u"failure_category"_s), category);

    // A later scan that finds the project running clears the text.
    rig.detector->servers = {server(9, 5173, web)};
    // `rig.refresh()` scans once more; the project is now listed as running.
    rig.refresh();
    QVERIFY(store.projectErrors().isEmpty());
}

void TestProjectActions::forgetWaitsForTheStart()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    const ServerLogSession session = rig.sessionWithLog(web, "ready\n");
    rig.actions->launchHandler = [session](const QString&) {
        return LaunchOutcome::launched(session);
    };
    // The start's launch is held so that the forget arrives while the project is still starting.
    rig.actions->holdLaunches = true;

    auto start = store.startRememberedProject(webProject());
    QTRY_COMPARE(rig.actions->waitingLaunches(), 1);
    store.forgetRememberedProject(webProject());
    // The forget is refused with an error text: both projects stay remembered and no Remove event
    // is recorded.
    QCOMPARE(store.projectErrors(), (ProjectTexts{{web, u"Wait for Start to finish"_s}}));
    QCOMPARE(store.rememberedProjects().size(), 2);
    QVERIFY(!rig.analytics.events.contains(requested(ProjectAnalyticsAction::Remove)));

    rig.actions->releaseLaunches();
    awaitTask(std::move(start));
    // The session's log file exists after the start, so its deletion by the second forget can be
    // seen.
    QVERIFY(QFile::exists(session.fileURL.toLocalFile()));
    QVERIFY(store.logPreviewsByProjectPath().contains(web));

    // With the start finished, the forget goes through: the event, the list, the error, the
    // session and the preview all change at once.
    store.forgetRememberedProject(webProject());
    QCOMPARE(rig.analytics.events.last(), requested(ProjectAnalyticsAction::Remove));
    QCOMPARE(store.rememberedProjects(), QList<RememberedProject>{project(u"/work/api"_s)});
    QVERIFY(store.projectErrors().isEmpty());
    QVERIFY(store.logSessionsByProjectPath().isEmpty());
    QVERIFY(store.logPreviewsByProjectPath().isEmpty());
    // The log file and the stored project list are removed or rewritten later than the in-memory
    // state, hence the QTRY polling.
    QTRY_VERIFY(!QFile::exists(session.fileURL.toLocalFile()));
    QTRY_COMPARE(storedProjects(rig.defaults->value(RememberedProjectStorage::key).toByteArray()),
                 std::optional<QList<RememberedProject>>(QList<RememberedProject>{project(u"/work/api"_s)}));
}

void TestProjectActions::forgetWithoutSessionDeletesNoFile()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    const ServerLogSession other = rig.sessionWithLog(u"/work/api"_s, "api ready\n");
    // Only `/work/api` has a session; forgetting `web` must leave that session and its file alone.
    awaitTask(store.logSessions().record(other));

    // Called with `false` as the second argument, the forget records no analytics event at all.
    store.forgetRememberedProject(webProject(), false);
    QCOMPARE(store.rememberedProjects(), QList<RememberedProject>{project(u"/work/api"_s)});
    QVERIFY(rig.analytics.events.isEmpty());
    QTRY_COMPARE(rig.defaults->writesOf(RememberedProjectStorage::key).size(), 2);
    QVERIFY(QFile::exists(other.fileURL.toLocalFile()));
    QCOMPARE(store.logSessionsByProjectPath(), (LogSessionsByProjectPath{{u"/work/api"_s, other}}));
}

void TestProjectActions::reveal_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown") << true;
    QTest::newRow("nothing could show it") << false;
}

void TestProjectActions::reveal()
{
    QFETCH(bool, shown);
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    // `revealAnswer` decides whether the fake reports that the path was shown.
    rig.actions->revealAnswer = shown;

    store.revealRememberedProject(webProject());
    // The reveal makes exactly one call, revealPath, aimed at the project's folder.
    QCOMPARE(rig.actions->calls().size(), 1);
    QCOMPARE(rig.actions->calls().first().operation, u"revealPath"_s);
    QCOMPARE(rig.actions->calls().first().target, web);
    QCOMPARE(rig.analytics.events, QList<AnalyticsEvent>{requested(ProjectAnalyticsAction::RevealProject)});
    if (shown) {
        QVERIFY(store.projectErrors().isEmpty());
        QVERIFY(rig.telemetry->messages.isEmpty());
        return;
    }
    // When nothing could show the path, the project row carries the error, and telemetry tags it
    // with the runtime kind only.
    QCOMPARE(store.projectErrors(), (ProjectTexts{{web, u"Project path unavailable"_s}}));
    QCOMPARE(rig.telemetry->messages.size(), 1);
    QCOMPARE(rig.telemetry->messages.first().operation, TelemetryOperation::ProjectReveal);
    QCOMPARE(rig.telemetry->messages.first().properties, (TelemetryProperties{{u"runtime_kind"_s, u"vite"_s}}));
}

void TestProjectActions::outdatedPreviewIsDropped()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    const ServerLogSession first = rig.sessionWithLog(web, "first launch\n");
    const ServerLogSession second = rig.sessionWithLog(web, "second launch\n");
    // Counts changes to the preview map, so that a shown-then-replaced preview would show up as
    // two emissions.
    QSignalSpy previews(&store, &ServerStore::logPreviewsByProjectPathChanged);
    QVERIFY(previews.isValid());

    // The first read's result comes back through the event loop, so only after the newer launch is recorded.
    auto readFirst = store.logSessions().record(first);
    auto readSecond = store.logSessions().record(second);
    awaitTask(std::move(readFirst));
    awaitTask(std::move(readSecond));

    // The first read's result came too late to be shown.
    QCOMPARE(store.logSessionsByProjectPath(), (LogSessionsByProjectPath{{web, second}}));
    QCOMPARE(store.logPreviewsByProjectPath(), (ProjectTexts{{web, u"second launch"_s}}));
    // A single emission means the first read's result was dropped rather than shown and then
    // overwritten.
    QCOMPARE(previews.count(), 1);
}

void TestProjectActions::unreadableLogPreview()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    awaitTask(store.logSessions().record(FakeProcessActions::sessionFor(web)));
    // A session whose log yields nothing readable still gets a preview: the fixed text "Log
    // unavailable".
    QCOMPARE(store.logPreviewsByProjectPath(), (ProjectTexts{{web, u"Log unavailable"_s}}));
}

// A named pipe put where a project's log was: its preview fails at once, and a start while it is read still
// launches, through the real action service.
void TestProjectActions::namedPipeAtTheLogHoldsUpNoStart()
{
    QTemporaryDir projects;
    QVERIFY(projects.isValid());
    const QString first = projects.filePath(u"first"_s);
    const QString second = projects.filePath(u"second"_s);
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    StoreRig rig(m_logs.path());
    rig.defaults->setValue(RememberedProjectStorage::key,
                           RememberedProjectStorage::encode({project(first, baseTime, u"echo first ran"_s),
                                                             project(second, baseTime, u"echo second ran"_s)}));
    ServerStore::Services services = rig.services();
    // A real ProcessActionService runs the echo commands through /bin/sh, and the log writer is
    // cleared from the setup.
    LaunchSetup setup;
    setup.shell = u"/bin/sh"_s;
    setup.logWriter.clear();
    services.actions = std::make_shared<ProcessActionService>(rig.logs, rig.workspace, 200ms, setup);
    ServerStore store(std::move(services));
    QCOMPARE(store.rememberedProjects().size(), 2);
    const RememberedProject firstProject = store.rememberedProjects().at(0);
    const RememberedProject secondProject = store.rememberedProjects().at(1);

    // The first project runs "echo first ran" for real, and its preview is that output line.
    awaitTask(store.startRememberedProject(firstProject), 30s);
    QCOMPARE(store.logPreviewsByProjectPath().value(first), u"first ran"_s);
    const QByteArray log = QFile::encodeName(store.logSessionsByProjectPath().value(first).fileURL.toLocalFile());
    // The log file is replaced by a FIFO of the same name. Opening a FIFO for reading normally
    // blocks until a writer appears.
    QCOMPARE(::unlink(log.constData()), 0);
    QCOMPARE(::mkfifo(log.constData(), 0600), 0);

    // The row's hover reads the preview; the start comes while that read runs.
    QCoro::Task<> preview = store.refreshLogPreview(first);
    // The second start runs while the preview read of the FIFO is still in progress, and must
    // finish without error.
    awaitTask(store.startRememberedProject(secondProject), 30s);
    QVERIFY(store.projectErrors().isEmpty());
    QCOMPARE(store.logPreviewsByProjectPath().value(second), u"second ran"_s);
    // The pending FIFO read does not hang: it ends with the fixed unreadable text as the preview.
    awaitTask(std::move(preview), 10s);
    QCOMPARE(store.logPreviewsByProjectPath().value(first), u"Log unavailable"_s);
}

void TestProjectActions::previewFollowsTheLog()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = storeWithProjects(rig);
    // An empty log: the preview falls back to "No output yet".
    const ServerLogSession session = rig.sessionWithLog(web, {});
    awaitTask(store.logSessions().record(session));
    QCOMPARE(store.logPreviewsByProjectPath().value(web), u"No output yet"_s);

    // After two lines are appended, a refresh shows the last non-empty one: "ready in 300 ms".
    QVERIFY(appendToFile(session.fileURL.toLocalFile(), "booting\nready in 300 ms\n"));
    awaitTask(store.refreshLogPreview(web));
    QCOMPARE(store.logPreviewsByProjectPath().value(web), u"ready in 300 ms"_s);

    // A folder without a session has nothing to read.
    awaitTask(store.refreshLogPreview(u"/work/api"_s));
    // The path without a session adds no entry, so only `web` has a preview.
    QCOMPARE(store.logPreviewsByProjectPath().size(), 1);
}

PORTHIVE_TEST_MAIN(TestProjectActions)
#include "tst_projectactions.moc"
