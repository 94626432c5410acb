/*
 * Qt Test cases for the server store, run through a StoreRig whose fake detector, sleeper, clock,
 * defaults and telemetry let each test hold a scan or a sleep open and release it at a chosen
 * moment. The refresh cases check that overlapping refreshes share one scan, which signals fire,
 * and how failures set a Failed or Stale state and throttle telemetry reports by signature. The
 * polling cases check that each interval is requested only after a refresh ends, and that stopping
 * polling or destroying the store ends the loop. The remembered-project cases cover merging a scan
 * into the stored list, an order that holds under three locales, JSON persistence, setting
 * unreadable data aside, and the order in which saves land.
 */
#include "control/filenameorder.h"
#include "control/serverlogservice.h"
#include "control/serverstore.h"
#include "discovery/commandrunner.h"
#include "platform/storage/userdefaults.h"
#include "support/awaittask.h"
#include "support/storerig.h"
#include "support/testhome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using ServerList = QList<LocalServer>;
using ProjectList = QList<RememberedProject>;
// Registers the types used as QTest data columns, because addColumn and QFETCH need them known to
// the meta-type system.
Q_DECLARE_METATYPE(ActionMarks::Entries)
Q_DECLARE_METATYPE(RefreshState::Kind)

using namespace StoreValues;

namespace {

// Reduces projects to their paths in list order, so a failed comparison first shows which folders
// differ or are out of place before whole entries are compared.
QStringList pathsOf(const ProjectList& projects)
{
    QStringList paths;
    for (const RememberedProject& p : projects)
        paths.append(p.projectPath);
    return paths;
}

// Chooses how the fake detector's scan ends in failedOrStale: a CommandRunnerError timeout, a
// std::runtime_error, or a plain int that is no exception at all.
enum class Thrown
{
    CommandTimeout,
    StandardException,
    Foreign
};

} // namespace

// Each private slot is a Qt Test function; each _data slot supplies the rows for the slot of the
// same name without the suffix.
class TestServerStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoRefreshesRunOneScan();
    void refreshAfterAScanScansAgain();
    void waitingRefreshEndsWhenTheStoreGoes();
    void detectorGoesWithTheStoreMidScan();
    void equalListNotifiesNobody();
    void failedOrStale_data();
    void failedOrStale();
    void failureReportsAreThrottled();
    void runningCountAndSavedProjects();
    void pruning_data();
    void pruning();

    void pollingWaitsAfterEachRefresh();
    void pollingStartsOnceAndStops();
    void pollingHoldsTheStoreWeakly();
    void pollingGoesOnAfterAFailedSleep();

    void merge_data();
    void merge();
    void order_data();
    void order();
    void listIsSavedAsJsonAfterEveryRefresh();
    void loadKeepsTheStoredOrder();
    void unreadableList_data();
    void unreadableList();
    void badEntriesAreSetAsideAlone_data();
    void badEntriesAreSetAsideAlone();
    void savesAreWrittenInOrder();
    void destroyedStoreWritesTheLatestList();
    void savesReachTheSettingsFile();

private:
    // Each StoreRig is given this temporary directory's path, and the settings-file tests create
    // their JSON files under it; QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir m_logs;
};

// ---- Refresh cycle ----

void TestServerStore::twoRefreshesRunOneScan()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    // With hold set, the fake detector leaves a scan open until finish() is called, so both
    // refreshes below start while scan 1 is still running.
    rig.detector->hold = true;
    QSignalSpy serversChanged(&store, &ServerStore::serversChanged);
    QVERIFY(serversChanged.isValid());

    // The second refresh joins the running scan instead of starting its own: the scan count stays
    // 1 and the second task is not ready.
    auto first = store.refresh();
    auto second = store.refresh();
    QCOMPARE(rig.detector->scanCount(), 1);
    QCOMPARE(store.refreshState(), RefreshState::refreshing());
    QVERIFY(!second.isReady());

    const ServerList found{server(100, 3000, u"/work/a"_s)};
    // Finishing scan 1 resolves both tasks. The list changes once and one completed event is
    // recorded, not one per refresh.
    rig.detector->finish(1, found);
    awaitTask(std::move(second));
    QVERIFY(first.isReady());
    QCOMPARE(rig.detector->scanCount(), 1);
    QCOMPARE(store.servers(), found);
    QCOMPARE(store.refreshState(), RefreshState::idle());
    QCOMPARE(serversChanged.count(), 1);
    QCOMPARE(rig.eventsNamed(u"porthive_server_refresh_completed"_s).size(), 1);
}

void TestServerStore::refreshAfterAScanScansAgain()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    // The two refreshes do not overlap, so each starts its own scan; a refresh joins only a scan
    // that is still in flight.
    rig.refresh();
    rig.refresh();
    QCOMPARE(rig.detector->scanCount(), 2);
    QCOMPARE(store.refreshState(), RefreshState::idle());
}

// A refresh that waits for a running scan is woken by its end, not by a timer; a store that goes first wakes it too.
void TestServerStore::waitingRefreshEndsWhenTheStoreGoes()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    rig.detector->hold = true;
    auto running = store.refresh();
    auto waiting = store.refresh();
    // Queued events run here, so the waiting task cannot be finished by a queued call; only the
    // scan's end or the store's end may finish it.
    QCoreApplication::processEvents();
    QVERIFY(!waiting.isReady());

    // Destroying the store while scan 1 is still held must resolve the waiting task, or awaitTask
    // below would not return.
    rig.store.reset();
    awaitTask(std::move(waiting));
    // The held scan is finished only after the store is gone, its task still resolves, and no
    // second scan was started.
    rig.detector->finish(1, {});
    awaitTask(std::move(running));
    QCOMPARE(rig.detector->scanCount(), 1);
}

