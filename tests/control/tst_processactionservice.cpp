/*
 * Tests ProcessActionService under Qt Test: its error texts, which process ids it will signal, its
 * waits for processes to end, how it prepares and starts launches with one log per session, its
 * restarts and its reveals. init gives each test a fresh scratch folder, log service, recording
 * workspace and service, the last with a short start-up watch. Every process id a test learns is
 * handed to ChildGuard, and cleanup kills them all and waits until each is gone or a zombie. Tests
 * about timing drive a ManualSleeper, so time moves only when the test advances it. Tests that
 * start the fixture node dev server learn its ids and port by polling its session log for the
 * "devserver pid=… ppid=… port=…" line.
 */
#include "base/apperror.h"
#include "control/actionerror.h"
#include "control/processactionservice.h"
#include "control/serverlogservice.h"
#include "platform/launching/childprocess.h"
#include "platform/launching/processsignals.h"
#include "platform/listings/processidentity.h"
#include "platform/system/clock.h"
#include "support/awaittask.h"
#include "support/childguard.h"
#include "support/manualsleeper.h"
#include "support/processfiles.h"
#include "support/recordingworkspace.h"
#include "support/sleeperprocess.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using FileMap = QMap<QString, QByteArray>;
// Registered so these types can be QTest data columns: FileMap in prepareLaunch_data,
// ActionError::Kind in launchThatEndsAtOnceIsSeenAtOnce_data.
Q_DECLARE_METATYPE(FileMap)
Q_DECLARE_METATYPE(ActionError::Kind)

using namespace ProcessFiles;

namespace {

// Upper bound in milliseconds for the QTRY waits on real processes; each poll ends as soon as its
// condition holds, so a passing run rarely comes near it.
constexpr int serverTimeout = 30000;
// Long enough to see the shell start; the tests that poll for the server's line do not wait out the full watch.
constexpr auto shortObservation = 200ms;

// Signal 0 only probes. Only ESRCH counts as missing, so a zombie or a process this program may
// not signal still counts as existing.
bool exists(qint32 pid)
{
    return ProcessSignals::send(pid, 0) != ESRCH;
}

// A minimal server for the tests that need only ids. 4242 is just a default pid, used by
// targetProcessIDs only when `managed` is empty.
LocalServer serverWith(QList<qint32> managed, qint32 pid = 4242)
{
    LocalServer server;
    server.pid = pid;
    server.managedProcessIDs = std::move(managed);
    return server;
}

// What the server line of the fixture dev server says about itself.
struct ServerLine
{
    // Filled only from a full match in serverLine, so the zero defaults are never read.
    qint32 pid = 0;
    qint32 ppid = 0;
    qint64 port = 0;
};

// The outcome's failure as the service's own error; none when it succeeded or failed otherwise.
std::optional<ActionError> actionErrorOf(const LaunchOutcome& outcome)
{
    // A succeeded outcome has no failure.
    if (!outcome.failure)
        return std::nullopt;
    // The failure is a variant. Any alternative other than ActionError gives none, so a QVERIFY on
    // the result also catches a failure of the wrong type.
    if (const auto* error = std::get_if<ActionError>(&*outcome.failure))
        return *error;
    return std::nullopt;
}

// Moves the sleeper's time to just before `limit` and then to it; the task's result, or none when it ended before.
template<typename T>
std::optional<T> atItsLimit(ManualSleeper& sleeper, QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    // Stopping one millisecond short tells a wait that ends at its limit apart from one that ended
    // early. For example, with a limit of 3000 ms the sleeper moves to 2999 ms, queued work runs,
    // and only then the last millisecond is given.
    sleeper.advance(limit - std::chrono::milliseconds(1));
    // Lets the coroutine resumed by the advance run before isReady is checked.
    QCoreApplication::processEvents();
    if (task.isReady())
        return std::nullopt;
    sleeper.advance(std::chrono::milliseconds(1));
    // The advances add up: after the second, the sleeper stands exactly at `limit`.
    return awaitTask(std::move(task));
}

QString failureText(const LaunchOutcome& outcome)
{
    // Only a diagnostic for QVERIFY2; empty on success, where error() is never reached.
    return outcome.succeeded() ? QString() : outcome.error().description();
}

// The kind of the outcome's failure, for QCOMPARE.
std::optional<ActionError::Kind> failureKind(const LaunchOutcome& outcome)
{
    const std::optional<ActionError> error = actionErrorOf(outcome);
    // None both on success and for a failure that is not an ActionError, so a QCOMPARE against a
    // kind fails in either case.
    return error ? std::optional(error->kind()) : std::nullopt;
}

std::optional<ServerLine> serverLine(const ServerLogSession& session)
{
    // Compiled once for all calls. The whole log is read on each call, and the result is none
    // until the server has written its line, which is why callers poll it inside QTRY.
    static const QRegularExpression line(u"devserver pid=(\\d+) ppid=(\\d+) port=(\\d+)"_s);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(readFile(session.fileURL.toLocalFile())));
    if (!match.hasMatch())
        return std::nullopt;
    // The groups hold digits only, so the conversions cannot meet a sign or other text.
    return ServerLine{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toLongLong()};
}

} // namespace

// The service under test is rebuilt for each test in init. Tests needing other timing build their
// own through fullyWatching or onManualTime, or by calling the constructor directly.
class TestProcessActionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void actionErrorTexts_data();
    void actionErrorTexts();

    void targetProcessIDs_data();
    void targetProcessIDs();
    void waitForExit();
    void exitWaitEndsWithTheLastProcess();
    void signalsReachARealProcess();
    void vanishedProcessCountsAsSignalled();
    void failedSignalIsASystemError();
    void nothingToSignalFails_data();
    void reusedIdSurvivesEveryAction();
    void nothingToSignalFails();

    void prepareLaunch_data();
    void prepareLaunch();
    void missingCommandCreatesNoLog();
    void unusableLogFolderFailsWithLogUnavailable();

    void commandThatExitsZeroStarts();
    void commandThatExitsOneFails();
    void childEndedBySignalReportsTheSignal();
    void missingFolderFailsWithMinusOne();
    void childInheritsOnlyItsStandardStreams();
    void launchThatEndsAtOnceIsSeenAtOnce_data();
    void launchThatEndsAtOnceIsSeenAtOnce();
    void launchWaitEndsAtItsLimit_data();
    void launchWaitEndsAtItsLimit();

    void restartTwiceInARow();
    void restartPausedServer();
    void restartOfServerIgnoringTermFails();
    void restartWithoutProjectPathTouchesNothing();
    void restartWithoutCommandSendsNoSignal();
    void restartOfACommandNotReadExactlyRunsNothingElse();

    void reveal();

