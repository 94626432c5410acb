/*
 * Checks CommandRunner against real /bin/sh scripts: captured output of both streams, errors for
 * non-zero exits, signals and failed launches, time limits and how errors read. Most cases go
 * through runTool, which makes a fresh CommandRunner and blocks until its task settles. The
 * timeout cases instead build a runner on ManualTimers and fire its timers by hand, but only after
 * the script has written its pid to a file. That file is cleared in init, and cleanup kills any
 * tool still named in it, so no test leaves a process behind for the next one.
 */
#include "discovery/commandrunner.h"
#include "platform/listings/snapshotplatform.h"
#include "support/awaittask.h"
#include "support/manualtimers.h"
#include "support/testhome.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Registers the enum with Qt's meta-type system so values of it can be held in a QVariant.
Q_DECLARE_METATYPE(CommandRunnerError::Kind)

namespace {

const QString shell = u"/bin/sh"_s;

// The settled task split into its value and its error, each optional, so a test checks which one
// arrived before reading it.
struct RunOutcome
{
    std::optional<CommandOutput> output;
    std::optional<CommandRunnerError> error;
};

RunOutcome runTool(const QString& path, const QStringList& arguments, std::chrono::milliseconds timeout = 60s)
{
    // A new runner for each call, so no state is carried from one run to the next.
    CommandRunner runner;
    // Blocks until the task has either returned output or thrown.
    const TaskOutcome<CommandOutput> outcome = waitForOutcome(runner.run(path, arguments, timeout));
    return {outcome.value, outcome.errorAs<CommandRunnerError>()};
}

RunOutcome runScript(const QString& script, std::chrono::milliseconds timeout = 60s)
{
    // The whole script is one argument after -c, so the shell parses it while the runner adds no
    // quoting of its own.
    return runTool(shell, {u"-c"_s, script}, timeout);
}

bool processExists(qint64 pid)
{
    // kill with signal 0 only checks the pid: 0 means the process exists, EPERM means it exists
    // but belongs to someone else, and only ESRCH means it is gone.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

using Durations = QList<std::chrono::milliseconds>;

} // namespace

class TestCommandRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void successReturnsBothStreams_data();
    void successReturnsBothStreams();
    void nonZeroExitFails();
    void killedBySignalFails();
    void launchFailures_data();
    void launchFailures();
    void overrunIsTerminated();
    void exitAfterTerminationStillTimesOut();
    void toolIgnoringTerminationIsKilled();
    void largeOutputOnBothStreams();
    void invalidUtf8GivesEmptyText_data();
    void invalidUtf8GivesEmptyText();
    void argumentsPassedVerbatim();
    void runsUnderUtf8Locale();
    void concurrentRunsKeepTheirOwnOutput();
    void errorDescriptions_data();
    void errorDescriptions();

private:
    // Scripts write their pid here, so a test can check (and cleanup ensure) the tool is gone.
    QString pidFile() const { return m_dir.filePath(u"pid"_s); }
    // 0 when the file is missing, empty or half written, because toLongLong gives 0 when it cannot
    // parse.
    qint64 writtenPid() const;

    QTemporaryDir m_dir;
};

void TestCommandRunner::init()
{
    QVERIFY(m_dir.isValid());
    // Removed so a pid left by an earlier test is never taken for this test's tool.
    QFile::remove(pidFile());
}

void TestCommandRunner::cleanup()
{
    // SIGKILL because a tool under test may ignore SIGTERM.
    if (const qint64 pid = writtenPid(); pid > 0 && processExists(pid))
        ::kill(pid_t(pid), SIGKILL);
}

qint64 TestCommandRunner::writtenPid() const
{
    QFile file(pidFile());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

void TestCommandRunner::successReturnsBothStreams_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("standardOutput");
    QTest::addColumn<QString>("standardError");
    QTest::newRow("silent") << u"exit 0"_s << QString() << QString();
    QTest::newRow("both streams") << u"printf 'out\\n'; printf 'err' >&2"_s << u"out\n"_s << u"err"_s;
    // The octal escapes are UTF-8 bytes, which the expected text shows decoded, so this row checks
    // that output is read as UTF-8.
    QTest::newRow("non-ascii") << u"printf 'caf\\303\\251 /Users/j\\303\\274rgen'"_s << u"café /Users/jürgen"_s
                               << QString();
    // Text on standard error with status 0 is still a success, and it is returned beside the
    // output.
    QTest::newRow("error text on success") << u"printf 'warning\\n' >&2; exit 0"_s << QString() << u"warning\n"_s;
}