// The detector goes with the store, also in the middle of a scan: its worker must not outlive the application,
// whose static data it reads, when the application ends during a scan.
void TestServerStore::detectorGoesWithTheStoreMidScan()
{
    StoreRig rig(m_logs.path());
    rig.makeStore();
    rig.detector->hold = true;
    // The weak pointer observes the detector without keeping it alive. Once the rig drops its own
    // pointer, the detector expiring right after the store's reset shows that the store and its
    // running scan held the last references.
    const std::weak_ptr<FakeDetector> detector = rig.detector;
    rig.detector.reset();
    auto running = rig.store->refresh();
    QCoreApplication::processEvents();
    QVERIFY(!running.isReady());

    rig.store.reset();
    QVERIFY(detector.expired());
}

void TestServerStore::equalListNotifiesNobody()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    rig.detector->servers = {server(100, 3000, u"/work/a"_s), server(200, 4000)};
    rig.refresh();

    // The spies are attached only after the first refresh, so they count only what the second,
    // identical scan causes.
    QSignalSpy servers(&store, &ServerStore::serversChanged);
    QSignalSpy remembered(&store, &ServerStore::rememberedProjectsChanged);
    QSignalSpy saved(&store, &ServerStore::savedProjectsChanged);
    QSignalSpy count(&store, &ServerStore::runningServerCountChanged);
    QSignalSpy marks(&store, &ServerStore::pendingServerActionsChanged);
    QSignalSpy projectMarks(&store, &ServerStore::pendingProjectActionsChanged);
    QSignalSpy errors(&store, &ServerStore::projectErrorsChanged);
    QSignalSpy state(&store, &ServerStore::refreshStateChanged);
    QVERIFY(servers.isValid() && remembered.isValid() && state.isValid());

    rig.refresh();
    QCOMPARE(servers.count(), 0);
    QCOMPARE(remembered.count(), 0);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(count.count(), 0);
    QCOMPARE(marks.count(), 0);
    QCOMPARE(projectMarks.count(), 0);
    QCOMPARE(errors.count(), 0);
    // Refreshing, then idle again: the state itself did change twice.
    QCOMPARE(state.count(), 2);
    QCOMPARE(store.refreshState(), RefreshState::idle());
    // A completed event is still recorded for each refresh, 2 in all, although nothing else
    // changed.
    QCOMPARE(rig.eventsNamed(u"porthive_server_refresh_completed"_s).size(), 2);
}

void TestServerStore::failedOrStale_data()
{
    // Each row gives the earlier list, the kind of throw, the state and message expected, and the
    // analytics category.
    QTest::addColumn<bool>("serversListed");
    QTest::addColumn<Thrown>("thrown");
    QTest::addColumn<RefreshState::Kind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<RefreshFailureCategory>("category");
    // The report throttle's key: the error's own type name, then the redacted description.
    QTest::addColumn<QString>("signature");

    const QString timedOut = u"/bin/ps timed out"_s;
    // With nothing listed before, a failure leaves the state Failed. With servers from an earlier
    // scan the state is Stale, and the earlier list is kept.
    QTest::newRow("nothing listed") << false << Thrown::CommandTimeout << RefreshState::Kind::Failed << timedOut
                                    << RefreshFailureCategory::Timeout << u"CommandRunnerError:/bin/ps timed out"_s;
    QTest::newRow("servers listed") << true << Thrown::CommandTimeout << RefreshState::Kind::Stale << timedOut
                                    << RefreshFailureCategory::Timeout << u"CommandRunnerError:/bin/ps timed out"_s;
    // A std::runtime_error is reported under the type name UnexpectedError with its text, and for
    // this text the row expects the PermissionDenied category.
    QTest::newRow("standard exception") << false << Thrown::StandardException << RefreshState::Kind::Failed
                                        << u"permission denied reading sockets"_s
                                        << RefreshFailureCategory::PermissionDenied
                                        << u"UnexpectedError:permission denied reading sockets"_s;
    // A thrown value that is not an exception gives the message "Unknown error" and the Unknown
    // category.
    QTest::newRow("foreign throw") << true << Thrown::Foreign << RefreshState::Kind::Stale << u"Unknown error"_s
                                   << RefreshFailureCategory::Unknown << u"UnexpectedError:Unknown error"_s;
}