private:
    // Makes a new folder under the scratch folder for each call and fills it with `files`, given
    // as names relative to it.
    QString makeProject(const FileMap& files = {});
    // Starts the fixture server through the service and waits until it listens.
    void startDevServer(std::optional<LocalServer>& server, const QStringList& extraArguments = {});
    // Rebuilds a LocalServer from the server's log line, in the shape a scan would report, so
    // restart and the signal actions see what they would in the application.
    LocalServer serverFor(const ServerLogSession& session, const ServerLine& line, const QString& command) const;
    // Any pid handed here is killed in cleanup, even when the test fails part way.
    void track(qint32 pid) { ChildGuard::track(pid); }
    // Names only, sorted, of the files in the log root.
    QStringList logFiles() const;
    // Watches a start as long as the application does, for the tests of what that watch decides.
    ProcessActionService fullyWatching() const { return ProcessActionService(m_logs, m_workspace); }
    // Runs launches in /bin/sh through the log writer, with waits bounded on `sleeper`.
    ProcessActionService onManualTime(std::shared_ptr<ManualSleeper> sleeper) const
    {
        // /bin/sh in place of the default shell. launchThatEndsAtOnceIsSeenAtOnce relies on this
        // shell running the home's .profile at start-up.
        LaunchSetup setup;
        setup.shell = u"/bin/sh"_s;
        // PORTHIVE_LOG_WRITER is the build's path to the log writer program, which carries the
        // launch's output into its log.
        setup.logWriter = QStringLiteral(PORTHIVE_LOG_WRITER);
        return ProcessActionService(m_logs, m_workspace, ProcessActionService::defaultStartupObservation, setup,
                                    std::move(sleeper));
    }
    // The id the one launch's output names after `name=`, once it is in its log; tracked, so it is killed.
    qint32 idInLog(const QString& name);

    // Recreated in init, so logs and projects of one test never show in another's logFiles().
    std::unique_ptr<QTemporaryDir> m_scratch;
    // Shared with each service a test builds, so logFiles() sees the logs of those services too.
    std::shared_ptr<ServerLogService> m_logs;
    // Records each path the service asks to reveal; its answer can be set to make a reveal fail.
    std::shared_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<ProcessActionService> m_service;
    // An empty project folder made in init, used as the working folder of most launches.
    QString m_project;
};

void TestProcessActionService::initTestCase()
{
    // The login shell reads the (temporary) home's start-up files; give it an empty one.
    QVERIFY(writeFile(QDir::homePath() + u"/.zshrc"_s, {}));
    // Checked once, so a system without it fails here rather than in every launch test.
    QVERIFY(QFile::exists(u"/bin/zsh"_s));
    ChildGuard::installTerminateHandler();
}

void TestProcessActionService::init()
{
    // A new temporary folder per test; it is removed when replaced by the next test's folder or
    // destroyed.
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
    m_logs = std::make_shared<ServerLogService>(m_scratch->filePath(u"logs"_s), SystemClock::shared());
    m_workspace = std::make_shared<RecordingWorkspace>();
    // shortObservation keeps the dev server tests fast; tests that judge the end of the watch use
    // fullyWatching instead.
    m_service = std::make_unique<ProcessActionService>(m_logs, m_workspace, shortObservation);
    m_project = makeProject();
}

void TestProcessActionService::cleanup()
{
    // A grandchild left to an init that does not reap may linger as a zombie; that is gone enough here.
    for (const qint32 pid : ChildGuard::killAll())
        QTRY_VERIFY_WITH_TIMEOUT(!exists(pid) || processState(pid) == 'Z', serverTimeout);
    // Both services are dropped so nothing holds the old log service once the next init replaces
    // the scratch folder.
    m_service.reset();
    m_logs.reset();
}

QString TestProcessActionService::makeProject(const FileMap& files)
{
    // Static, so folder names stay distinct even across tests whose scratch folders differ, and
    // within a test that calls this more than once. The first call gives "project-1".
    static int count = 0;
    const QString folder = m_scratch->filePath(u"project-%1"_s.arg(++count));
    // qFatal rather than QVERIFY: QVERIFY returns from the function, which cannot be done from one
    // that returns a QString.
    if (!QDir().mkpath(folder))
        qFatal("cannot create a project folder");
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!writeFile(folder + u'/' + it.key(), it.value()))
            qFatal("cannot write a fixture file");
    }
    return folder;
}

