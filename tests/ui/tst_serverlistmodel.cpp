/*
 * Checks that ServerListModel turns the store's running servers and remembered projects into
 * sectioned rows, and that its row signals describe each change exactly. Each test builds a
 * Fixture: it seeds remembered projects and a fixed clock into a StoreRig, creates the store, and
 * attaches the model under a QAbstractItemModelTester. Scans then push a chosen server list
 * through the fake detector. KeyMirror rebuilds the key list from insert, remove, move and reset
 * signals alone, so comparing it with keysOf proves those signals were complete, while Spies
 * counts each signal kind to check the changes were minimal. Other tests drive the model's
 * actions, view state and press guard, and read results back by key through roleOf.
 */
#include "listvalues.h"
#include "serverlistmodel.h"
#include "support/storerig.h"
#include "support/testhome.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ListValues;

namespace {

// Follows the model through its change signals alone, so a test can check that they describe every change.
class KeyMirror : public QObject
{
public:
    // Takes the current keys as its starting point, then applies each later structural signal to
    // that copy. It holds a reference, so the model must outlive the mirror. layoutChanged and
    // dataChanged are not followed, so a reorder or key change reported through them leaves the
    // copy out of step and the comparisons fail.
    explicit KeyMirror(ServerListModel& model)
        : m_model(model)
    {
        m_keys = keysOf(model);
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { m_keys.remove(first, last - first + 1); });
        // Qt emits rowsInserted after the rows exist, so the new keys are read from the model
        // itself, one per inserted row, in order.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row)
                m_keys.insert(row, m_model.data(m_model.index(row), ServerListModel::KeyRole).toString());
        });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int start, int end, const QModelIndex&, int destination) {
                    QStringList moved = m_keys.mid(start, end - start + 1);
                    m_keys.remove(start, end - start + 1);
                    // Qt gives the destination in row numbers from before the move, so when it
                    // lies past the moved block, removing the block first shifts it down by the
                    // block's size. Moving row 1 of [a,b,c,d] to destination 3 removes b to give
                    // [a,c,d], inserts at 3 - 1 = 2, and yields [a,c,b,d], with b landing just
                    // before d as Qt means.
                    const int at = destination > start ? destination - int(moved.size()) : destination;
                    for (int i = 0; i < moved.size(); ++i)
                        m_keys.insert(at + i, moved.at(i));
                });
        // A reset says nothing about what changed, so the copy is simply reread. Tests that expect
        // minimal signals check separately that no reset happened.
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { m_keys = keysOf(m_model); });
    }

    const QStringList& keys() const { return m_keys; }

    // Gives one key per row, top to bottom, read through KeyRole. It serves both as the truth the
    // mirror is compared against and as the way expected row orders are stated.
    static QStringList keysOf(const ServerListModel& model)
    {
        QStringList keys;
        for (int row = 0; row < model.rowCount(); ++row)
            keys.append(model.data(model.index(row), ServerListModel::KeyRole).toString());
        return keys;
    }

private:
    ServerListModel& m_model;
    QStringList m_keys;
};

// Holds one QSignalSpy per model signal the tests count. They record from construction, so a test
// builds Spies after its setup scan to count only the change under test.
struct Spies
{
    explicit Spies(ServerListModel& model)
        : inserted(&model, &QAbstractItemModel::rowsInserted)
        , removed(&model, &QAbstractItemModel::rowsRemoved)
        , moved(&model, &QAbstractItemModel::rowsMoved)
        , changed(&model, &QAbstractItemModel::dataChanged)
        , reset(&model, &QAbstractItemModel::modelReset)
        , layout(&model, &QAbstractItemModel::layoutChanged)
    {}
    // True only if every spy connected to its signal.
    bool valid() const
    {
        return inserted.isValid() && removed.isValid() && moved.isValid() && changed.isValid() && reset.isValid() &&
               layout.isValid();
    }
    // Sums every signal that changes the set or order of rows, leaving dataChanged out, so zero
    // means the rows stayed as they were.
    int structural() const
    {
        return int(inserted.size() + removed.size() + moved.size() + reset.size() + layout.size());
    }
    // Empties all six spies together so the next step is counted from zero.
    void clear()
    {
        for (QSignalSpy* spy : {&inserted, &removed, &moved, &changed, &reset, &layout})
            spy->clear();
    }

    QSignalSpy inserted, removed, moved, changed, reset, layout;
};