void TestCommandRunner::successReturnsBothStreams()
{
    QFETCH(QString, script);
    QFETCH(QString, standardOutput);
    QFETCH(QString, standardError);
    const RunOutcome outcome = runScript(script);
    // On failure the message is the error's description, so the log shows why the run failed.
    QVERIFY2(outcome.output, outcome.error ? qPrintable(outcome.error->description()) : "");
    QCOMPARE(outcome.output->standardOutput, standardOutput);
    QCOMPARE(outcome.output->standardError, standardError);
    QCOMPARE(outcome.output->exitStatus, 0);
}

void TestCommandRunner::nonZeroExitFails()
{
    const RunOutcome outcome = runScript(u"printf 'partial'; printf 'bad\\n' >&2; exit 3"_s);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), CommandRunnerError::Kind::Failed);
    QCOMPARE(outcome.error->executablePath(), shell);
    QCOMPARE(outcome.error->exitStatus(), 3);
    QCOMPARE(outcome.error->standardError(), u"bad\n"_s);
    // The description is the path, "exited", the status and the standard error exactly as written.
    QCOMPARE(outcome.error->description(), u"/bin/sh exited 3: bad\n"_s);
    // Kept beside the error for callers that can use a partial listing.
    QCOMPARE(outcome.error->standardOutput(), u"partial"_s);
}

void TestCommandRunner::killedBySignalFails()
{
    // A crash is never a success: it fails with the signal's number.
    const RunOutcome outcome = runScript(u"kill -KILL $$"_s);
    // The shell sends SIGKILL to itself, so the status must equal SIGKILL's number rather than
    // some exit code.
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), CommandRunnerError::Kind::Failed);
    QCOMPARE(outcome.error->exitStatus(), SIGKILL);
}

void TestCommandRunner::launchFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << u"/nonexistent/porthive-tool"_s;
    // An empty path is replaced in the test by a file it writes itself.
    QTest::newRow("not executable") << QString(); // a plain file, made in the test
    QTest::newRow("folder") << u"/"_s;
}

void TestCommandRunner::launchFailures()
{
    QFETCH(QString, path);
    // QFile creates the file without an execute bit, so launching it fails even though it begins
    // with a shebang.
    if (path.isEmpty()) {
        path = m_dir.filePath(u"plain"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho never\n");
    }
    const RunOutcome outcome = runTool(path, {});
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->kind(), CommandRunnerError::Kind::LaunchFailed);
    QVERIFY(!outcome.error->message().isEmpty());
    // A launch failure has no path or status, so its description is the message alone.
    QCOMPARE(outcome.error->description(), outcome.error->message());
}

// The limits run on timers the test fires once the tool has started: it writes its pid when it has.
void TestCommandRunner::overrunIsTerminated()
{
    ManualTimers timers;
    const CommandRunner runner(&timers);
    // exec replaces the shell with sleep under the same pid, so the pid written to the file is the
    // running tool itself.
    QCoro::Task<CommandOutput> run =
        runner.run(shell, {u"-c"_s, u"echo $$ > '"_s + pidFile() + u"'; printf 'early'; exec sleep 600"_s}, 300ms);
    // Waits until the tool has really started, so the limit fires on a live process and not during
    // the launch.
    QTRY_VERIFY(writtenPid() > 0);
    // Exactly one timer is pending: the 300 ms limit.
    QCOMPARE(timers.running(), Durations{300ms});
    QVERIFY(timers.fire(300ms));

    const std::optional<CommandRunnerError> error = waitForOutcome(std::move(run)).errorAs<CommandRunnerError>();
    QVERIFY(error);
    QCOMPARE(error->kind(), CommandRunnerError::Kind::TimedOut);
    QCOMPARE(error->description(), u"/bin/sh timed out"_s);
    // SIGTERM ends sleep, so the grace timer has nothing left to do.
    QVERIFY(!processExists(writtenPid()));
    // The grace after SIGTERM ends with the run.
    QCOMPARE(timers.running(), Durations{});
}