QStringList TestProcessActionService::logFiles() const
{
    // Hidden is included so a dot-file written to the log root still counts. Sorting makes
    // comparisons independent of directory order.
    QStringList names = QDir(m_logs->rootDirectory()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

LocalServer TestProcessActionService::serverFor(const ServerLogSession& session, const ServerLine& line,
                                                const QString& command) const
{
    LocalServer server;
    server.pid = line.pid;
    // As the scan lists it: the launcher first (when the shell did not replace itself), the listener last.
    if (line.ppid != ProcessSignals::ownProcessId())
        server.managedProcessIDs.append(line.ppid);
    // The listener is always listed, whether or not the launcher is.
    server.managedProcessIDs.append(line.pid);
    server.port = line.port;
    server.rawCommandLine = command;
    server.projectPath = session.projectPath;
    return server;
}

void TestProcessActionService::startDevServer(std::optional<LocalServer>& server, const QStringList& extraArguments)
{
    // For example "node <test data>/devserver.js --ignore-sigterm" when one extra argument is
    // given. The same text is passed as both commands of the remembered project.
    const QString command = (QStringList{u"node"_s, TestHome::dataFile(u"devserver.js"_s)} + extraArguments).join(u' ');
    const LaunchOutcome outcome =
        awaitTask(m_service->startProject(RememberedProject{m_project, command, command, RuntimeKind::Node, {}}));
    // On failure the service's own description is printed.
    QVERIFY2(outcome.succeeded(), qPrintable(failureText(outcome)));
    const ServerLogSession session = *outcome.session;
    std::optional<ServerLine> line;
    // The assignment inside the check keeps the last parse, so after the wait `line` holds the
    // parsed values.
    QTRY_VERIFY_WITH_TIMEOUT((line = serverLine(session)).has_value(), serverTimeout);
    // Only ids that are not this program are tracked, since cleanup kills every tracked id.
    track(line->pid);
    if (line->ppid != ProcessSignals::ownProcessId())
        track(line->ppid);
    server = serverFor(session, *line, command);
}

void TestProcessActionService::actionErrorTexts_data()
{
    // Kinds go in as int; actionErrorTexts turns them back with a cast.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("description");
    // Only the LaunchFailed rows use the status: it goes into the text in parentheses, whether it
    // is an exit code, -1 or a signal number.
    QTest::newRow("launch failed") << int(ActionError::Kind::LaunchFailed) << 1
                                   << u"Launch failed (1) \u2014 open logs for details"_s;
    QTest::newRow("launch could not start")
        << int(ActionError::Kind::LaunchFailed) << -1 << u"Launch failed (-1) \u2014 open logs for details"_s;
    QTest::newRow("launch ended by a signal")
        << int(ActionError::Kind::LaunchFailed) << 15 << u"Launch failed (15) \u2014 open logs for details"_s;
    QTest::newRow("missing project path")
        << int(ActionError::Kind::MissingProjectPath) << 0 << u"Project path unavailable"_s;
    QTest::newRow("missing launch command")
        << int(ActionError::Kind::MissingLaunchCommand) << 0 << u"Launch command unavailable"_s;
    QTest::newRow("log unavailable") << int(ActionError::Kind::LogUnavailable) << 0
                                     << u"Could not create a private Porthive log"_s;
    QTest::newRow("restart processes still running")
        << int(ActionError::Kind::RestartProcessesStillRunning) << 0
        << u"Restart stopped because part of the previous server is still running"_s;
    QTest::newRow("no process to signal")
        << int(ActionError::Kind::NoProcessToSignal) << 0 << u"Porthive may not signal the processes of this server"_s;
    QTest::newRow("command not replayable")
        << int(ActionError::Kind::CommandNotReplayable) << 0
        << u"Restart unavailable \u2014 the command that started it cannot be run again exactly"_s;
    QTest::newRow("launch too long") << int(ActionError::Kind::LaunchTooLong) << 0
                                     << u"Too long to run \u2014 a variable or argument is over the system's limit"_s;
    QTest::newRow("launch too large")
        << int(ActionError::Kind::LaunchTooLarge) << 0
        << u"Too large to run \u2014 the command and its variables are over the system's limit"_s;
    QTest::newRow("login shell unavailable") << int(ActionError::Kind::LoginShellUnavailable) << 0
                                             << u"Login shell unavailable \u2014 the command cannot run"_s;
    QTest::newRow("command not run") << int(ActionError::Kind::CommandNotRun) << 0
                                     << u"Launch failed \u2014 the login shell ended before it ran the command"_s;
}

void TestProcessActionService::actionErrorTexts()
{
    // Each row builds one kind through its own factory and compares the text with the row's.
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, description);
    const auto make = [&] {
        switch (ActionError::Kind(kind)) {
        case ActionError::Kind::LaunchFailed:
            return ActionError::launchFailed(status, u"log"_s, {});
        case ActionError::Kind::MissingProjectPath:
            return ActionError::missingProjectPath();
        case ActionError::Kind::MissingLaunchCommand:
            return ActionError::missingLaunchCommand();
        case ActionError::Kind::LogUnavailable:
            return ActionError::logUnavailable();
        case ActionError::Kind::RestartProcessesStillRunning:
            return ActionError::restartProcessesStillRunning();
        case ActionError::Kind::NoProcessToSignal:
            return ActionError::noProcessToSignal();
        case ActionError::Kind::CommandNotReplayable:
            return ActionError::commandNotReplayable();
        case ActionError::Kind::LaunchTooLong:
            return ActionError::launchTooLong();
        case ActionError::Kind::LaunchTooLarge:
            return ActionError::launchTooLarge();
        case ActionError::Kind::LoginShellUnavailable:
            return ActionError::loginShellUnavailable();
        case ActionError::Kind::CommandNotRun:
            return ActionError::commandNotRun(u"log"_s, {});
        }
        // Each enumerator returns above; this is reached only for an int that names no kind.
        Q_UNREACHABLE();
    };
    const ActionError error = make();
    QCOMPARE(error.description(), description);
    // The same type name for every kind, whatever its text.
    QCOMPARE(error.typeName(), u"ActionError"_s);
    if (ActionError::Kind(kind) == ActionError::Kind::LaunchFailed) {
        // An em dash with one space on each side, not a hyphen.
        const QString text = error.description();
        // Worked through "Launch failed (1) — open…": ") " is found at 16, so dash is 18; 17 and
        // 19 must be spaces.
        const qsizetype dash = text.indexOf(u") "_s) + 2;
        QCOMPARE(text.at(dash), QChar(0x2014));
        QCOMPARE(text.at(dash - 1), u' ');
        QCOMPARE(text.at(dash + 1), u' ');
    }
}

void TestProcessActionService::targetProcessIDs_data()
{
    // The rows state the service's rules: managed ids keep their order and are used in place of
    // the pid, 0, 1, negatives and this program's id are dropped, each id appears once, and the
    // result may be empty.
    QTest::addColumn<QList<qint32>>("managed");
    QTest::addColumn<qint32>("pid");
    QTest::addColumn<QList<qint32>>("expected");
    const qint32 own = ProcessSignals::ownProcessId();
    QTest::newRow("managed ids in order") << QList<qint32>{30, 10, 20} << 20 << QList<qint32>{30, 10, 20};
    QTest::newRow("pid when none are managed") << QList<qint32>{} << 42 << QList<qint32>{42};
    // From {0, 1, -5, 7, -1} only 7 survives.
    QTest::newRow("never 0, 1 or negative") << QList<qint32>{0, 1, -5, 7, -1} << 7 << QList<qint32>{7};
    QTest::newRow("never this program") << QList<qint32>{own, 9} << 9 << QList<qint32>{9};
    // First occurrences are kept: {5, 6, 5, 6, 5} gives {5, 6}.
    QTest::newRow("repeats once") << QList<qint32>{5, 6, 5, 6, 5} << 6 << QList<qint32>{5, 6};
    // When every id is dropped, the pid is not used in their place and the list is empty.
    QTest::newRow("only this program") << QList<qint32>{own} << own << QList<qint32>{};
    // With no managed ids the pid is the candidate, but 1 is dropped like any other listed 1.
    QTest::newRow("init as the pid") << QList<qint32>{} << 1 << QList<qint32>{};
}

void TestProcessActionService::targetProcessIDs()
{
    QFETCH(QList<qint32>, managed);
    QFETCH(qint32, pid);
    QFETCH(QList<qint32>, expected);
    QCOMPARE(m_service->targetProcessIDs(serverWith(managed, pid)), expected);
}

void TestProcessActionService::waitForExit()
{
    // Time moves only when the test moves it: what ends the waits below is the processes' own end.
    const auto sleeper = std::make_shared<ManualSleeper>();
    const ProcessActionService service(m_logs, m_workspace, shortObservation, {}, sleeper);
    // An empty list ends at once with true, without any time passing.
    QVERIFY(awaitTask(service.waitForProcessesToExit({}, 10s)));
    // Far above any process id the kernel hands out.
    QVERIFY(awaitTask(service.waitForProcessesToExit({0x7ffffff0}, 10s)));

    // Ended, but its parent (this test, as a terminal multiplexer might) has not collected it: it still answers
    // signals, yet runs nothing, so it counts as gone.
    const pid_t ended = ::fork();
    // The child exits at once; as its parent, this test keeps it a zombie until it is reaped.
    QVERIFY(ended >= 0);
    if (ended == 0)
        ::_exit(0);
    // Reaps the zombie whatever way the test leaves, so it outlives no assertion.
    const auto collect = qScopeGuard([ended] { ::waitpid(ended, nullptr, 0); });
    QTRY_VERIFY(ProcessIdentity::hasEnded(qint32(ended)));
    // The zombie still answers signal 0, so exists() alone would count it as running.
    QCOMPARE(ProcessSignals::send(qint32(ended), 0), 0);
    QVERIFY(awaitTask(service.waitForProcessesToExit({qint32(ended)}, 10s)));
    // A check that hasEnded does not just answer true for any process.
    QVERIFY(!ProcessIdentity::hasEnded(ProcessSignals::ownProcessId()));
    // Time never moved, so every wait above ended because its processes ended, not at a limit.
    QCOMPARE(sleeper->now(), 0ms);
}

// The wait ends the moment the last process ends, whatever its limit; only a process that runs on waits it out.
void TestProcessActionService::exitWaitEndsWithTheLastProcess()
{
    const auto sleeper = std::make_shared<ManualSleeper>();
    const ProcessActionService service(m_logs, m_workspace, shortObservation, {}, sleeper);
    // Two real children that run until killed or stopped.
    const qint32 first = SleeperProcess::start();
    const qint32 second = SleeperProcess::start();
    QVERIFY(first > 0 && second > 0);

    QCoro::Task<bool> wait = service.waitForProcessesToExit({first, second}, ProcessActionService::restartExitTimeout);
    // One sleep pending shows the wait is under way, between its checks.
    QCOMPARE(sleeper->waiting(), 1);
    QCOMPARE(::kill(first, SIGKILL), 0);
    QTRY_VERIFY(ProcessIdentity::hasEnded(first));
    QCoreApplication::processEvents();
    // The first process has ended but the second has not, so the wait must still be pending.
    QVERIFY(!wait.isReady());
    // Killed, not yet collected: that is ended enough.
    QCOMPARE(::kill(second, SIGKILL), 0);
    // Ends with true as soon as the second is gone, without the sleeper moving.
    QVERIFY(awaitTask(std::move(wait)));
    QCOMPARE(sleeper->now(), 0ms);
    // Reaps both, since killing alone left them as zombies.
    SleeperProcess::stop(first);
    SleeperProcess::stop(second);

    // This program runs on: the wait ends at its limit, not a millisecond before.
    const std::optional<bool> ended = atItsLimit(
        *sleeper,
        service.waitForProcessesToExit({ProcessSignals::ownProcessId()}, ProcessActionService::restartExitTimeout),
        ProcessActionService::restartExitTimeout);
    // false means the limit was reached with the process still running; an early end would give
    // none instead.
    QCOMPARE(ended, std::optional(false));
}

void TestProcessActionService::signalsReachARealProcess()
{
    std::optional<LocalServer> server;
    startDevServer(server);
    QVERIFY(server);
    const qint32 pid = server->pid;

    m_service->pause(*server);
    // 'T' is the stopped state in the process table; QTRY allows for the signal to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(processState(pid), 'T', serverTimeout);
    m_service->resume(*server);
    QTRY_VERIFY_WITH_TIMEOUT(processState(pid) != 'T', serverTimeout);
    m_service->forceTerminate(*server);
    // Reaped at once: no zombie answers signal 0.
    QVERIFY(awaitTask(m_service->waitForProcessesToExit({pid}, 20s)));
}

// Ids far above what the kernel hands out: none of these calls may throw for processes that no
// longer exist. The test passes by reaching its end.
void TestProcessActionService::vanishedProcessCountsAsSignalled()
{
    const LocalServer gone = serverWith({0x7ffffff0, 0x7ffffff1});
    m_service->forceTerminate(gone);
    m_service->pause(gone);
    m_service->resume(gone);
    m_service->sendSignal(SIGTERM, gone);
}

void TestProcessActionService::failedSignalIsASystemError()
{
    std::optional<LocalServer> server;
    startDevServer(server);
    QVERIFY(server);
    try {
        // The signal number is out of range, so the send fails with EINVAL and the service throws
        // it as a SystemError.
        m_service->sendSignal(100000, *server);
        QFAIL("an invalid signal was accepted");
    } catch (const SystemError& error) {
        QCOMPARE(error.code(), EINVAL);
        QCOMPARE(error.description(), QString::fromLocal8Bit(std::strerror(EINVAL)));
    }
    // The refused signal left the server running.
    QVERIFY(exists(server->pid));
}

void TestProcessActionService::nothingToSignalFails_data()
{
    // Each row leaves no target after the filtering rules shown in targetProcessIDs_data, so every
    // action must refuse.
    QTest::addColumn<QList<qint32>>("managed");
    QTest::addColumn<qint32>("pid");
    const qint32 own = ProcessSignals::ownProcessId();
    QTest::newRow("this program") << QList<qint32>{own} << own;
    QTest::newRow("init") << QList<qint32>{} << 1;
    QTest::newRow("init and this program") << QList<qint32>{1, own} << own;
    // Only 0 and negatives, with 0 as the pid: nothing remains.
    QTest::newRow("no process id") << QList<qint32>{0, -7} << 0;
}

void TestProcessActionService::nothingToSignalFails()
{
    QFETCH(QList<qint32>, managed);
    QFETCH(qint32, pid);
    const LocalServer server = serverWith(managed, pid);
    // True only for an ActionError of this kind. A call that does not throw gives false; other
    // exceptions are not caught here.
    const auto fails = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const ActionError& error) {
            return error.kind() == ActionError::Kind::NoProcessToSignal;
        }
        return false;
    };
    QVERIFY(fails([&] { m_service->forceTerminate(server); }));
    QVERIFY(fails([&] { m_service->pause(server); }));
    QVERIFY(fails([&] { m_service->resume(server); }));
    QVERIFY(fails([&] { m_service->sendSignal(SIGTERM, server); }));
}