// Rows by key: what a row of the model says under one role.
QVariant roleOf(const ServerListModel& model, const QString& key, int role)
{
    // Scans rows in order and answers from the first row whose key matches. With no match it
    // returns an empty QVariant, so asking for a missing key gives no value rather than another
    // row's.
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row), ServerListModel::KeyRole).toString() == key)
            return model.data(model.index(row), role);
    }
    return {};
}

} // namespace

// Each private slot is an independent test that builds its own Fixture.
class TestServerListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsOfEverySection();
    void sameServersChangeNothing();
    void reorderAddRemoveGiveMinimalSignals();
    void markChangesOnlyItsRow();
    void windowStateReshapesTheList();
    void randomRefreshesAreDescribedBySignals();
    void actionsUseTheCurrentEntry();
    void savedRowActions();
    void failedStartStaysInItsCollapsedSection();
    void repeatedPathsKeepUniqueKeys();
    void outsideTextsAreShownClean();
    void viewStateLastsAsLongAsTheKey();
    void pressWhereTheSwapWasIsRefusedForAMoment_data();
    void pressWhereTheSwapWasIsRefusedForAMoment();
    void pressGuardEndsAfterTheInterval();

private:
    // Members are built in declaration order: the rig first, then the model, then the tester. The
    // tester must come after the model it watches, and it is destroyed before it.
    struct Fixture
    {
        // The clock is fixed at now, and remembered projects are written into the rig's defaults
        // before makeStore, so the new store starts with them. The model gets the clock and store
        // only after both exist.
        explicit Fixture(const QString& logs, QList<RememberedProject> remembered = {})
            : rig(logs)
        {
            rig.clock.set(now);
            if (!remembered.isEmpty())
                rig.defaults->setValue(RememberedProjectStorage::key, RememberedProjectStorage::encode(remembered));
            rig.makeStore();
            model.setClock(&rig.clock);
            model.setStore(rig.store.get());
        }
        // Replaces the whole list the fake detector will report, then refreshes the store, so each
        // call states every server that is running afterwards.
        void scan(QList<LocalServer> servers)
        {
            rig.detector->servers = std::move(servers);
            rig.refresh();
        }
        StoreRig rig;
        ServerListModel model;
        // Checks the model's consistency as it changes and reports any breach as a QtTest failure
        // of the running test.
        QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    };

    // Lives as long as the test object, so every fixture writes its logs into the same temporary
    // folder.
    QTemporaryDir m_logs;
};