void TestServerStore::failedOrStale()
{
    QFETCH(bool, serversListed);
    QFETCH(Thrown, thrown);
    QFETCH(RefreshState::Kind, kind);
    QFETCH(QString, message);
    QFETCH(RefreshFailureCategory, category);
    QFETCH(QString, signature);

    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    const ServerList listed{server(100, 3000, u"/work/a"_s)};
    // An earlier successful scan fills the list, so the later failure can be judged stale instead
    // of failed.
    if (serversListed) {
        rig.detector->servers = listed;
        rig.refresh();
    }

    rig.detector->hold = true;
    auto refresh = store.refresh();
    // This is the number of the scan just started, which fail() must name: 2 when the earlier
    // refresh ran, 1 otherwise.
    const int scan = rig.detector->scanCount();
    switch (thrown) {
    case Thrown::CommandTimeout:
        rig.detector->fail(scan, CommandRunnerError::timedOut(u"/bin/ps"_s));
        break;
    case Thrown::StandardException:
        rig.detector->fail(scan, std::runtime_error("permission denied reading sockets"));
        break;
    case Thrown::Foreign:
        rig.detector->fail(scan, 42);
        break;
    }
    awaitTask(std::move(refresh));

    QCOMPARE(store.refreshState().kind, kind);
    QCOMPARE(store.refreshState().message, message);
    QCOMPARE(store.servers(), serversListed ? listed : ServerList{});
    // Each failure gives exactly one failed event and one telemetry error. Its properties carry
    // the earlier list, for example "true" and "1" in the rows with a server listed.
    const QList<AnalyticsEvent> failures = rig.eventsNamed(u"porthive_server_refresh_failed"_s);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first(), AnalyticsEvent::serverRefreshFailed(serversListed, category));
    QCOMPARE(rig.telemetry->errors.size(), 1);
    QCOMPARE(rig.telemetry->errors.first().operation, TelemetryOperation::DetectorRefresh);
    QCOMPARE(rig.telemetry->errors.first().properties,
             (TelemetryProperties{{u"had_servers"_s, serversListed ? u"true"_s : u"false"_s},
                                  {u"known_server_count"_s, serversListed ? u"1"_s : u"0"_s}}));
    // The throttle stores one time, under the row's signature alone.
    QCOMPARE(store.refreshFailureTelemetrySentAt().keys(), QStringList{signature});

    // Whatever ended the scan, the next refresh scans again and succeeds.
    rig.detector->hold = false;
    rig.detector->servers = {};
    rig.refresh();
    // The count grows by exactly one: the failed scan left nothing in flight for this refresh to
    // join.
    QCOMPARE(rig.detector->scanCount(), scan + 1);
    QCOMPARE(store.refreshState(), RefreshState::idle());
}