void TestProcessActionService::reusedIdSurvivesEveryAction()
{
    // A server as a scan listed it, with the start time of its process...
    const qint32 listed = SleeperProcess::start();
    QVERIFY(listed > 0);
    // The start time identifies this exact process, beyond its id, in a later check.
    const quint64 listedStart = *ProcessIdentity::startTime(listed);
    LocalServer server = serverWith({listed}, listed);
    server.processStartTimes = {{listed, listedStart}};
    server.projectPath = m_project;
    server.rawCommandLine = u"true"_s;

    // ...whose process is gone by the time the user acts, its id taken by an unrelated process.
    SleeperProcess::stop(listed);
    // Starts a new sleeper under the same id; 0 when the system does not let the id be chosen.
    const qint32 other = SleeperProcess::startWithPid(listed, listedStart);
    if (other == 0)
        QSKIP("this system does not let the test choose process ids");

    // The listed process counts as gone: every action succeeds and the other process gets no signal.
    m_service->pause(server);
    m_service->sendSignal(SIGTERM, server);
    m_service->forceTerminate(server);
    const LaunchOutcome outcome = awaitTask(m_service->restart(server));
    // Restart treats the listed process as already gone and goes on to launch "true" in the
    // project.
    QVERIFY(outcome.succeeded());
    QVERIFY(QFile::exists(outcome.session->fileURL.toLocalFile()));
    QVERIFY(SleeperProcess::isRunning(other));
    // The other process was neither stopped by pause nor ended by the terminate or SIGTERM.
    QVERIFY(processState(other) != 'T');
    SleeperProcess::stop(other);
}