void TestServerListModel::rowsOfEverySection()
{
    // Adds six saved projects, then two more with a different second argument. The expected keys
    // show Today listing five rows plus a disclosure for the sixth, and the two web projects under
    // Yesterday.
    QList<RememberedProject> remembered = manyProjects(6);
    remembered.append(project(u"/q/web"_s, 1, RuntimeKind::Vite, u"pnpm dev"_s));
    remembered.append(project(u"/r/web"_s, 1, RuntimeKind::Vite, u"pnpm dev"_s));
    Fixture f(m_logs.path(), remembered);
    // One plain server and two agent-browser sessions. The sessions fold into the single
    // agent-browser-group row, which is why the Running header counts 3 while showing two rows.
    f.scan({server(1, 3000), server(2, 9222, RuntimeKind::AgentBrowser), server(3, 9223, RuntimeKind::AgentBrowser)});

    QCOMPARE(KeyMirror::keysOf(f.model),
             (QStringList{u"running-section"_s, u"1:3000"_s, u"agent-browser-group"_s, u"Today"_s, u"/p/app000"_s,
                          u"/p/app001"_s, u"/p/app002"_s, u"/p/app003"_s, u"/p/app004"_s, u"Today-disclosure"_s,
                          u"Yesterday"_s, u"/q/web"_s, u"/r/web"_s}));
    const auto role = [&f](const QString& key, int r) {
        return roleOf(f.model, key, r);
    };
    QCOMPARE(role(u"running-section"_s, ServerListModel::TitleRole), u"Running"_s);
    QCOMPARE(role(u"running-section"_s, ServerListModel::CountRole), 3);
    QCOMPARE(role(u"running-section"_s, ServerListModel::SecondaryAccentRole), false);
    QCOMPARE(role(u"Today"_s, ServerListModel::CountRole), 6);
    QCOMPARE(role(u"Today"_s, ServerListModel::SecondaryAccentRole), true);
    QCOMPARE(role(u"1:3000"_s, ServerListModel::RowTypeRole), u"server"_s);
    QCOMPARE(role(u"1:3000"_s, ServerListModel::PortTextRole), u":3000"_s);
    QCOMPARE(role(u"1:3000"_s, ServerListModel::ShowsDividerRole), false);
    QCOMPARE(role(u"agent-browser-group"_s, ServerListModel::ShowsDividerRole), true);
    QCOMPARE(role(u"agent-browser-group"_s, ServerListModel::SessionsTextRole), u"2 sessions"_s);
    QCOMPARE(role(u"agent-browser-group"_s, ServerListModel::StaggerIndexRole), 1);
    QCOMPARE(role(u"/p/app000"_s, ServerListModel::StaggerIndexRole), 2);
    QCOMPARE(role(u"/p/app001"_s, ServerListModel::ShowsDividerRole), true);
    QCOMPARE(role(u"Today-disclosure"_s, ServerListModel::DisclosureTextRole), u"Show 1 more"_s);
    QCOMPARE(role(u"Today-disclosure"_s, ServerListModel::DisclosureHintRole),
             u"Show every saved project in this section"_s);
    QCOMPARE(role(u"/q/web"_s, ServerListModel::StaggerIndexRole), 8);
    QCOMPARE(role(u"/q/web"_s, ServerListModel::ShowsDividerRole), false);
    // /q/web and /r/web share the folder name web, and their command text starts with the parent
    // folder. /p/app000 shows the command alone.
    QCOMPARE(role(u"/q/web"_s, ServerListModel::CommandTextRole), u"q/ \u00b7 pnpm dev"_s);
    QCOMPARE(role(u"/p/app000"_s, ServerListModel::CommandTextRole), u"npm run dev"_s);

    QCOMPARE(f.model.runningCount(), 3);
    // savedTotal counts all eight projects, including the one hidden behind the disclosure.
    QCOMPARE(f.model.savedTotal(), 8);
    QCOMPARE(f.model.filterKinds(), (QStringList{u"agentBrowser"_s, u"vite"_s, u"node"_s}));
    QVERIFY(!f.model.isEmptyOverall());
    QVERIFY(f.model.hasContent());
    // Two headers of running and saved, five rows and a disclosure, two rows; a server row and the group.
    QCOMPARE(f.model.listHeight(), 12 + 3 * 30 + 8 * 36 + 54 + 36);
}

void TestServerListModel::sameServersChangeNothing()
{
    Fixture f(m_logs.path(), {project(u"/p/saved"_s)});
    f.scan({server(1, 3000, RuntimeKind::Node, u"/p/a"_s), server(2, 5173, RuntimeKind::Vite)});
    Spies spies(f.model);
    QVERIFY(spies.valid());
    QSignalSpy content(&f.model, &ServerListModel::contentChanged);

    // Scans the same list again. The scan count shows the refresh really ran, yet the model sends
    // no row, data or content signal.
    f.scan({server(1, 3000, RuntimeKind::Node, u"/p/a"_s), server(2, 5173, RuntimeKind::Vite)});
    QCOMPARE(f.rig.detector->scanCount(), 2);
    QCOMPARE(spies.structural(), 0);
    QCOMPARE(spies.changed.size(), 0);
    QCOMPARE(content.size(), 0);
}

