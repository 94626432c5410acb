/*
 * Tests the snapshot service in its system-tools mode. A listing runs a process-list tool and a
 * socket-list tool and parses both outputs into process rows and socket rows. A working-directory
 * query runs the socket-list tool once for a set of pids. Most cases run on FakeCommandRunner,
 * either scripted per call or given one fixed output or error. GatedCommandRunner holds lsof back
 * until the test fires its gate, so the test can check what happens when ps fails first. The last
 * case runs the real tools against a Node server, and every case waits on the service's task with
 * waitForOutcome before checking the value, the error or the recorded calls.
 */
#include "base/oneshotsignal.h"
#include "discovery/commandrunner.h"
#include "discovery/snapshotservice.h"
#include "discovery/toolsnapshot.h"
#include "platform/listings/systemtools.h"
#include "support/awaittask.h"
#include "support/discoveryprinting.h"
#include "support/fakecommandrunner.h"
#include "support/nodeserver.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(CommandRunnerError)

namespace {

// Builds the error a socket listing gives when lsof exits non-zero, so data rows can vary the
// status and the two output streams independently.
CommandRunnerError lsofFailed(qint32 status, const QString& standardError, const QString& standardOutput)
{
    return CommandRunnerError::failed(SystemTools::socketListTool(), status, standardError, standardOutput);
}

// Lets the scripted callbacks tell the two tools apart; any call that is not the process listing
// is treated as the socket listing.
bool isProcessListing(const FakeCommandRunner::Call& call)
{
    return call.executablePath == SystemTools::processListTool();
}

// A runner whose ps fails at once and whose lsof answers only when the test opens its gate, and tells when it has.
class GatedCommandRunner final : public CommandRunner
{
public:
    // Changed by the runs, which the runner's interface makes from a const runner.
    mutable OneShotSignal gate;
    // Set only after the gate has fired and the coroutine has resumed, so the test can tell that
    // lsof had finished before the listing ended.
    mutable bool socketListingEnded = false;

    // Arguments and timeout are ignored: the reply is chosen by executable path alone.
    QCoro::Task<CommandOutput> run(const QString& executablePath, const QStringList&,
                                   std::chrono::milliseconds) const override
    {
        if (executablePath == SystemTools::processListTool())
            return failAtOnce();
        return answerWhenOpened(this);
    }

private:
    static QCoro::Task<CommandOutput> failAtOnce()
    {
        // The co_return below makes this function a coroutine, so this exception is carried by the
        // returned task and rethrown where it is awaited instead of escaping run.
        throw CommandRunnerError::timedOut(SystemTools::processListTool());
        co_return {};
    }
    // Static, taking the runner as a pointer, so the coroutine does not depend on a
    // member-function frame; it suspends in untilFired until the test fires the gate.
    static QCoro::Task<CommandOutput> answerWhenOpened(const GatedCommandRunner* self)
    {
        QCoro::Task<> opened = untilFired(&self->gate);
        co_await opened;
        self->socketListingEnded = true;
        co_return CommandOutput{u"p31\ncnode\nf3\nn127.0.0.1:3000\nTST=LISTEN\n"_s, {}, 0};
    }
};

} // namespace

// The ps and lsof path of the snapshot service (the one macOS uses), on a scripted runner and on the real tools.
class TestToolSnapshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneListingRunsPsAndLsofAndParsesBoth();
    void processListingErrorsReachTheCaller();
    void connectionListingFailures_data();
    void connectionListingFailures();
    void failedProcessListingWaitsForSocketListing();
    void workingDirectoriesAskOnlyForTheGivenProcesses();
    void emptyIdListRunsNothing();
    void workingDirectoryFailures_data();
    void workingDirectoryFailures();
    void realToolsSeeANodeServer();
};