void TestServerStore::failureReportsAreThrottled()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    // Sets the fake's stored error so the next rig.refresh() fails with it, then runs that
    // refresh.
    const auto failWith = [&rig](CommandRunnerError error) {
        rig.detector->error = std::make_exception_ptr(std::move(error));
        rig.refresh();
    };
    const QString psSignature = u"CommandRunnerError:/bin/ps timed out"_s;
    const QDateTime start = rig.clock.now();

    // Every 60 s for just under half an hour: one report.
    for (int i = 0; i < 30; ++i) {
        failWith(CommandRunnerError::timedOut(u"/bin/ps"_s));
        // The clock moves 59.9 s per step, so failure i happens i × 59.9 s after start. The last
        // one, at 29 × 59.9 = 1737.1 s, is still inside 1800 s, so only the failure at start is
        // reported.
        rig.clock.advance(59'900);
    }
    QCOMPARE(rig.telemetry->errors.size(), 1);
    QCOMPARE(rig.telemetry->errors.first().typeName, u"CommandRunnerError"_s);
    QCOMPARE(rig.eventsNamed(u"porthive_server_refresh_failed"_s).size(), 30);
    // The stored time is that of the report that went out; suppressed failures do not move it.
    QCOMPARE(store.refreshFailureTelemetrySentAt().value(psSignature), start);

    // 1800 s after the last report it goes out again, not a millisecond before.
    rig.clock.set(start.addMSecs(1800'000 - 1));
    // At 1799.999 s the report is still held back. At exactly 1800 s it is sent, so a failure
    // counts once 1800 s or more have passed since the last report.
    failWith(CommandRunnerError::timedOut(u"/bin/ps"_s));
    QCOMPARE(rig.telemetry->errors.size(), 1);
    rig.clock.set(start.addSecs(1800));
    failWith(CommandRunnerError::timedOut(u"/bin/ps"_s));
    QCOMPARE(rig.telemetry->errors.size(), 2);

    // Another description is another signature; descriptions that differ only in a redacted path are one.
    failWith(CommandRunnerError::launchFailed(u"could not start /home/ann/bin/lsof"_s));
    QCOMPARE(rig.telemetry->errors.size(), 3);
    // This description differs from the one before only in the home folder of its path, which
    // redaction removes, so it shares that signature: 2 signatures are stored in all.
    failWith(CommandRunnerError::launchFailed(u"could not start /home/bob/bin/lsof"_s));
    QCOMPARE(rig.telemetry->errors.size(), 3);
    QCOMPARE(store.refreshFailureTelemetrySentAt().size(), 2);
}

void TestServerStore::runningCountAndSavedProjects()
{
    StoreRig rig(m_logs.path());
    // Three projects are in the defaults before the store is made, so the store loads them when it
    // is constructed.
    rig.defaults->setValue(
        RememberedProjectStorage::key,
        RememberedProjectStorage::encode({project(u"/work/web"_s), project(u"/work/api"_s), project(u"/work/docs"_s)}));
    ServerStore& store = rig.makeStore();
    QCOMPARE(pathsOf(store.savedProjects()), (QStringList{u"/work/web"_s, u"/work/api"_s, u"/work/docs"_s}));

    QSignalSpy count(&store, &ServerStore::runningServerCountChanged);
    // The second server is an agent browser on 9222; the third has no project path and an empty
    // command.
    rig.detector->servers = {server(1, 3000, u"/work/web"_s),
                             server(2, 9222, std::nullopt, u"agent-browser"_s, RuntimeKind::AgentBrowser),
                             server(3, 4000, std::nullopt, {})};
    rig.refresh();
    // The running count is 2 of the 3 listed servers, and it changed once.
    QCOMPARE(store.runningServerCount(), 2);
    QCOMPARE(count.count(), 1);
    // /work/web now runs, so savedProjects drops it and keeps the other stored projects in their
    // stored order.
    QCOMPARE(pathsOf(store.savedProjects()), (QStringList{u"/work/api"_s, u"/work/docs"_s}));
    const QList<AnalyticsEvent> completed = rig.eventsNamed(u"porthive_server_refresh_completed"_s);
    QCOMPARE(completed.size(), 1);
    // The completed event counts all 3 servers and reports them by runtime: Node 2, AgentBrowser
    // 1.
    QCOMPARE(completed.first(),
             AnalyticsEvent::serverRefreshCompleted(3, 2, {{RuntimeKind::Node, 2}, {RuntimeKind::AgentBrowser, 1}}));
}

void TestServerStore::pruning_data()
{
    // Entries holds three maps in order: server marks keyed by pid:port, project marks keyed by
    // path, and project errors keyed by path.
    QTest::addColumn<ActionMarks::Entries>("marks");
    QTest::addColumn<QSet<QString>>("restarting");
    QTest::addColumn<QSet<QString>>("starting");
    QTest::addColumn<ServerList>("result");
    QTest::addColumn<ActionMarks::Entries>("expected");

    using F = ServerActionFeedback;
    // The listed servers give the keys 10:3000 and 20:4000; only the first has a project path,
    // /work/a.
    const ServerList listed{server(10, 3000, u"/work/a"_s), server(20, 4000)};

    QTest::newRow("pause and resume marks end with any scan")
        << ActionMarks::Entries{{{u"10:3000"_s, F::Pausing}, {u"20:4000"_s, F::Resuming}}, {}, {}} << QSet<QString>{}
        << QSet<QString>{} << listed << ActionMarks::Entries{};
    // 99:5000 is not listed, so its kill mark is dropped; 10:3000 is still listed and keeps its
    // mark.
    QTest::newRow("kill mark stays while the server is listed")
        << ActionMarks::Entries{{{u"10:3000"_s, F::Killing}, {u"99:5000"_s, F::Killing}}, {}, {}} << QSet<QString>{}
        << QSet<QString>{} << listed << ActionMarks::Entries{{{u"10:3000"_s, F::Killing}}, {}, {}};
    // The scan is empty: 10:3000 loses its restart mark, while 20:4000 keeps its mark because it
    // is in the restarting set.
    QTest::newRow("restart mark stays while the restart runs")
        << ActionMarks::Entries{{{u"10:3000"_s, F::Restarting}, {u"20:4000"_s, F::Restarting}}, {}, {}}
        << QSet<QString>{u"20:4000"_s} << QSet<QString>{} << ServerList{}
        << ActionMarks::Entries{{{u"20:4000"_s, F::Restarting}}, {}, {}};
    // /work/a runs in the listed scan, so its start mark ends; /work/b does not run and keeps its
    // mark.
    QTest::newRow("start mark ends once the project runs")
        << ActionMarks::Entries{{},
                                {{u"/work/a"_s, ProjectActionFeedback::Starting},
                                 {u"/work/b"_s, ProjectActionFeedback::Starting}},
                                {}}
        << QSet<QString>{} << QSet<QString>{} << listed
        << ActionMarks::Entries{{}, {{u"/work/b"_s, ProjectActionFeedback::Starting}}, {}};
    QTest::newRow("start mark stays while its start runs")
        << ActionMarks::Entries{{}, {{u"/work/a"_s, ProjectActionFeedback::Starting}}, {}} << QSet<QString>{}
        << QSet<QString>{u"/work/a"_s} << listed
        << ActionMarks::Entries{{}, {{u"/work/a"_s, ProjectActionFeedback::Starting}}, {}};
    // /work/a runs, so its error is cleared; /work/b is not running and keeps its error.
    QTest::newRow("a project that runs again loses its error")
        << ActionMarks::Entries{{}, {}, {{u"/work/a"_s, u"Launch failed (1)"_s}, {u"/work/b"_s, u"x"_s}}}
        << QSet<QString>{} << QSet<QString>{} << listed << ActionMarks::Entries{{}, {}, {{u"/work/b"_s, u"x"_s}}};
}

void TestServerStore::pruning()
{
    QFETCH(ActionMarks::Entries, marks);
    QFETCH(QSet<QString>, restarting);
    QFETCH(QSet<QString>, starting);
    QFETCH(ServerList, result);
    QFETCH(ActionMarks::Entries, expected);
    // pruned is tested directly, with no store.
    QCOMPARE(ActionMarks::pruned(marks, restarting, starting, result), expected);
}

// ---- Polling ----

void TestServerStore::pollingWaitsAfterEachRefresh()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    // Both fakes are held: the first scan waits for finish() and every sleep waits for release().
    rig.detector->hold = true;
    rig.sleeper->hold = true;

    store.startPolling();
    QVERIFY(store.isPolling());
    // startPolling refreshes at once; no sleep is asked for while that scan is held.
    QCOMPARE(rig.detector->scanCount(), 1);
    // The interval counts from the end of the refresh.
    QVERIFY(rig.sleeper->requests.isEmpty());
    rig.detector->finish(1, {});
    // QTRY_COMPARE is used because the sleep is requested after the refresh ends, not within the
    // finish() call.
    QTRY_COMPARE(rig.sleeper->requests, (QList<std::chrono::milliseconds>{60s}));
    QCOMPARE(rig.detector->scanCount(), 1);

    // Releasing the 60 s sleep starts scan 2, and the end of scan 2 requests the next 60 s sleep.
    rig.sleeper->release();
    QTRY_COMPARE(rig.detector->scanCount(), 2);
    rig.detector->finish(2, {});
    QTRY_COMPARE(rig.sleeper->requests, (QList<std::chrono::milliseconds>{60s, 60s}));
    store.stopPolling();
}

void TestServerStore::pollingStartsOnceAndStops()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    rig.sleeper->hold = true;
    QSignalSpy polling(&store, &ServerStore::pollingChanged);

    store.startPolling();
    // A second start while polling does nothing: there is one sleep request, one scan and one
    // pollingChanged.
    store.startPolling();
    QTRY_COMPARE(rig.sleeper->requests.size(), 1);
    QCOMPARE(rig.detector->scanCount(), 1);
    QCOMPARE(polling.count(), 1);

    // Polling stops while the loop sleeps. On release the sleep finishes, but no scan follows, so
    // the count stays 1.
    store.stopPolling();
    QVERIFY(!store.isPolling());
    rig.sleeper->release();
    QTRY_COMPARE(rig.sleeper->finished, 1);
    QCOMPARE(rig.detector->scanCount(), 1);

    // Polling can start again, with one loop.
    store.startPolling();
    // The restart scans at once (scan 2) and sleeps. One release gives scan 3 only, so a single
    // loop runs, not the old one beside the new.
    QTRY_COMPARE(rig.sleeper->requests.size(), 2);
    QCOMPARE(rig.detector->scanCount(), 2);
    rig.sleeper->release();
    QTRY_COMPARE(rig.detector->scanCount(), 3);
    store.stopPolling();
}