void TestServerListModel::reorderAddRemoveGiveMinimalSignals()
{
    Fixture f(m_logs.path());
    // The starting order puts the Vite server before the Node and Bun ones, so rows do not follow
    // scan order.
    f.scan({server(1, 3000), server(2, 5173, RuntimeKind::Vite), server(3, 8080, RuntimeKind::Bun)});
    QCOMPARE(KeyMirror::keysOf(f.model), (QStringList{u"running-section"_s, u"2:5173"_s, u"1:3000"_s, u"3:8080"_s}));
    KeyMirror mirror(f.model);
    Spies spies(f.model);

    // 1:3000 leaves, 3:8080 turns out to be next and sorts first, 4:4000 comes.
    f.scan(
        {server(2, 5173, RuntimeKind::Vite), server(3, 8080, RuntimeKind::Next), server(4, 4000, RuntimeKind::Next)});
    // The update must be minimal: one removal for 1:3000, one move for 3:8080 and one insertion
    // for 4:4000. A reset or layout change would also reach this order, but it is refused below.
    const QStringList expected{u"running-section"_s, u"4:4000"_s, u"3:8080"_s, u"2:5173"_s};
    QCOMPARE(KeyMirror::keysOf(f.model), expected);
    QCOMPARE(mirror.keys(), expected);
    QCOMPARE(spies.removed.size(), 1);
    QCOMPARE(spies.moved.size(), 1);
    QCOMPARE(spies.inserted.size(), 1);
    QCOMPARE(spies.reset.size() + spies.layout.size(), 0);
    // The header's count stayed at 3: no row but the two kept servers reports a change.
    for (const QList<QVariant>& change : std::as_const(spies.changed)) {
        // Row 1 is the newly inserted 4:4000, so only rows 2 and 3, the two kept servers in their
        // new places, may report data changes. The header at row 0 must not.
        const int first = change.at(0).toModelIndex().row();
        const int last = change.at(1).toModelIndex().row();
        QVERIFY2(first >= 2 && last <= 3, qPrintable(u"rows %1 to %2 changed"_s.arg(first).arg(last)));
    }

    // Several servers at once, in one run each way.
    spies.clear();
    // 3:8080 and 4:4000 sit together at rows 1 and 2, and 5:5174 and 6:5175 both go after 2:5173.
    // Each side is therefore one contiguous run and needs one signal.
    f.scan(
        {server(2, 5173, RuntimeKind::Vite), server(5, 5174, RuntimeKind::Vite), server(6, 5175, RuntimeKind::Vite)});
    QCOMPARE(mirror.keys(), KeyMirror::keysOf(f.model));
    QCOMPARE(KeyMirror::keysOf(f.model), (QStringList{u"running-section"_s, u"2:5173"_s, u"5:5174"_s, u"6:5175"_s}));
    QCOMPARE(spies.removed.size(), 1);
    QCOMPARE(spies.inserted.size(), 1);
    QCOMPARE(spies.moved.size(), 0);
}

void TestServerListModel::markChangesOnlyItsRow()
{
    Fixture f(m_logs.path());
    // With hold set, the detector parks each scan until finish is called with its number, so the
    // test controls when each refresh completes.
    f.rig.detector->hold = true;
    auto first = f.rig.store->refresh();
    QTRY_COMPARE(f.rig.detector->waitingCount(), 1);
    // Scan 1 completes with three servers. awaitTask then waits for the refresh itself to finish
    // before counting starts.
    f.rig.detector->finish(1, {server(1, 3000), server(2, 3001), server(3, 3002)});
    awaitTask(std::move(first));
    Spies spies(f.model);

    // Pausing marks the server and shows it paused at once; the settle refresh waits on the held scan.
    f.rig.store->pauseServer(f.rig.store->servers().at(1));
    QCOMPARE(spies.structural(), 0);
    QVERIFY(!spies.changed.isEmpty());
    for (const QList<QVariant>& change : std::as_const(spies.changed)) {
        QCOMPARE(change.at(0).toModelIndex().row(), 2);
        QCOMPARE(change.at(1).toModelIndex().row(), 2);
    }
    QCOMPARE(roleOf(f.model, u"2:3001"_s, ServerListModel::PendingTagRole), u"Pausing"_s);
    QCOMPARE(roleOf(f.model, u"2:3001"_s, ServerListModel::PausedRole), true);
    QCOMPARE(roleOf(f.model, u"2:3001"_s, ServerListModel::LiveRole), false);
    QCOMPARE(roleOf(f.model, u"2:3001"_s, ServerListModel::HasPendingRole), true);
    QCOMPARE(roleOf(f.model, u"1:3000"_s, ServerListModel::PendingTagRole), QString());
    // The pause starts a second scan, held as number 2. Finishing it with the same servers settles
    // the pause, and the pending tag clears once that result lands.
    QTRY_COMPARE(f.rig.detector->waitingCount(), 1);
    f.rig.detector->finish(2, {server(1, 3000), server(2, 3001), server(3, 3002)});
    QTRY_COMPARE(roleOf(f.model, u"2:3001"_s, ServerListModel::PendingTagRole), QString());
}