void TestProcessActionService::prepareLaunch_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<FileMap>("files");
    QTest::addColumn<QString>("expected");

    // A package.json with a dev script next to a pnpm lock file, which is what makes "pnpm dev"
    // the project's command in the rows below.
    const FileMap pnpmProject{{u"package.json"_s, R"({"scripts": {"dev": "vite"}})"}, {u"pnpm-lock.yaml"_s, {}}};
    // A command that can be replayed is kept, only trimmed of surrounding white space and the
    // newline.
    QTest::newRow("replayable kept, trimmed") << u"  node server.js \n"_s << pnpmProject << u"node server.js"_s;
    QTest::newRow("bare dev becomes the project's command") << u"dev"_s << pnpmProject << u"pnpm dev"_s;
    QTest::newRow("process title becomes the project's command") << u"(node)"_s << pnpmProject << u"pnpm dev"_s;
    // The scan gives the project's dev script where a "dev:" script ran under it; one the user ran runs.
    QTest::newRow("dev sub-script runs as it is") << u"pnpm dev:web"_s << pnpmProject << u"pnpm dev:web"_s;
}

void TestProcessActionService::prepareLaunch()
{
    QFETCH(QString, command);
    QFETCH(FileMap, files);
    QFETCH(QString, expected);
    const QString project = makeProject(files);

    // Preparing already creates the session's log file, before anything runs.
    const PreparedLaunch prepared = awaitTask(m_service->prepareLaunch(command, project));
    QCOMPARE(prepared.command, expected);
    QCOMPARE(prepared.projectPath, project);
    QCOMPARE(prepared.session.projectPath, project);
    QVERIFY(prepared.logFile.isValid());
    QVERIFY(QFile::exists(prepared.session.fileURL.toLocalFile()));
    // Open for writing (and reading, for the log writer's cut), not appending, and never inherited.
    QVERIFY((::fcntl(prepared.logFile.get(), F_GETFL) & O_ACCMODE) == O_RDWR);
    QVERIFY(!(::fcntl(prepared.logFile.get(), F_GETFL) & O_APPEND));
    QVERIFY(::fcntl(prepared.logFile.get(), F_GETFD) & FD_CLOEXEC);
}

void TestProcessActionService::missingCommandCreatesNoLog()
{
    // The manifest has only a start script, so the bare "dev" cannot be turned into a command.
    const QString project = makeProject({{u"package.json"_s, R"({"scripts": {"start": "node ."}})"}});
    const LaunchOutcome outcome =
        awaitTask(m_service->startProject(RememberedProject{project, u"dev"_s, u"dev"_s, RuntimeKind::Node, {}}));
    // Stage None with no session and no log file: the command is refused before any log is made.
    QCOMPARE(outcome.reached, LaunchOutcome::Stage::None);
    QCOMPARE(failureKind(outcome), ActionError::Kind::MissingLaunchCommand);
    QCOMPARE(outcome.error().description(), u"Launch command unavailable"_s);
    QVERIFY(!outcome.session);
    QCOMPARE(logFiles(), QStringList());
}