// The parse is traced through the scripted output. ps state S+ gives false in the third field and
// T gives true; the executable and the rest of the line split at the first command column. lsof's
// LISTEN records become listeners, with the brackets stripped from [::1] and the wildcard kept as
// "*". The ESTABLISHED record 5173->50000 becomes one connection row of pid 123, command node,
// local port 5173 and remote port 50000.
void TestToolSnapshot::oneListingRunsPsAndLsofAndParsesBoth()
{
    FakeCommandRunner runner([](const FakeCommandRunner::Call& call) {
        if (isProcessListing(call))
            return CommandOutput{
                u"  123     1 S+   /usr/local/bin/node node server.js\n  124   123 T    vite vite\n"_s, {}, 0};
        return CommandOutput{u"p123\ncnode\nf23\nn[::1]:5173\nTST=LISTEN\nf24\nn[::1]:5173->[::1]:50000\n"
                             u"TST=ESTABLISHED\np124\ncvite\nf3\nn*:3000\nTST=LISTEN\n"_s,
                             {},
                             0};
    });
    SnapshotService service(&runner, SnapshotSource::SystemTools);
    const TaskOutcome<Listing> outcome = waitForOutcome(service.listing());
    QVERIFY(outcome.value);
    const QList<ProcessRow> processes{{123, 1, false, u"/usr/local/bin/node"_s, u"node server.js"_s},
                                      {124, 123, true, u"vite"_s, u"vite"_s}};
    QCOMPARE(outcome.value->processes, processes);
    QCOMPARE(outcome.value->sockets,
             (SocketRows{{{123, u"::1"_s, 5173}, {124, u"*"_s, 3000}}, {{123, u"node"_s, 5173, 50000}}}));

    // Both tools at once, each once.
    QCOMPARE(runner.calls().size(), 2);
    // ps is pinned to its literal path and is the first call; both tools get a 3000 ms timeout.
    QCOMPARE(runner.calls().at(0).executablePath, u"/bin/ps"_s);
    QCOMPARE(runner.calls().at(0).arguments, ToolSnapshot::processListArguments());
    QCOMPARE(runner.calls().at(0).timeout, 3000ms);
    QCOMPARE(runner.calls().at(1).executablePath, SystemTools::socketListTool());
    // -n and -P keep hosts and ports numeric, -iTCP limits the listing to TCP, and -F asks for the
    // pid, command, descriptor, name and TCP-state fields the parser reads.
    QCOMPARE(runner.calls().at(1).arguments, (QStringList{u"-nP"_s, u"-iTCP"_s, u"-FpcfnT"_s}));
    QCOMPARE(runner.calls().at(1).timeout, 3000ms);
}

void TestToolSnapshot::processListingErrorsReachTheCaller()
{
    FakeCommandRunner runner;
    runner.setError(CommandRunnerError::timedOut(u"/bin/ps"_s));
    SnapshotService service(&runner, SnapshotSource::SystemTools);
    // The runner is given only one error here, so the outcome shows which tool's failure the
    // caller sees.
    const TaskOutcome<Listing> outcome = waitForOutcome(service.listing());
    // Where both fail, the process listing's error is the one reported.
    QCOMPARE(outcome.errorAs<CommandRunnerError>(), CommandRunnerError::timedOut(u"/bin/ps"_s));
}

// Only an exit of 1 with both streams empty counts as "no sockets". Any text on either stream, any
// other status, a timeout or a launch failure makes the whole listing fail with that very error.
void TestToolSnapshot::connectionListingFailures_data()
{
    QTest::addColumn<CommandRunnerError>("error");
    QTest::addColumn<bool>("emptyListing");
    // lsof says nothing and exits 1 when no TCP socket is open at all.
    QTest::newRow("no sockets at all") << lsofFailed(1, {}, {}) << true;
    QTest::newRow("exit 1 with a message") << lsofFailed(1, u"lsof: no pwd entry\n"_s, {}) << false;
    QTest::newRow("exit 1 with output") << lsofFailed(1, {}, u"p1\n"_s) << false;
    QTest::newRow("other status") << lsofFailed(2, {}, {}) << false;
    QTest::newRow("timed out") << CommandRunnerError::timedOut(SystemTools::socketListTool()) << false;
    QTest::newRow("launch failed") << CommandRunnerError::launchFailed(u"No such file"_s) << false;
}