void TestServerListModel::windowStateReshapesTheList()
{
    QList<RememberedProject> remembered = manyProjects(6);
    // A seventh Today project, so a collapsed Today shows five rows and hides two.
    remembered.append(project(u"/v/site"_s, 0, RuntimeKind::Vite));
    Fixture f(m_logs.path(), remembered);
    f.scan({server(1, 3000)});
    KeyMirror mirror(f.model);
    Spies spies(f.model);
    QSignalSpy content(&f.model, &ServerListModel::contentChanged);

    // Expanding inserts the two hidden rows as one run and removes nothing. The disclosure stays
    // and becomes Show less, while HiddenCountRole still reports the two.
    f.model.setExpandedSavedBucketIDs({u"Today"_s});
    QCOMPARE(mirror.keys(), KeyMirror::keysOf(f.model));
    QCOMPARE(spies.inserted.size(), 1);
    QCOMPARE(spies.removed.size(), 0);
    QCOMPARE(roleOf(f.model, u"Today-disclosure"_s, ServerListModel::DisclosureTextRole), u"Show less"_s);
    QCOMPARE(roleOf(f.model, u"Today-disclosure"_s, ServerListModel::DisclosureHintRole),
             u"Collapse this saved-project section"_s);
    QCOMPARE(roleOf(f.model, u"Today-disclosure"_s, ServerListModel::HiddenCountRole), 2);
    QCOMPARE(content.size(), 1);

    // The vite filter hides the Node server, so the Running section goes away entirely.
    // runningCount follows the filter, while savedTotal still counts all seven projects.
    f.model.setRuntimeFilter(u"vite"_s);
    QCOMPARE(mirror.keys(), KeyMirror::keysOf(f.model));
    QCOMPARE(KeyMirror::keysOf(f.model), (QStringList{u"Today"_s, u"/v/site"_s}));
    QCOMPARE(f.model.activeFilter(), u"vite"_s);
    QCOMPARE(f.model.runningCount(), 0);
    QCOMPARE(f.model.savedTotal(), 7);

    // bun matches nothing listed, and activeFilter reads empty afterwards. Every row returns:
    // Running header, its server, Today header, seven expanded projects and the disclosure, 11 in
    // all.
    f.model.setRuntimeFilter(u"bun"_s);
    QCOMPARE(f.model.activeFilter(), QString());
    QCOMPARE(f.model.filterEmptyText(), u"No matching servers"_s);
    QCOMPARE(mirror.keys(), KeyMirror::keysOf(f.model));
    QCOMPARE(f.model.rowCount(), 1 + 1 + 1 + 7 + 1);

    // A filter that leaves nothing: no rows, and the note names the kind.
    f.model.setRuntimeFilter(u"vite"_s);
    // The Vite server runs from /v/site. The keys show the saved row for that path is no longer
    // listed, which empties the Today section too.
    f.scan({server(1, 3000), server(2, 5173, RuntimeKind::Vite, u"/v/site"_s)});
    QCOMPARE(KeyMirror::keysOf(f.model), (QStringList{u"running-section"_s, u"2:5173"_s}));
    QCOMPARE(mirror.keys(), KeyMirror::keysOf(f.model));
    QCOMPARE(f.model.filterEmptyText(), u"No Vite servers"_s);
    // Across expansion, filtering and rescans, the model never fell back to a reset or layout
    // change.
    QCOMPARE(spies.reset.size() + spies.layout.size(), 0);
}

void TestServerListModel::randomRefreshesAreDescribedBySignals()
{
    Fixture f(m_logs.path());
    KeyMirror mirror(f.model);
    // A fixed seed makes every run draw the same 200 rounds, so a failure repeats.
    QRandomGenerator random(20260304);
    const QList<RuntimeKind>& kinds = RuntimeKinds::allCases();
    for (int round = 0; round < 200; ++round) {
        QList<LocalServer> servers;
        // Makes up to eleven draws of pids 1 to 14. Each server gets port 3000 + pid, a random
        // kind, and a one-in-four chance of being paused.
        const int count = int(random.bounded(12));
        for (int i = 0; i < count; ++i) {
            const qint32 pid = qint32(random.bounded(1, 15));
            LocalServer s = server(pid, 3000 + pid, kinds.at(qsizetype(random.bounded(int(kinds.size())))));
            s.isPaused = random.bounded(4) == 0;
            // A pid drawn twice gives the same id. Only its first draw is kept, since a scan lists
            // each server once.
            if (std::none_of(servers.cbegin(), servers.cend(), [&s](const LocalServer& o) { return o.id() == s.id(); }))
                servers.append(s);
        }
        // Agent-browser grouping is on in about two rounds of three, so rows also regroup between
        // rounds.
        f.model.setGroupAgentBrowserSessions(random.bounded(3) != 0);
        f.scan(servers);
        QCOMPARE(mirror.keys(), KeyMirror::keysOf(f.model));
        // After each incremental update, the rows must equal what makeListRows builds from scratch
        // from the same snapshot and store.
        QCOMPARE(f.model.rows(), makeListRows(f.model.snapshot(), *f.rig.store));
    }
}