void TestProcessActionService::unusableLogFolderFailsWithLogUnavailable()
{
    // A regular file where a folder is needed, so the log root under it can never be created.
    const QString blocker = m_scratch->filePath(u"blocker"_s);
    QVERIFY(writeFile(blocker, "x"));
    auto logs = std::make_shared<ServerLogService>(blocker + u"/logs"_s, SystemClock::shared());
    ProcessActionService service(logs, m_workspace);
    try {
        awaitTask(service.prepareLaunch(u"echo hi"_s, m_project));
        QFAIL("a launch was prepared without a log");
    } catch (const ActionError& error) {
        QCOMPARE(error.kind(), ActionError::Kind::LogUnavailable);
        QCOMPARE(error.description(), u"Could not create a private Porthive log"_s);
    }
}

void TestProcessActionService::commandThatExitsZeroStarts()
{
    // Watches for the full default time, so a command that exits 0 within it is judged by its
    // exit.
    ProcessActionService service = fullyWatching();
    const LaunchOutcome outcome = awaitTask(
        service.startProject(RememberedProject{m_project, u"echo started in $PWD"_s, {}, RuntimeKind::Node, {}}));
    QVERIFY(outcome.succeeded());
    QCOMPARE(outcome.reached, LaunchOutcome::Stage::Launched);
    const ServerLogSession session = *outcome.session;
    QCOMPARE(session.projectPath, m_project);
    // $PWD shows the command ran in the project folder; the log holds the output as written.
    QCOMPARE(readFile(session.fileURL.toLocalFile()).trimmed(), (u"started in "_s + m_project).toUtf8());
}

void TestProcessActionService::commandThatExitsOneFails()
{
    ProcessActionService service = fullyWatching();
    // Writes to stdout and stderr, with colour escapes on stderr, then exits 1 through false.
    const LaunchOutcome outcome = awaitTask(service.startProject(RememberedProject{
        m_project, u"echo boom; echo 'broken \x1b[31mred\x1b[0m' >&2; false"_s, {}, RuntimeKind::Node, {}}));
    const std::optional<ActionError> error = actionErrorOf(outcome);
    QVERIFY2(error, "a failing command counted as started");
    QCOMPARE(outcome.reached, LaunchOutcome::Stage::Launched);
    QCOMPARE(error->kind(), ActionError::Kind::LaunchFailed);
    QCOMPARE(error->status(), 1);
    QCOMPARE(error->description(), u"Launch failed (1) \u2014 open logs for details"_s);
    // The cleaned tail: both streams, escape sequences gone.
    QCOMPARE(error->logText(), u"boom\nbroken red\n"_s);
    QCOMPARE(outcome.session, std::optional(error->session()));
    const QString path = outcome.session->fileURL.toLocalFile();
    // The file itself keeps the raw bytes, escapes included.
    QCOMPARE(readFile(path), QByteArray("boom\nbroken \x1b[31mred\x1b[0m\n"));
    // Exactly one log: the failed session's stays.
    QCOMPARE(logFiles(), QStringList{QFileInfo(path).fileName()});
}

void TestProcessActionService::childEndedBySignalReportsTheSignal()
{
    ProcessActionService service = fullyWatching();
    // exec replaces the shell with one that sends SIGTERM to itself, so the launch ends by a
    // signal and not by an exit code.
    const LaunchOutcome outcome = awaitTask(service.startProject(
        RememberedProject{m_project, u"exec /bin/sh -c 'kill -TERM $$'"_s, {}, RuntimeKind::Node, {}}));
    const std::optional<ActionError> error = actionErrorOf(outcome);
    QVERIFY2(error, "a command ended by a signal counted as started");
    QCOMPARE(error->kind(), ActionError::Kind::LaunchFailed);
    // The status is the signal's number, the same form as the "launch ended by a signal" row of
    // actionErrorTexts.
    QCOMPARE(error->status(), ProcessSignals::terminateSignal());
}

void TestProcessActionService::missingFolderFailsWithMinusOne()
{
    // Never created, so changing into it fails before the command can run.
    const QString missing = m_scratch->filePath(u"no-such-project"_s);
    const LaunchOutcome outcome =
        awaitTask(m_service->startProject(RememberedProject{missing, u"node server.js"_s, {}, RuntimeKind::Node, {}}));
    const std::optional<ActionError> error = actionErrorOf(outcome);
    QVERIFY2(error, "a launch in a missing folder counted as started");
    // Prepared, with nothing to stop, but never started.
    QCOMPARE(outcome.reached, LaunchOutcome::Stage::Stopped);
    QCOMPARE(error->kind(), ActionError::Kind::LaunchFailed);
    QCOMPARE(error->status(), -1);
    QCOMPARE(error->description(), u"Launch failed (-1) \u2014 open logs for details"_s);
    // The log holds the system's text for ENOENT and the missing path, so the user can tell why.
    QVERIFY2(error->logText().contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(error->logText()));
    QVERIFY(error->logText().contains(missing));
    // The reason is in the session's log, which stays.
    QVERIFY(outcome.session);
    // The log is that same text plus one newline.
    QCOMPARE(readFile(outcome.session->fileURL.toLocalFile()), error->logText().toUtf8() + '\n');
}