void TestServerStore::pollingHoldsTheStoreWeakly()
{
    StoreRig rig(m_logs.path());
    rig.sleeper->hold = true;
    rig.makeStore().startPolling();
    QTRY_COMPARE(rig.sleeper->requests.size(), 1);
    // The loop must not keep the store alive. After the reset and the release the sleep finishes,
    // and no second scan runs.
    rig.store.reset();
    rig.sleeper->release();
    QTRY_COMPARE(rig.sleeper->finished, 1);
    QCOMPARE(rig.detector->scanCount(), 1);
}

void TestServerStore::pollingGoesOnAfterAFailedSleep()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    rig.sleeper->hold = true;
    // failures = 1 makes the first sleep fail. Polling then refreshes again and asks for another
    // 60 s, giving two requests, two scans, and polling still on.
    rig.sleeper->failures = 1;

    store.startPolling();
    QTRY_COMPARE(rig.sleeper->requests, (QList<std::chrono::milliseconds>{60s, 60s}));
    QCOMPARE(rig.detector->scanCount(), 2);
    QVERIFY(store.isPolling());
    store.stopPolling();
}

// ---- Remembered projects ----

void TestServerStore::merge_data()
{
    QTest::addColumn<ProjectList>("stored");
    QTest::addColumn<ServerList>("scan");
    QTest::addColumn<ProjectList>("expected");

    // server() without a date sights its project at baseTime, as the second row's expected entry
    // shows.
    const QDateTime earlier = baseTime.addSecs(-3600);
    const QDateTime later = baseTime.addSecs(60);

    // A server without a project path, or with an empty command, is not remembered.
    QTest::newRow("no project path or no command adds nothing")
        << ProjectList{} << ServerList{server(1, 3000), server(2, 3001, u"/work/a"_s, QString())} << ProjectList{};
    QTest::newRow("a new project is remembered")
        << ProjectList{} << ServerList{server(1, 3000, u"/work/a"_s, u"pnpm dev"_s, RuntimeKind::Vite)}
        << ProjectList{project(u"/work/a"_s, baseTime, u"pnpm dev"_s, RuntimeKind::Vite)};
    // Two servers in one folder: the one later in the scan wins, with its command and runtime.
    QTest::newRow("the later server of one folder wins")
        << ProjectList{}
        << ServerList{server(1, 3000, u"/work/a"_s, u"npm run dev"_s),
                      server(2, 3001, u"/work/a"_s, u"next dev"_s, RuntimeKind::Next)}
        << ProjectList{project(u"/work/a"_s, baseTime, u"next dev"_s, RuntimeKind::Next)};
    QTest::newRow("seen again, the newest sighting replaces the entry")
        << ProjectList{project(u"/work/a"_s, earlier, u"npm run dev"_s)}
        << ServerList{server(1, 3000, u"/work/a"_s, u"bun run dev"_s, RuntimeKind::Bun, later)}
        << ProjectList{project(u"/work/a"_s, later, u"bun run dev"_s, RuntimeKind::Bun)};
    // Stopped projects keep their entries; /work/new sorts first because baseTime is later than
    // earlier.
    QTest::newRow("a project that stopped keeps its entry")
        << ProjectList{project(u"/work/old"_s, earlier)} << ServerList{server(1, 3000, u"/work/new"_s)}
        << ProjectList{project(u"/work/new"_s), project(u"/work/old"_s, earlier)};
    // With duplicates in the stored list, the entry later in the list is the one kept.
    QTest::newRow("a stored duplicate collapses to its later entry")
        << ProjectList{project(u"/work/a"_s, earlier, u"first"_s), project(u"/work/a"_s, earlier, u"second"_s)}
        << ServerList{} << ProjectList{project(u"/work/a"_s, earlier, u"second"_s)};
    // Trace: Beta at later comes first. app2 and app10 share baseTime and are ordered by folder
    // name, numbers by value, so 2 comes before 10. alpha at earlier comes last; the parent
    // folders play no part.
    QTest::newRow("newest first, equal dates by folder name")
        << ProjectList{project(u"/x/app10"_s), project(u"/y/Beta"_s, later)}
        << ServerList{server(1, 3000, u"/z/app2"_s), server(2, 3001, u"/w/alpha"_s, u"x"_s, RuntimeKind::Node, earlier)}
        << ProjectList{project(u"/y/Beta"_s, later), project(u"/z/app2"_s), project(u"/x/app10"_s),
                       project(u"/w/alpha"_s, earlier, u"x"_s)};
}