void TestServerListModel::actionsUseTheCurrentEntry()
{
    Fixture f(m_logs.path());
    LocalServer listed = server(1, 3000, RuntimeKind::Node, u"/p/a"_s);
    f.scan({listed});
    QVERIFY(roleOf(f.model, u"1:3000"_s, ServerListModel::PausedRole) == false);

    // The store learns that the server is paused; the row's action resumes it.
    listed.isPaused = true;
    // Only the detector's report changes. The model's action reads the pause from the entry the
    // store holds now, so it asks to resume.
    f.scan({listed});
    f.model.pauseOrResumeServer(u"1:3000"_s);
    QTRY_COMPARE(f.rig.actions->operations(), QStringList{u"resume"_s});

    // A server that left is not acted on.
    f.scan({});
    const qsizetype calls = f.rig.actions->calls().size();
    f.model.forceKillServer(u"1:3000"_s);
    f.model.pauseOrResumeServer(u"1:3000"_s);
    f.model.revealServer(u"1:3000"_s);
    f.model.openServer(u"1:3000"_s);
    QCOMPARE(f.rig.actions->calls().size(), calls);
    QVERIFY(f.rig.workspace->openedURLs.isEmpty());
    QVERIFY(f.model.serverLogSelection(u"1:3000"_s).isNull());
}

void TestServerListModel::savedRowActions()
{
    const RememberedProject web = project(u"/p/web"_s, 0, RuntimeKind::Vite);
    Fixture f(m_logs.path(), {web, project(u"/p/api"_s)});
    // A project never started has no log session to select.
    QVERIFY(f.model.projectLogSelection(web.projectPath).isNull());

    // Revealing happens at once. Starting goes through the store, so it is waited for with QTRY.
    f.model.revealProject(web.projectPath);
    QCOMPARE(f.rig.actions->operations(), QStringList{u"revealPath"_s});

    f.model.startProject(web.projectPath);
    QTRY_COMPARE(f.rig.actions->count(u"startProject"_s), 1);
    QTRY_VERIFY(f.rig.store->pendingProjectActions().isEmpty());
    const QVariant selection = f.model.projectLogSelection(web.projectPath);
    QVERIFY(selection.canConvert<LogSelection>());
    QCOMPARE(selection.value<LogSelection>().displayTitle, u"web"_s);
    QCOMPARE(selection.value<LogSelection>().port, std::nullopt);
    QCOMPARE(roleOf(f.model, web.projectPath, ServerListModel::HasLogSessionRole), true);

    f.model.forgetProject(web.projectPath);
    QCOMPARE(KeyMirror::keysOf(f.model), (QStringList{u"Today"_s, u"/p/api"_s}));
    // Forgetting what is gone does nothing.
    f.model.forgetProject(web.projectPath);
    f.model.startProject(web.projectPath);
    // The start count stays at 1: a forgotten path is neither listed nor started.
    QCOMPARE(f.rig.actions->count(u"startProject"_s), 1);
}

// A start pressed in an expanded section goes on showing its row after the section is collapsed: while it runs,
// and with its failure once it failed.
void TestServerListModel::failedStartStaysInItsCollapsedSection()
{
    // Eight Today projects. The section is expanded first so /p/app006, the seventh, has a visible
    // row to start from.
    Fixture f(m_logs.path(), manyProjects(8));
    const QString failed = u"/p/app006"_s;
    f.model.setExpandedSavedBucketIDs({u"Today"_s});
    // Launches are held, and the handler makes the one launch fail at once with exit code 127 and
    // the log session prepared above.
    f.rig.actions->holdLaunches = true;
    const ServerLogSession session = f.rig.sessionWithLog(failed, "sh: vite: not found\n");
    f.rig.actions->launchHandler = [session](const QString&) {
        return FakeProcessActions::endedAtOnce(ActionError::launchFailed(127, u"sh: vite: not found"_s, session));
    };
    f.model.startProject(failed);
    QTRY_COMPARE(f.rig.actions->waitingLaunches(), 1);

    // A collapsed section shows the first five rows. The starting app006 is kept after them,
    // before the disclosure.
    f.model.setExpandedSavedBucketIDs({});
    const QStringList collapsed{u"Today"_s,     u"/p/app000"_s, u"/p/app001"_s, u"/p/app002"_s,
                                u"/p/app003"_s, u"/p/app004"_s, failed,         u"Today-disclosure"_s};
    QCOMPARE(KeyMirror::keysOf(f.model), collapsed);
    QCOMPARE(roleOf(f.model, failed, ServerListModel::StatusTagTextRole), u"Starting"_s);

    // Releasing lets the launch fail. Once the store records the error, the row stays in place and
    // shows the failure instead of Starting.
    f.rig.actions->releaseLaunches();
    QTRY_VERIFY(f.rig.store->projectErrors().contains(failed));
    QCOMPARE(KeyMirror::keysOf(f.model), collapsed);
    QCOMPARE(roleOf(f.model, failed, ServerListModel::StatusTagTextRole), u"Launch failed (127) \u2014\u2026"_s);
    // Six of eight rows are showing, so the disclosure offers 2 more, while the header still
    // counts all eight.
    QCOMPARE(roleOf(f.model, u"Today-disclosure"_s, ServerListModel::DisclosureTextRole), u"Show 2 more"_s);
    QCOMPARE(roleOf(f.model, u"Today"_s, ServerListModel::CountRole), 8);
    QCOMPARE(f.model.listHeight(), 12 + 30 + 7 * 36);
}