void TestCommandRunner::exitAfterTerminationStillTimesOut()
{
    // The tool is still running when the limit fires and then ends with status 0 on SIGTERM.
    ManualTimers timers;
    const CommandRunner runner(&timers);
    // sleep runs in the background and the shell waits on it, because the shell runs a trap only
    // after its foreground child ends; wait lets the TERM trap run at once, kill sleep and exit 0.
    const QString script = u"trap 'kill $!; exit 0' TERM; sleep 600 & echo $$ > '"_s + pidFile() + u"'; wait"_s;
    QCoro::Task<CommandOutput> run = runner.run(shell, {u"-c"_s, script}, 300ms);
    QTRY_VERIFY(writtenPid() > 0);
    QVERIFY(timers.fire(300ms));

    const std::optional<CommandRunnerError> error = waitForOutcome(std::move(run)).errorAs<CommandRunnerError>();
    QVERIFY(error);
    // The limit has fired, so the clean exit still counts as a timeout and not as success.
    QCOMPARE(error->kind(), CommandRunnerError::Kind::TimedOut);
    QCOMPARE(timers.running(), Durations{});
}

void TestCommandRunner::toolIgnoringTerminationIsKilled()
{
    // SIGTERM is ignored (and the ignoring survives the exec), as by lsof stuck on a hung mount: only the kill
    // after the grace period ends the run.
    ManualTimers timers;
    const CommandRunner runner(&timers);
    QCoro::Task<CommandOutput> run =
        runner.run(shell, {u"-c"_s, u"trap '' TERM; echo $$ > '"_s + pidFile() + u"'; exec sleep 100000"_s}, 300ms);
    QTRY_VERIFY(writtenPid() > 0);
    QVERIFY(timers.fire(300ms));
    // Still alive after SIGTERM, and the run has not settled.
    QVERIFY(processExists(writtenPid()));
    QVERIFY(!run.isReady());
    // The only timer now pending is the grace period that ends in the kill.
    QCOMPARE(timers.running(), Durations{CommandRunner::killGrace});
    QVERIFY(timers.fire(CommandRunner::killGrace));

    const std::optional<CommandRunnerError> error = waitForOutcome(std::move(run)).errorAs<CommandRunnerError>();
    QVERIFY(error);
    QCOMPARE(error->kind(), CommandRunnerError::Kind::TimedOut);
    QVERIFY(!processExists(writtenPid()));
}

void TestCommandRunner::largeOutputOnBothStreams()
{
    // Standard error fills first: a runner that read only one pipe, or only at the end, would deadlock.
    const RunOutcome outcome =
        runScript(u"head -c 8388608 /dev/zero | tr '\\000' e >&2; head -c 8388608 /dev/zero | tr '\\000' o"_s);
    // Each stream carries 8388608 bytes, that is 8 × 1024 × 1024, which is far beyond what a pipe
    // buffers.
    QVERIFY2(outcome.output, outcome.error ? qPrintable(outcome.error->description()) : "");
    QCOMPARE(outcome.output->standardOutput.size(), 8388608);
    QCOMPARE(outcome.output->standardError.size(), 8388608);
    // Each character must be the one tr wrote, so the streams were neither mixed nor cut short.
    QVERIFY(outcome.output->standardOutput.count(u'o') == 8388608);
    QVERIFY(outcome.output->standardError.count(u'e') == 8388608);
}

void TestCommandRunner::invalidUtf8GivesEmptyText_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("standardOutput");
    QTest::addColumn<QString>("standardError");
    // A stream with any bytes that are not UTF-8 becomes empty text, while the other stream is
    // still decoded on its own.
    QTest::newRow("standard output") << u"printf 'good \\377\\376 bad'; printf 'kept' >&2"_s << QString() << u"kept"_s;
    QTest::newRow("standard error") << u"printf 'kept'; printf 'latin1 caf\\351' >&2"_s << u"kept"_s << QString();
    // A lead byte with no following bytes at the end of the stream counts as invalid, so the text
    // is empty.
    QTest::newRow("cut character") << u"printf 'caf\\303'"_s << QString() << QString();
}

void TestCommandRunner::invalidUtf8GivesEmptyText()
{
    QFETCH(QString, script);
    QFETCH(QString, standardOutput);
    QFETCH(QString, standardError);
    const RunOutcome outcome = runScript(script);
    QVERIFY(outcome.output);
    QCOMPARE(outcome.output->standardOutput, standardOutput);
    QCOMPARE(outcome.output->standardError, standardError);
}