void TestServerStore::merge()
{
    QFETCH(ProjectList, stored);
    QFETCH(ServerList, scan);
    QFETCH(ProjectList, expected);

    StoreRig rig(m_logs.path());
    rig.defaults->setValue(RememberedProjectStorage::key, RememberedProjectStorage::encode(stored));
    ServerStore& store = rig.makeStore();
    rig.detector->servers = scan;
    rig.refresh();
    QCOMPARE(pathsOf(store.rememberedProjects()), pathsOf(expected));
    QCOMPARE(store.rememberedProjects(), expected);
}

void TestServerStore::order_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // Every pair is checked under three default locales, so the order must not change with the
    // locale.
    for (const QString& locale : {u"C"_s, u"en_US"_s, u"de_DE"_s}) {
        const auto row = [&locale](const char* name, const QString& first, const QString& second) {
            QTest::addRow("%s, %s", qPrintable(locale), name) << locale << first << second;
        };
        row("numbers by value", u"/p/app2"_s, u"/p/app10"_s);
        // 999 precedes 1000 although as plain text "9" sorts after "1".
        row("long numbers", u"/p/build-999"_s, u"/p/build-1000"_s);
        row("case ignored", u"/p/alpha"_s, u"/p/Beta"_s);
        row("case ignored, upper first", u"/p/Alpha"_s, u"/p/beta"_s);
        row("prefix first", u"/p/web"_s, u"/p/web-admin"_s);
        // The leading numbers are compared first, so v2-beta precedes v10-alpha despite "beta"
        // sorting after "alpha".
        row("number then text", u"/p/v2-beta"_s, u"/p/v10-alpha"_s);
        // Only the last path component counts: a precedes b although /zzz sorts after /aaa.
        row("folder name only", u"/zzz/a"_s, u"/aaa/b"_s);
        row("trailing slash ignored", u"/p/app2/"_s, u"/p/app10"_s);
    }
}

void TestServerStore::order()
{
    QFETCH(QString, locale);
    QFETCH(QString, first);
    QFETCH(QString, second);

    // The current default locale is saved; the scope guard restores it even when a QVERIFY returns
    // early, so later rows and tests see the original.
    const QLocale previous;
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([&previous] { QLocale::setDefault(previous); });

    QVERIFY(RememberedProjects::precedes(project(first), project(second)));
    QVERIFY(!RememberedProjects::precedes(project(second), project(first)));
    // A later date wins over any name.
    QVERIFY(RememberedProjects::precedes(project(second, baseTime.addMSecs(1)), project(first)));
    // compareFileNames treats names that differ only in case as equal.
    QCOMPARE(compareFileNames(u"app", u"APP"), 0);
}

void TestServerStore::listIsSavedAsJsonAfterEveryRefresh()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    rig.detector->servers = {server(1, 3000, u"/work/a"_s, u"npm run dev"_s, RuntimeKind::Vite)};
    rig.refresh();
    // QTRY_COMPARE is used because the save is written after the refresh returns and may land
    // later.
    QTRY_COMPARE(rig.defaults->writesOf(RememberedProjectStorage::key).size(), 1);

    const QVariant stored = rig.defaults->value(RememberedProjectStorage::key);
    // The list is stored as a QByteArray of JSON, not as a string or a variant list.
    QCOMPARE(stored.typeId(), QMetaType::QByteArray);
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray());
    QVERIFY(document.isArray());
    QCOMPARE(document.array().size(), 1);
    const QJsonObject entry = document.array().first().toObject();
    QStringList keys = entry.keys();
    keys.sort();
    // Each entry has exactly these five keys.
    QCOMPARE(keys, (QStringList{u"displayCommandLine"_s, u"lastSeenAt"_s, u"launchCommand"_s, u"projectPath"_s,
                                u"runtimeKind"_s}));
    // The runtime is stored by a lowercase name, the date as a JSON number, and the JSON is
    // compact, with no newlines.
    QCOMPARE(entry.value(u"runtimeKind"_s).toString(), u"vite"_s);
    QVERIFY(entry.value(u"lastSeenAt"_s).isDouble());
    QVERIFY(!stored.toByteArray().contains('\n'));

    // An unchanged list is written again after the next refresh all the same.
    rig.refresh();
    QTRY_COMPARE(rig.defaults->writesOf(RememberedProjectStorage::key).size(), 2);

    // A new store over the same defaults reads back the entry that was saved.
    rig.store.reset();
    ServerStore& next = rig.makeStore();
    QCOMPARE(next.rememberedProjects(),
             (ProjectList{project(u"/work/a"_s, baseTime, u"npm run dev"_s, RuntimeKind::Vite)}));
    Q_UNUSED(store);
}

void TestServerStore::loadKeepsTheStoredOrder()
{
    StoreRig rig(m_logs.path());
    // Not in sorted order: /p/b is older yet first, and /p/a and /p/c share a date.
    const ProjectList unsorted{project(u"/p/b"_s, baseTime.addSecs(-10)), project(u"/p/a"_s, baseTime),
                               project(u"/p/c"_s, baseTime)};
    rig.defaults->setValue(RememberedProjectStorage::key, RememberedProjectStorage::encode(unsorted));
    // Loading does not re-sort the list, and a readable list sets nothing aside.
    QCOMPARE(rig.makeStore().rememberedProjects(), unsorted);
    QVERIFY(!rig.defaults->contains(RememberedProjectStorage::unreadableKey));
}