void TestServerListModel::repeatedPathsKeepUniqueKeys()
{
    // Two stored entries of one folder (an old store could hold them) must not give two rows one key.
    Fixture f(m_logs.path(), {project(u"/p/web"_s), project(u"/p/web"_s, 1)});
    // Two rows of one path plus their headers make four keys, and the set of them is also four, so
    // no key repeats.
    const QStringList keys = KeyMirror::keysOf(f.model);
    QCOMPARE(keys.size(), 4);
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), 4);
}

void TestServerListModel::outsideTextsAreShownClean()
{
    // The folder name carries a right-to-left override, and the command wraps pnpm in directional
    // isolates inside sh -c.
    Fixture f(m_logs.path(), {project(u"/p/we\u202Eb"_s, 0, RuntimeKind::Node, u"sh -c \u2066pnpm\u2069 dev"_s)});
    LocalServer hostile = server(1, 3000);
    // The page title carries a right-to-left override and a bell character, and the command line
    // has an override that would flip its text.
    hostile.pageTitle = u"Admin\u202Enimda\u0007"_s;
    hostile.displayCommandLine = u"node \u202Esj.revres"_s;
    f.scan({hostile});
    // The control characters are dropped, not acted on or replaced, leaving the letters in stored
    // order.
    QCOMPARE(roleOf(f.model, u"1:3000"_s, ServerListModel::TitleRole), u"Adminnimda"_s);
    QVERIFY(roleOf(f.model, u"1:3000"_s, ServerListModel::DetailTooltipRole)
                .toString()
                .contains(u"\nCommand: node sj.revres\n"_s));
    QCOMPARE(roleOf(f.model, u"/p/we\u202Eb"_s, ServerListModel::TitleRole), u"web"_s);
    // Besides the controls, the sh -c wrapper is gone from the shown command.
    QCOMPARE(roleOf(f.model, u"/p/we\u202Eb"_s, ServerListModel::CommandTextRole), u"pnpm dev"_s);
}