void TestProcessActionService::childInheritsOnlyItsStandardStreams()
{
    // A descriptor this program leaves open for inheritance, the way a careless library might.
    const int leaked = ::open("/dev/null", O_RDONLY);
    QVERIFY(leaked >= 0);
    const auto closeLeaked = qScopeGuard([leaked] { ::close(leaked); });

    const LaunchOutcome outcome = awaitTask(m_service->startProject(
        RememberedProject{m_project, u"echo child=$$; exec sleep 120"_s, {}, RuntimeKind::Node, {}}));
    QVERIFY(outcome.succeeded());
    const QString log = outcome.session->fileURL.toLocalFile();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("child="), serverTimeout);
    // "child=1234\n" gives "1234"; sleep writes nothing further to the log.
    const qint32 pid = QString::fromUtf8(readFile(log)).section(u'=', 1).trimmed().toInt();
    QVERIFY(pid > 1);
    track(pid);

    const QDir fds(u"/proc/%1/fd"_s.arg(pid));
    QStringList names = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    // Only stdin, stdout and stderr remain: the leaked descriptor and the log file's own
    // descriptor were not inherited.
    QCOMPARE(names, (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    // stdin is /dev/null, while stdout and stderr both point to the session's log.
    QCOMPARE(QFile::symLinkTarget(fds.filePath(u"0"_s)), u"/dev/null"_s);
    QCOMPARE(QFile::symLinkTarget(fds.filePath(u"1"_s)), log);
    QCOMPARE(QFile::symLinkTarget(fds.filePath(u"2"_s)), log);
    // A session of its own: this program's terminal and its end do not reach it.
    QCOMPARE(statField(pid, 3), qint64(pid));
}

qint32 TestProcessActionService::idInLog(const QString& name)
{
    // For example, name "left" matches "left=5678" and captures 5678.
    const QRegularExpression line(name + u"=(\\d+)"_s);
    QRegularExpressionMatch match;
    const auto found = [&] {
        const QStringList logs = logFiles();
        // Waits for exactly one log, the one launch's, before its text is read.
        if (logs.size() != 1)
            return false;
        match = line.match(QString::fromUtf8(readFile(QDir(m_logs->rootDirectory()).filePath(logs.first()))));
        return match.hasMatch();
    };
    if (!QTest::qWaitFor(found, serverTimeout))
        return 0;
    const qint32 pid = match.captured(1).toInt();
    track(pid);
    return pid;
}

void TestProcessActionService::launchThatEndsAtOnceIsSeenAtOnce_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QString>("command");
    QTest::addColumn<ActionError::Kind>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logText");

    // A non-zero exit is LaunchFailed with that code, and the output before it is the log text.
    QTest::newRow("the command fails") << QByteArray() << u"echo boom; exit 3"_s << ActionError::Kind::LaunchFailed << 3
                                       << u"boom\n"_s;
    // Ends well, but never got to the command.
    QTest::newRow("a start-up file ends the shell") << QByteArray("echo profile ran\nexit 0\n") << u"echo never"_s
                                                    << ActionError::Kind::CommandNotRun << 0 << u"profile ran\n"_s;
}

// The watch of a launch ends the moment its shell does, with the last of its output through the log writer: neither
// the watch nor the writer's drain waits for its time to run out, which here never moves.
void TestProcessActionService::launchThatEndsAtOnceIsSeenAtOnce()
{
    QFETCH(QByteArray, profile);
    QFETCH(QString, command);
    QFETCH(ActionError::Kind, kind);
    QFETCH(int, status);
    QFETCH(QString, logText);
    // Written in the test's home, where the login /bin/sh of onManualTime reads it; the guard
    // removes it so later tests start without it. The empty profile of the first row does nothing.
    const QString profilePath = QDir::homePath() + u"/.profile"_s;
    QVERIFY(writeFile(profilePath, profile));
    const auto removeProfile = qScopeGuard([profilePath] { QFile::remove(profilePath); });
    const auto sleeper = std::make_shared<ManualSleeper>();
    // Manual time: any wait on the sleeper would hang until advanced, so an outcome at all proves
    // that no wait ran to its limit.
    ProcessActionService service = onManualTime(sleeper);

    const LaunchOutcome outcome =
        awaitTask(service.startProject(RememberedProject{m_project, command, {}, RuntimeKind::Node, {}}));
    const std::optional<ActionError> error = actionErrorOf(outcome);
    QVERIFY2(error, "a launch that ended at once counted as started");
    QCOMPARE(outcome.reached, LaunchOutcome::Stage::Launched);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->status(), status);
    QCOMPARE(error->logText(), logText);
    // Its log stays, for its output to be shown.
    QCOMPARE(outcome.session, std::optional(error->session()));
    QVERIFY(QFile::exists(outcome.session->fileURL.toLocalFile()));
    // Still at 0 ms: the watch and the drain both ended with the shell.
    QCOMPARE(sleeper->now(), 0ms);
}

void TestProcessActionService::launchWaitEndsAtItsLimit_data()
{
    QTest::addColumn<QString>("command");
    // What the command says the id of the process that holds the wait is.
    QTest::addColumn<QString>("holder");
    // The sleeps under way once the wait has begun: the watch's, and then the drain's.
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<std::chrono::milliseconds>("limit");
    QTest::addColumn<bool>("started");

    // A command that runs on has started once the watch's time is over.
    QTest::newRow("the watch of a command that runs on") << u"echo child=$$; exec sleep 120"_s << u"child"_s << 1
                                                         << ProcessActionService::defaultStartupObservation << true;
    // Output that a process the command left behind keeps open holds the writer: the drain gives it its time, and
    // the failure goes on without the rest.
    QTest::newRow("the drain of a writer held open")
        << u"sleep 120 & echo left=$!; exit 3"_s << u"left"_s << 2 << ProcessActionService::writerDrainTimeout << false;
}

// A wait of a launch that nothing ends runs to its limit on the sleeper's time, not a millisecond less.
void TestProcessActionService::launchWaitEndsAtItsLimit()
{
    QFETCH(QString, command);
    QFETCH(QString, holder);
    QFETCH(int, sleeps);
    QFETCH(std::chrono::milliseconds, limit);
    QFETCH(bool, started);
    const auto sleeper = std::make_shared<ManualSleeper>();
    ProcessActionService service = onManualTime(sleeper);
    QCoro::Task<LaunchOutcome> launch =
        service.startProject(RememberedProject{m_project, command, {}, RuntimeKind::Node, {}});
    // Waits until the expected number of sleeps are pending, so the wait under test has begun
    // before time moves.
    QTRY_COMPARE_WITH_TIMEOUT(sleeper->waiting(), sleeps, serverTimeout);
    // Tracks the process that holds the wait, so cleanup kills the running command or the
    // left-behind sleep.
    QVERIFY(idInLog(holder) > 0);

    // None here means the launch finished before its limit.
    const std::optional<LaunchOutcome> outcome = atItsLimit(*sleeper, std::move(launch), limit);
    QVERIFY2(outcome, "the wait ended before its limit");
    QCOMPARE(outcome->succeeded(), started);
    // A successful start has no failure kind; the drained launch fails as LaunchFailed.
    QCOMPARE(failureKind(*outcome), started ? std::nullopt : std::optional(ActionError::Kind::LaunchFailed));
}