void TestToolSnapshot::connectionListingFailures()
{
    QFETCH(CommandRunnerError, error);
    QFETCH(bool, emptyListing);
    // The error is captured by copy and thrown from the callback, which is how a tool failure is
    // scripted.
    FakeCommandRunner runner([error](const FakeCommandRunner::Call& call) {
        if (!isProcessListing(call))
            throw error;
        return CommandOutput{u"  123     1 S    /usr/local/bin/node node server.js\n"_s, {}, 0};
    });
    SnapshotService service(&runner, SnapshotSource::SystemTools);
    const TaskOutcome<Listing> outcome = waitForOutcome(service.listing());
    // In the tolerated case the ps row still comes through, alongside an empty socket set.
    if (emptyListing) {
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->processes.size(), 1);
        QCOMPARE(outcome.value->sockets, SocketRows{});
    } else {
        QCOMPARE(outcome.errorAs<CommandRunnerError>(), error);
    }
}

// A listing whose ps fails leaves nothing running behind it: it ends with ps's error once lsof has ended too.
void TestToolSnapshot::failedProcessListingWaitsForSocketListing()
{
    GatedCommandRunner runner;
    SnapshotService service(&runner, SnapshotSource::SystemTools);
    QCoro::Task<Listing> listing = service.listing();
    // Lets the immediate ps failure be handled; the listing must still be pending because lsof is
    // held at the gate.
    QCoreApplication::processEvents();
    QVERIFY2(!listing.isReady(), "the listing must not end while lsof runs");

    // Opening the gate lets the lsof coroutine finish, after which the listing can end with ps's
    // error.
    runner.gate.fire();
    const TaskOutcome<Listing> outcome = waitForOutcome(std::move(listing));
    QVERIFY(runner.socketListingEnded);
    QCOMPARE(outcome.errorAs<CommandRunnerError>(), CommandRunnerError::timedOut(SystemTools::processListTool()));
}

void TestToolSnapshot::workingDirectoriesAskOnlyForTheGivenProcesses()
{
    QTemporaryDir app;
    QVERIFY(app.isValid());
    FakeCommandRunner runner;
    // Pid 501's cwd is the live temporary folder, and 502's is a path that does not exist.
    runner.setOutput(u"p501\nfcwd\nn"_s + app.path() + u"\np502\nfcwd\nn/nonexistent/porthive/app\n"_s);
    SnapshotService service(&runner, SnapshotSource::SystemTools);
    // The ids arrive out of order and with a duplicate, yet the single call asks for "501,502":
    // sorted and deduplicated.
    const TaskOutcome<WorkingDirectories> outcome = waitForOutcome(service.workingDirectories({502, 501, 502}));
    QVERIFY(outcome.value);
    // The folder that no longer exists is dropped.
    QCOMPARE(*outcome.value, (WorkingDirectories{{501, app.path()}}));
    QCOMPARE(runner.calls().size(), 1);
    QCOMPARE(runner.calls().first().executablePath, SystemTools::socketListTool());
    QCOMPARE(runner.calls().first().arguments,
             (QStringList{u"-a"_s, u"-p"_s, u"501,502"_s, u"-d"_s, u"cwd"_s, u"-Fpn"_s}));
    QCOMPARE(runner.calls().first().timeout, 1000ms);
}

void TestToolSnapshot::emptyIdListRunsNothing()
{
    FakeCommandRunner runner;
    SnapshotService service(&runner, SnapshotSource::SystemTools);
    // An empty id list resolves to an empty result without starting any tool.
    const TaskOutcome<WorkingDirectories> outcome = waitForOutcome(service.workingDirectories({}));
    QVERIFY(outcome.value);
    QVERIFY(outcome.value->isEmpty());
    QVERIFY(runner.calls().isEmpty());
}