void TestServerListModel::viewStateLastsAsLongAsTheKey()
{
    const RememberedProject web = project(u"/p/web"_s, 0, RuntimeKind::Vite);
    Fixture f(m_logs.path(), {web});
    f.scan({server(1, 3000), server(2, 5173, RuntimeKind::Vite)});
    Spies spies(f.model);
    QVERIFY(spies.valid());

    // markAppeared sends no data change. Only the two setConfirming calls on listed keys do, so
    // two dataChanged signals are expected below.
    f.model.markAppeared(u"1:3000"_s);
    f.model.setConfirming(u"1:3000"_s, true);
    f.model.setConfirming(web.projectPath, true);
    // A key that is not listed keeps nothing.
    f.model.markAppeared(u"9:9999"_s);
    f.model.setConfirming(u"9:9999"_s, true);
    QVERIFY(f.model.hasAppeared(u"1:3000"_s));
    QVERIFY(!f.model.hasAppeared(u"2:5173"_s));
    QVERIFY(!f.model.hasAppeared(u"9:9999"_s));
    QCOMPARE(roleOf(f.model, u"1:3000"_s, ServerListModel::ConfirmingRole), true);
    QCOMPARE(roleOf(f.model, u"2:5173"_s, ServerListModel::ConfirmingRole), false);
    QCOMPARE(roleOf(f.model, web.projectPath, ServerListModel::ConfirmingRole), true);
    // Each change tells its own row, and only that role.
    QCOMPARE(spies.structural(), 0);
    QCOMPARE(spies.changed.size(), 2);
    for (const QList<QVariant>& change : std::as_const(spies.changed)) {
        QCOMPARE(change.at(0).toModelIndex(), change.at(1).toModelIndex());
        QCOMPARE(change.at(2).value<QList<int>>(), QList<int>{ServerListModel::ConfirmingRole});
    }
    QCOMPARE(f.model.data(spies.changed.at(0).at(0).toModelIndex(), ServerListModel::KeyRole), u"1:3000"_s);
    // Setting the value it already has emits nothing.
    f.model.setConfirming(u"1:3000"_s, true);
    QCOMPARE(spies.changed.size(), 2);

    // A refresh that keeps the server keeps its state; one that loses it drops it, and it comes back fresh.
    f.scan({server(2, 5173, RuntimeKind::Vite), server(1, 3000)});
    QVERIFY(f.model.hasAppeared(u"1:3000"_s));
    QCOMPARE(roleOf(f.model, u"1:3000"_s, ServerListModel::ConfirmingRole), true);
    // Losing 1:3000 on one scan and getting it back on the next drops its appeared and confirming
    // state.
    f.scan({server(2, 5173, RuntimeKind::Vite)});
    f.scan({server(2, 5173, RuntimeKind::Vite), server(1, 3000)});
    QVERIFY(!f.model.hasAppeared(u"1:3000"_s));
    QCOMPARE(roleOf(f.model, u"1:3000"_s, ServerListModel::ConfirmingRole), false);

    // A filter that hides the saved project takes it off the list, and its question with it.
    f.model.setRuntimeFilter(u"node"_s);
    f.model.setRuntimeFilter(QString());
    QCOMPARE(roleOf(f.model, web.projectPath, ServerListModel::ConfirmingRole), false);
}

void TestServerListModel::pressWhereTheSwapWasIsRefusedForAMoment_data()
{
    // second is the next press point after a first press at (60, 11), with a guard distance of 5;
    // accepted is whether the model takes it.
    QTest::addColumn<QPointF>("second");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("same place") << QPointF(60, 11) << false;
    // Five off on both axes is still refused, so each axis is held to 5 on its own rather than
    // measured as one straight-line distance. Six off on one axis is outside the guard.
    QTest::newRow("within the double-click distance") << QPointF(65, 6) << false;
    QTest::newRow("farther on one axis") << QPointF(66, 11) << true;
}

void TestServerListModel::pressWhereTheSwapWasIsRefusedForAMoment()
{
    QFETCH(QPointF, second);
    QFETCH(bool, accepted);

    Fixture f(m_logs.path());
    f.scan({server(1, 3000)});
    const QString key = u"1:3000"_s;
    f.model.setSwapGuardDistance(5);
    // A one-hour interval means time never lifts the guard here; only position decides.
    f.model.setSwapGuardInterval(60 * 60 * 1000);

    // Presses that swap nothing are never refused.
    QVERIFY(f.model.acceptActionPress(key, QPointF(60, 11)));
    QVERIFY(f.model.acceptActionPress(key, QPointF(60, 11)));

    // The press opened the confirmation; a second one there is that click's other half.
    f.model.setConfirming(key, true);
    // With the confirmation open, a press within the distance of the last accepted press is
    // refused as the other half of a double click.
    QCOMPARE(f.model.acceptActionPress(key, second), accepted);
    // Closing it guards again, around the last press that went through.
    f.model.setConfirming(key, false);
    // Every row refuses this press. If second was accepted, it is now the last accepted press and
    // the guard sits on it. If it was refused, the guard stays on (60, 11), which second lies
    // within.
    QVERIFY(!f.model.acceptActionPress(key, second));
}

void TestServerListModel::pressGuardEndsAfterTheInterval()
{
    Fixture f(m_logs.path());
    f.scan({server(1, 3000)});
    const QString key = u"1:3000"_s;
    // Only the interval is shortened; the distance keeps the model's own setting, and a repeat at
    // the same spot is refused at first.
    f.model.setSwapGuardInterval(50);
    QVERIFY(f.model.acceptActionPress(key, QPointF(60, 11)));
    f.model.setConfirming(key, true);
    QVERIFY(!f.model.acceptActionPress(key, QPointF(60, 11)));
    // QTRY keeps retrying until the 50 ms interval has passed and the same press is accepted
    // again.
    QTRY_VERIFY(f.model.acceptActionPress(key, QPointF(60, 11)));
}

PORTHIVE_TEST_MAIN(TestServerListModel)
#include "tst_serverlistmodel.moc"