void TestServerStore::unreadableList_data()
{
    QTest::addColumn<QVariant>("stored");

    // Truncated JSON, a JSON object where an array belongs, and a QString where a byte array
    // belongs are each unreadable.
    QTest::newRow("not JSON") << QVariant(QByteArray("[{\"projectPath\": "));
    QTest::newRow("an object") << QVariant(QByteArray("{\"projectPath\":\"/p\"}"));
    QTest::newRow("text, not data") << QVariant(u"[]"_s);
}

void TestServerStore::unreadableList()
{
    QFETCH(QVariant, stored);

    StoreRig rig(m_logs.path());
    rig.defaults->setValue(RememberedProjectStorage::key, stored);
    ServerStore& store = rig.makeStore();
    QVERIFY(store.rememberedProjects().isEmpty());
    // The unreadable value is copied unchanged under unreadableKey, and the store starts with an
    // empty list.
    QCOMPARE(rig.defaults->value(RememberedProjectStorage::unreadableKey), stored);

    // The first save replaces the main entry; the unreadable one stays for the user.
    rig.detector->servers = {server(1, 3000, u"/work/a"_s)};
    rig.refresh();
    // Two writes of the main key: the setValue above counts as the first, and the save after the
    // refresh as the second.
    QTRY_COMPARE(rig.defaults->writesOf(RememberedProjectStorage::key).size(), 2);
    QCOMPARE(storedProjects(rig.defaults->value(RememberedProjectStorage::key).toByteArray()),
             std::optional<ProjectList>(ProjectList{project(u"/work/a"_s)}));
    QCOMPARE(rig.defaults->value(RememberedProjectStorage::unreadableKey), stored);

    // A later unreadable list is kept as well, beside the first; the same one seen again is kept once.
    const QVariant later(QByteArray("[{\"later\": "));
    // A different unreadable value replaces the main entry. The store is then made twice over it,
    // so it is seen twice.
    rig.defaults->setValue(RememberedProjectStorage::key, later);
    rig.store.reset();
    QVERIFY(rig.makeStore().rememberedProjects().isEmpty());
    rig.store.reset();
    QVERIFY(rig.makeStore().rememberedProjects().isEmpty());
    QCOMPARE(rig.defaults->value(RememberedProjectStorage::unreadableKey), stored);
    // The second distinct value goes under the ".2" key, and seeing it a second time adds no ".3".
    QCOMPARE(rig.defaults->value(RememberedProjectStorage::unreadableKey + u".2"_s), later);
    QVERIFY(!rig.defaults->contains(RememberedProjectStorage::unreadableKey + u".3"_s));
}

void TestServerStore::badEntriesAreSetAsideAlone_data()
{
    QTest::addColumn<QByteArray>("bad");

    // Each row is one entry that fails to decode for its own reason: a date as text, an unknown
    // runtime name, a missing displayCommandLine, or a number instead of an object.
    QTest::newRow("date as text") << QByteArray(R"({"projectPath":"/p/bad","launchCommand":"x",)"
                                                R"("displayCommandLine":"x","runtimeKind":"node","lastSeenAt":"1"})");
    QTest::newRow("unknown runtime") << QByteArray(R"({"projectPath":"/p/bad","launchCommand":"x",)"
                                                   R"("displayCommandLine":"x","runtimeKind":"deno","lastSeenAt":1})");
    QTest::newRow("a key missing") << QByteArray(
        R"({"projectPath":"/p/bad","launchCommand":"x","runtimeKind":"node","lastSeenAt":1})");
    QTest::newRow("no object") << QByteArray("42");
}

void TestServerStore::badEntriesAreSetAsideAlone()
{
    QFETCH(QByteArray, bad);

    // Each data row gets its own file, named by the row's tag, so no row reads another row's
    // state.
    const QString file =
        m_logs.filePath(u"entries/%1/porthive.json"_s.arg(QString::fromLatin1(QTest::currentDataTag())));
    const ProjectList good{project(u"/p/a"_s), project(u"/p/b"_s, baseTime.addSecs(-60))};
    // The stored list as the file holds it: `entries` between the two good ones.
    const auto storeList = [&](const QJsonArray& entries) {
        QJsonArray list = RememberedProject::encodeList(good);
        // Each entry is inserted at index 1, between the two good ones; two entries end up in the
        // reverse of the order they were given.
        for (const QJsonValue& entry : entries)
            list.insert(1, entry);
        SettingsUserDefaults(file).setValue(RememberedProjectStorage::key,
                                            QJsonDocument(list).toJson(QJsonDocument::Compact));
    };
    // What the file keeps aside, read from the disk anew.
    const auto keptAside = [&file] {
        const QVariant kept = SettingsUserDefaults(file).value(RememberedProjectStorage::unreadableEntriesKey);
        return QJsonDocument::fromJson(kept.toByteArray()).array();
    };
    // The raw bytes are wrapped in an array, so a bare value such as 42 parses as JSON.
    const QJsonValue badEntry = QJsonDocument::fromJson("[" + bad + "]").array().first();
    storeList({badEntry});

    StoreRig rig(m_logs.path());
    ServerStore::Services services = rig.services();
    // A real settings file replaces the rig's fake defaults, so the store reads and writes the
    // file on disk.
    services.defaults = std::make_shared<SettingsUserDefaults>(file);
    rig.store = std::make_unique<ServerStore>(services);
    // The good entries load in their order, the bad one is kept under unreadableEntriesKey, and
    // the list as a whole is not set aside as unreadable.
    QCOMPARE(rig.store->rememberedProjects(), good);
    QCOMPARE(rig.store->savedProjects(), good);
    QCOMPARE(keptAside(), QJsonArray{badEntry});
    QVERIFY(!SettingsUserDefaults(file).contains(RememberedProjectStorage::unreadableKey));

    // A save keeps both: the good ones with the new one, the bad one where it was set aside.
    rig.detector->servers = {server(1, 3000, u"/work/new"_s)};
    rig.refresh();
    rig.store.reset();
    // The store and the services' handle to the file are both released before the file is read
    // anew.
    services.defaults.reset();
    const std::optional<ProjectList> saved =
        storedProjects(SettingsUserDefaults(file).value(RememberedProjectStorage::key).toByteArray());
    QVERIFY(saved);
    // /p/a and /work/new both date from baseTime and sort by name, a before new; /p/b is 60 s
    // older and comes last.
    QCOMPARE(pathsOf(*saved), (QStringList{u"/p/a"_s, u"/work/new"_s, u"/p/b"_s}));
    QCOMPARE(keptAside(), QJsonArray{badEntry});

    // A later bad entry is added to those kept aside; one kept already is not kept twice.
    const QJsonValue later(QJsonObject{{u"projectPath"_s, u"/p/later"_s}});
    // The file now holds the known bad entry and a new one that lacks most keys; only the new one
    // is added to those kept aside.
    storeList({badEntry, later});
    services.defaults = std::make_shared<SettingsUserDefaults>(file);
    rig.store = std::make_unique<ServerStore>(services);
    QCOMPARE(rig.store->rememberedProjects(), good);
    QCOMPARE(keptAside(), (QJsonArray{badEntry, later}));
}

