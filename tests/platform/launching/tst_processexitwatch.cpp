#include "platform/launching/processexitwatch.h"
#include "platform/launching/processsignals.h"
#include "platform/listings/processidentity.h"
#include "support/childguard.h"
#include "support/sleeperprocess.h"
#include "support/testhome.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int exitTimeout = 30000;

// Blocks until the child has ended, and leaves it for its parent to collect.
bool waitUntilEnded(qint32 pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0;
}

} // namespace

class TestProcessExitWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void firesWithTheLastProcess_data();
    void firesWithTheLastProcess();
    void goneOrTakenIdsHaveEnded();
    void checkNowSeesAnEndItWasNotToldOf();
};

void TestProcessExitWatch::initTestCase()
{
    ChildGuard::installTerminateHandler();
}

void TestProcessExitWatch::cleanup()
{
    ChildGuard::killAll();
}

void TestProcessExitWatch::firesWithTheLastProcess_data()
{
    // No descriptor left for a pidfd: the processes are looked at instead.
    QTest::addColumn<bool>("noDescriptors");
    QTest::newRow("by pidfd") << false;
    QTest::newRow("no pidfd to be had") << true;
}

// Ended but not yet collected by their parent (this test) is ended: the watch fires once with the last of them.
void TestProcessExitWatch::firesWithTheLastProcess()
{
    QFETCH(bool, noDescriptors);
    const qint32 first = SleeperProcess::start();
    const qint32 second = SleeperProcess::start();
    QVERIFY(first > 0 && second > 0);
    const auto stop = qScopeGuard([first, second] {
        SleeperProcess::stop(first);
        SleeperProcess::stop(second);
    });

    std::unique_ptr<ProcessExitWatch> watch;
    {
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        const auto restore = qScopeGuard([limit] {
            ::setrlimit(RLIMIT_NOFILE, &limit);
            QLoggingCategory::setFilterRules({});
        });
        if (noDescriptors) {
            QLoggingCategory::setFilterRules(u"porthive.launching.debug=true"_s);
            for (const qint32 pid : {first, second}) {
                QTest::ignoreMessage(
                    QtDebugMsg, QRegularExpression(u"^no pidfd for process %1 .*looked at every 50 ms$"_s.arg(pid)));
            }
            // The lowest free number becomes the limit, so no descriptor can be opened.
            const int lowestFree = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
            QVERIFY(lowestFree >= 0);
            ::close(lowestFree);
            rlimit tight = limit;
            tight.rlim_cur = rlim_t(lowestFree);
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        }
        watch = std::make_unique<ProcessExitWatch>(
            QList<ProcessExitWatch::Target>{{first, ProcessIdentity::startTime(first)}, {second, std::nullopt}});
    }
    QSignalSpy fired(watch.get(), &OneShotSignal::fired);
    QVERIFY(fired.isValid());
    QVERIFY(!watch->hasFired());

    QCOMPARE(ProcessSignals::send(first, SIGKILL), 0);
    QVERIFY(waitUntilEnded(first));
    QCoreApplication::processEvents();
    QVERIFY(!watch->checkNow());

    QCOMPARE(ProcessSignals::send(second, SIGKILL), 0);
    QVERIFY(fired.wait(exitTimeout));
    QVERIFY(ProcessIdentity::hasEnded(second));
    QCoreApplication::processEvents();
    QCOMPARE(fired.count(), 1);
}

void TestProcessExitWatch::goneOrTakenIdsHaveEnded()
{
    QVERIFY(ProcessExitWatch({}).hasFired());
    // Ids of no process, and one far above any the kernel hands out.
    QVERIFY(ProcessExitWatch({{0, std::nullopt}, {-4, std::nullopt}}).hasFired());
    QVERIFY(ProcessExitWatch({{0x7ffffff0, std::nullopt}}).hasFired());

    const qint32 own = ProcessSignals::ownProcessId();
    const std::optional<quint64> start = ProcessIdentity::startTime(own);
    QVERIFY(start);
    // The listed process started at another time: the one with its id now is another, and the listed one is gone.
    QVERIFY(ProcessExitWatch({{own, *start + 1}}).hasFired());
    ProcessExitWatch running({{own, start}});
    QVERIFY(!running.hasFired());
    QVERIFY(!running.checkNow());
}

// Asked at once, the watch tells of an end whose notice has not reached the event loop yet.
void TestProcessExitWatch::checkNowSeesAnEndItWasNotToldOf()
{
    const qint32 pid = SleeperProcess::start();
    QVERIFY(pid > 0);
    const auto stop = qScopeGuard([pid] { SleeperProcess::stop(pid); });
    ProcessExitWatch watch({{pid, ProcessIdentity::startTime(pid)}});
    QVERIFY(!watch.checkNow());

    QCOMPARE(ProcessSignals::send(pid, SIGKILL), 0);
    QVERIFY(waitUntilEnded(pid));
    QVERIFY(!watch.hasFired());
    QVERIFY(watch.checkNow());
    QVERIFY(watch.hasFired());
}

PORTHIVE_TEST_MAIN(TestProcessExitWatch)
#include "tst_processexitwatch.moc"