void TestProcessActionService::restartTwiceInARow()
{
    std::optional<LocalServer> server;
    startDevServer(server);
    QVERIFY(server);
    // Every pid seen so far, so each restart must give a new one.
    QSet<qint32> seen{server->pid};
    for (int round = 0; round < 2; ++round) {
        const qint32 oldPid = server->pid;
        const LaunchOutcome outcome = awaitTask(m_service->restart(*server));
        QVERIFY(outcome.succeeded());
        const ServerLogSession session = *outcome.session;
        // The old listener is gone once restart returns, not later.
        QVERIFY(!exists(oldPid));
        QCOMPARE(session.projectPath, m_project);

        std::optional<ServerLine> line;
        QTRY_VERIFY_WITH_TIMEOUT((line = serverLine(session)).has_value(), serverTimeout);
        track(line->pid);
        QVERIFY(!seen.contains(line->pid));
        seen.insert(line->pid);
        QVERIFY(exists(line->pid));
        // The next round restarts the server just started, with the same command.
        server = serverFor(session, *line, server->rawCommandLine);
    }
}

void TestProcessActionService::restartPausedServer()
{
    std::optional<LocalServer> server;
    startDevServer(server);
    QVERIFY(server);
    m_service->pause(*server);
    // Restart starts from a stopped server here, in state 'T'.
    QTRY_COMPARE_WITH_TIMEOUT(processState(server->pid), 'T', serverTimeout);

    const LaunchOutcome outcome = awaitTask(m_service->restart(*server));
    QVERIFY(outcome.succeeded());
    // Even stopped, the old process is ended, and a new one starts in its place.
    QVERIFY(!exists(server->pid));
    std::optional<ServerLine> line;
    QTRY_VERIFY_WITH_TIMEOUT((line = serverLine(*outcome.session)).has_value(), serverTimeout);
    track(line->pid);
    QVERIFY(line->pid != server->pid);
}

void TestProcessActionService::restartOfServerIgnoringTermFails()
{
    std::optional<LocalServer> server;
    // The fixture is told to ignore SIGTERM, so restart's stop cannot end it.
    startDevServer(server, {u"--ignore-sigterm"_s});
    QVERIFY(server);
    const QStringList before = logFiles();
    const LaunchOutcome outcome = awaitTask(m_service->restart(*server));
    // It was sent its stop, which it ignored.
    QCOMPARE(outcome.reached, LaunchOutcome::Stage::Prepared);
    QCOMPARE(failureKind(outcome), ActionError::Kind::RestartProcessesStillRunning);
    QCOMPARE(outcome.error().description(), u"Restart stopped because part of the previous server is still running"_s);
    QVERIFY(!outcome.session);
    QCOMPARE(logFiles(), before);
    // The server still runs, as restart does not go beyond its stop.
    QVERIFY(exists(server->pid));
}

void TestProcessActionService::restartWithoutProjectPathTouchesNothing()
{
    std::optional<LocalServer> running;
    startDevServer(running);
    QVERIFY(running);
    LocalServer server = *running;
    // Without a project path restart cannot launch again, so it must refuse before signalling
    // anything.
    server.projectPath.reset();
    const QStringList before = logFiles();
    const LaunchOutcome outcome = awaitTask(m_service->restart(server));
    QCOMPARE(outcome.reached, LaunchOutcome::Stage::None);
    QCOMPARE(failureKind(outcome), ActionError::Kind::MissingProjectPath);
    QCOMPARE(outcome.error().description(), u"Project path unavailable"_s);
    QCOMPARE(logFiles(), before);
    QVERIFY(exists(server.pid));
    // Not even paused: nothing was sent to it.
    QVERIFY(processState(server.pid) != 'T');
}

void TestProcessActionService::restartWithoutCommandSendsNoSignal()
{
    std::optional<LocalServer> running;
    startDevServer(running);
    QVERIFY(running);
    LocalServer server = *running;
    // A process title that is not a command; the empty project has no manifest to take a command
    // from, so it stays unknown.
    server.rawCommandLine = u"(node)"_s;
    const QStringList before = logFiles();
    const LaunchOutcome outcome = awaitTask(m_service->restart(server));
    QCOMPARE(outcome.reached, LaunchOutcome::Stage::None);
    QCOMPARE(failureKind(outcome), ActionError::Kind::MissingLaunchCommand);
    // Refused before any log was made, and the server keeps running.
    QCOMPARE(logFiles(), before);
    QVERIFY(exists(server.pid));
}

// A server whose command could not be read exactly is refused before anything is stopped; its project's dev
// script is not run in its place.
void TestProcessActionService::restartOfACommandNotReadExactlyRunsNothingElse()
{
    std::optional<LocalServer> running;
    startDevServer(running);
    QVERIFY(running);
    LocalServer server = *running;
    // An empty command means it was not read exactly; the manifest written next gives a dev script
    // that must still not be used.
    server.rawCommandLine.clear();
    QVERIFY(ProcessFiles::writeFile(m_project + u"/package.json"_s, R"({"scripts": {"dev": "node server.js"}})"));
    // Removed so the project folder holds no manifest for the rest of this test's cleanup.
    const auto removeManifest = qScopeGuard([this] { QFile::remove(m_project + u"/package.json"_s); });
    const QStringList before = logFiles();
    const LaunchOutcome outcome = awaitTask(m_service->restart(server));
    QCOMPARE(outcome.reached, LaunchOutcome::Stage::None);
    // CommandNotReplayable rather than MissingLaunchCommand, although the project has a dev
    // script.
    QCOMPARE(failureKind(outcome), ActionError::Kind::CommandNotReplayable);
    QCOMPARE(logFiles(), before);
    QVERIFY(exists(server.pid));
    QVERIFY(processState(server.pid) != 'T');
}

void TestProcessActionService::reveal()
{
    LocalServer server = serverWith({});
    // With no project path there is nothing to reveal; false, and the workspace is never asked.
    QVERIFY(!m_service->revealProject(server));
    QCOMPARE(m_workspace->revealedPaths, QStringList());

    server.projectPath = m_project;
    QVERIFY(m_service->revealProject(server));
    // revealPath passes any path on, whether or not it exists on this system.
    QVERIFY(m_service->revealPath(u"/work/other"_s));
    // Recorded in the order asked.
    QCOMPARE(m_workspace->revealedPaths, (QStringList{m_project, u"/work/other"_s}));

    // When nothing could be shown, the caller hears of it.
    m_workspace->answer = false;
    // The workspace answering false makes the reveal report false, even with a project path.
    QVERIFY(!m_service->revealProject(server));
}

// Defines the test program's entry point for this class.
PORTHIVE_TEST_MAIN(TestProcessActionService)
#include "tst_processactionservice.moc"