void TestServerStore::savesAreWrittenInOrder()
{
    StoreRig rig(m_logs.path());
    ServerStore& store = rig.makeStore();
    // Each scan sees one more project; each refresh finishes at once and starts its own save.
    constexpr int scans = 12;
    for (int i = 1; i <= scans; ++i) {
        // Server i is sighted at baseTime + i s, so each scan adds the newest project and the list
        // grows by one.
        rig.detector->servers.append(
            server(i, 3000 + i, u"/work/p%1"_s.arg(i), u"npm run dev"_s, RuntimeKind::Node, baseTime.addSecs(i)));
        rig.refresh();
    }
    QCOMPARE(store.rememberedProjects().size(), scans);
    const QByteArray last = RememberedProjectStorage::encode(store.rememberedProjects());
    // Waits until the last write holds the final list of 12.
    QTRY_COMPARE(rig.defaults->value(RememberedProjectStorage::key).toByteArray(), last);

    // Every write holds at least as many projects as the one before: no older list came after a newer.
    qsizetype previous = 0;
    for (const QVariant& written : rig.defaults->writesOf(RememberedProjectStorage::key)) {
        const auto decoded = storedProjects(written.toByteArray());
        QVERIFY(decoded);
        // Every write must hold at least as many projects as the one before it.
        QVERIFY2(decoded->size() >= previous, "an older list overwrote a newer one");
        previous = decoded->size();
    }
    // The last write holds all 12 projects.
    QCOMPARE(previous, scans);
}

void TestServerStore::destroyedStoreWritesTheLatestList()
{
    StoreRig rig(m_logs.path());
    rig.makeStore();
    rig.detector->servers = {server(1, 3000, u"/work/a"_s)};
    rig.refresh();
    // Gone before its save could finish encoding.
    rig.store.reset();
    // The list is read right after the reset, with no QTRY: destroying the store must leave the
    // newest list written.
    QCOMPARE(storedProjects(rig.defaults->value(RememberedProjectStorage::key).toByteArray()),
             std::optional<ProjectList>(ProjectList{project(u"/work/a"_s)}));
}

void TestServerStore::savesReachTheSettingsFile()
{
    const QString file = m_logs.filePath(u"settings/porthive.json"_s);
    // What the file holds on disk.
    const auto stored = [&] {
        QFile json(file);
        // A file that does not exist yet reads as no list.
        if (!json.open(QIODevice::ReadOnly))
            return std::optional<ProjectList>();
        const QJsonValue entry = QJsonDocument::fromJson(json.readAll()).object().value(RememberedProjectStorage::key);
        // The settings file keeps a byte-array value as an object with a "$base64" string; this
        // decodes that string and reads the list from it.
        return storedProjects(QByteArray::fromBase64(entry.toObject().value(u"$base64"_s).toString().toLatin1()));
    };
    StoreRig rig(m_logs.path());
    ServerStore::Services services = rig.services();
    services.defaults = std::make_shared<SettingsUserDefaults>(file);
    rig.store = std::make_unique<ServerStore>(services);

    // Written off the GUI thread, one list after the other; the newest stays.
    rig.detector->servers = {server(1, 3000, u"/work/a"_s)};
    rig.refresh();
    rig.detector->servers = {server(2, 3001, u"/work/b"_s, u"npm run dev"_s, RuntimeKind::Node, baseTime.addSecs(1))};
    rig.refresh();
    // /work/b, sighted 1 s after baseTime, sorts before /work/a.
    const ProjectList both{project(u"/work/b"_s, baseTime.addSecs(1)), project(u"/work/a"_s)};
    QTRY_COMPARE(stored(), std::optional<ProjectList>(both));

    // A store that goes while its save is being encoded or written still leaves the newest list in the file.
    rig.detector->servers = {server(3, 3002, u"/work/c"_s, u"npm run dev"_s, RuntimeKind::Node, baseTime.addSecs(2))};
    rig.refresh();
    rig.store.reset();
    services.defaults.reset();
    // /work/c at baseTime + 2 s comes first, followed by /work/b and /work/a.
    QCOMPARE(stored(), std::optional<ProjectList>(ProjectList{project(u"/work/c"_s, baseTime.addSecs(2))} + both));
}

PORTHIVE_TEST_MAIN(TestServerStore)
#include "tst_serverstore.moc"