// Rows carry @APP@ because the folder is only made in the test function, which substitutes its
// path. Only exit 1 keeps the parsed folders; any other failure yields none.
void TestToolSnapshot::workingDirectoryFailures_data()
{
    QTest::addColumn<CommandRunnerError>("error");
    QTest::addColumn<bool>("keepsFolders");
    // One of the processes has gone: lsof lists the others and exits 1.
    QTest::newRow("a process vanished") << lsofFailed(1, {}, u"p501\nfcwd\nn@APP@\n"_s) << true;
    QTest::newRow("other status") << lsofFailed(2, u"lsof: bad\n"_s, u"p501\nfcwd\nn@APP@\n"_s) << false;
    QTest::newRow("timed out") << CommandRunnerError::timedOut(SystemTools::socketListTool()) << false;
    QTest::newRow("launch failed") << CommandRunnerError::launchFailed(u"No such file"_s) << false;
}

void TestToolSnapshot::workingDirectoryFailures()
{
    QFETCH(CommandRunnerError, error);
    QFETCH(bool, keepsFolders);
    QTemporaryDir app;
    QVERIFY(app.isValid());
    FakeCommandRunner runner;
    // Rebuilds a Failed error with the placeholder replaced. For the timeout and launch-failure
    // rows this is overwritten just below by the original error.
    runner.setError(CommandRunnerError::failed(error.executablePath(), error.exitStatus(), error.standardError(),
                                               QString(error.standardOutput()).replace(u"@APP@"_s, app.path())));
    if (error.kind() != CommandRunnerError::Kind::Failed)
        runner.setError(error);
    SnapshotService service(&runner, SnapshotSource::SystemTools);
    const TaskOutcome<WorkingDirectories> outcome = waitForOutcome(service.workingDirectories({501, 502}));
    // Every failure kind still yields a value, never an error: a failed working-directory query
    // only loses folders.
    QVERIFY(outcome.value);
    const WorkingDirectories expected = keepsFolders ? WorkingDirectories{{501, app.path()}} : WorkingDirectories{};
    QCOMPARE(*outcome.value, expected);
}

void TestToolSnapshot::realToolsSeeANodeServer()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    NodeServer::Options options;
    options.workingDirectory = folder.path();
    // The server listens on port 0, so the system picks its port and the test reads it back from
    // server.port().
    NodeServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));

    CommandRunner runner;
    SnapshotService service(&runner, SnapshotSource::SystemTools);

    const TaskOutcome<Listing> listing = waitForOutcome(service.listing());
    QVERIFY2(listing.value, listing.exception ? "the listing failed" : "");
    const QList<ProcessRow>& processes = listing.value->processes;
    const auto node = std::find_if(processes.begin(), processes.end(),
                                   [&](const ProcessRow& row) { return row.pid == server.pid(); });
    QVERIFY(node != processes.end());
    // The server is this test's own child, so ps must report this process as its parent.
    QCOMPARE(node->parentPid, qint32(QCoreApplication::applicationPid()));
    QVERIFY2(node->commandLine.contains(u"server.listen(0"_s), qPrintable(node->commandLine));
    QVERIFY(
        listing.value->sockets.listeners.contains(ListenerRow{qint32(server.pid()), u"127.0.0.1"_s, server.port()}));

    const TaskOutcome<WorkingDirectories> folders =
        waitForOutcome(service.workingDirectories({qint32(server.pid()), qint32(server.pid())}));
    QVERIFY(folders.value);
    // Compared in canonical form with symlinks resolved, since the folder path handed to the
    // server may contain a link that the reported directory does not.
    QCOMPARE(folders.value->value(qint32(server.pid())), QDir(folder.path()).canonicalPath());
}

PORTHIVE_TEST_MAIN(TestToolSnapshot)
#include "tst_toolsnapshot.moc"