void TestCommandRunner::argumentsPassedVerbatim()
{
    // With sh -c, "sh" becomes $0 and the other arguments become "$@"; printf writes each one
    // followed by a bar, so the empty last argument adds the final bar.
    const RunOutcome outcome =
        runTool(shell, {u"-c"_s, u"printf '%s|' \"$@\""_s, u"sh"_s, u"a b"_s, u"$HOME"_s, u"*"_s, u"'q'"_s, QString()});
    QVERIFY(outcome.output);
    // No splitting, expansion, globbing or quote removal happened, and the empty argument was
    // kept.
    QCOMPARE(outcome.output->standardOutput, u"a b|$HOME|*|'q'||"_s);
}

void TestCommandRunner::runsUnderUtf8Locale()
{
    // LC_ALL=C in the test's own environment should not reach the tool: it must see the platform's
    // UTF-8 locale instead.
    qputenv("LC_ALL", "C");
    const RunOutcome outcome = runScript(u"printf '%s' \"$LC_ALL\""_s);
    // Unset before the checks, since a failing QVERIFY returns at once and would leave C set for
    // later tests.
    qunsetenv("LC_ALL");
    QVERIFY(outcome.output);
    QCOMPARE(outcome.output->standardOutput, SnapshotPlatform::utf8Locale());
}

void TestCommandRunner::concurrentRunsKeepTheirOwnOutput()
{
    // Each run waits for a line on a pipe of its own, which the test writes the later ones first.
    CommandRunner runner;
    // All six runs start before any finishes, and each blocks on its own FIFO.
    std::vector<QCoro::Task<CommandOutput>> runs;
    QStringList gates;
    for (int i = 0; i < 6; ++i) {
        const QString gate = m_dir.filePath(u"gate%1"_s.arg(i));
        // 0600 is a FIFO readable and writable only by the test's user; "read line < $1" blocks
        // until the test writes to it.
        QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        gates.append(gate);
        runs.push_back(runner.run(
            shell, {u"-c"_s, u"read line < \"$1\"; printf %s \"$2\""_s, u"sh"_s, gate, QString::number(i)}, 60s));
    }
    for (int i = 5; i >= 0; --i) {
        // Open for reading too, so the open never waits and the line stays in the pipe until the run reads it.
        const int gate = ::open(QFile::encodeName(gates.at(i)).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(gate >= 0);
        QCOMPARE(::write(gate, "\n", 1), ssize_t(1));
        // Waits only on run i; the lower runs still block on their own FIFOs.
        const QString output = QCoro::waitFor(runs[size_t(i)]).standardOutput;
        ::close(gate);
        QCOMPARE(output, QString::number(i));
    }
}

void TestCommandRunner::errorDescriptions_data()
{
    QTest::addColumn<CommandRunnerError>("error");
    QTest::addColumn<QString>("description");
    QTest::newRow("launch") << CommandRunnerError::launchFailed(u"The file doesn’t exist."_s)
                            << u"The file doesn’t exist."_s;
    QTest::newRow("timeout") << CommandRunnerError::timedOut(u"/usr/sbin/lsof"_s) << u"/usr/sbin/lsof timed out"_s;
    // A negative status keeps its minus sign in the description.
    QTest::newRow("negative status") << CommandRunnerError::failed(u"/bin/ps"_s, -2, u"x\n"_s)
                                     << u"/bin/ps exited -2: x\n"_s;
    // The error text is used as written, without trimming spaces or blank lines.
    QTest::newRow("untrimmed error text") << CommandRunnerError::failed(u"/bin/ps"_s, 1, u"  two\nlines\n\n"_s)
                                          << u"/bin/ps exited 1:   two\nlines\n\n"_s;
}

void TestCommandRunner::errorDescriptions()
{
    QFETCH(CommandRunnerError, error);
    QFETCH(QString, description);
    QCOMPARE(error.description(), description);
    // Every CommandRunnerError reports this type name, whatever its kind.
    QCOMPARE(error.typeName(), u"CommandRunnerError"_s);
}

PORTHIVE_TEST_MAIN(TestCommandRunner)
#include "tst_commandrunner.moc"
