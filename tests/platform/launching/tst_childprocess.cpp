/*
 * Tests ChildProcess on POSIX. It starts /bin/sh or /bin/true with arguments, a working folder and
 * an output descriptor. The cases cover the status reported after reaping, the errno of a failed
 * start and the size check against the kernel's E2BIG. They also cover reaping from another thread
 * or without a pidfd, the ended signal, and the threads and descriptors used by many children.
 * ChildGuard's terminate handler is installed once, each started pid is tracked, and cleanup kills
 * whatever is left. init gives each test a fresh scratch folder.
 */
#include "base/apperror.h"
#include "base/oneshotsignal.h"
#include "platform/launching/childprocess.h"
#include "platform/launching/processsignals.h"
#include "support/childguard.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ChildProcess::SizeProblem)

namespace {

// In milliseconds, used both for QTRY waits and for QSignalSpy::wait.
constexpr int exitTimeout = 30000;

// System is included so that entries which are not plain files or folders are counted too, as
// needed for /proc's task and fd listings.
qsizetype entriesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestChildProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void exitStatus_data();
    void exitStatus();
    void signalsBlockedOrIgnoredHereStillReachTheChild();
    void cannotStart_data();
    void cannotStart();
    void sizeProblemIsTheKernels_data();
    void sizeProblemIsTheKernels();
    void reapedWhicheverThreadStartsIt_data();
    void reapedWhicheverThreadStartsIt();
    void endedFiresOnceReaped_data();
    void endedFiresOnceReaped();
    void watchedWithoutAThreadEach();

private:
    std::shared_ptr<ChildProcess> start(const QStringList& arguments, const QString& folder = QDir::tempPath());
    // Starts `script` in /bin/sh, from a thread without an event loop when `elsewhere`, and where `noDescriptors`,
    // with no descriptor left for a pidfd.
    std::shared_ptr<ChildProcess> startWatched(const QString& script, bool elsewhere, bool noDescriptors);

    // Made anew by init for each test; start writes the child's output to the "out" file inside
    // it.
    std::unique_ptr<QTemporaryDir> m_scratch;
};

void TestChildProcess::initTestCase()
{
    ChildGuard::installTerminateHandler();
}

void TestChildProcess::cleanup()
{
    ChildGuard::killAll();
}

void TestChildProcess::init()
{
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
}

// The output file is opened close-on-exec and closed again here once start returns, so each call
// leaves no descriptor of its own. The pid is tracked at once so cleanup can kill the child even
// if a later check fails.
std::shared_ptr<ChildProcess> TestChildProcess::start(const QStringList& arguments, const QString& folder)
{
    const int fd =
        ::open(QFile::encodeName(m_scratch->filePath(u"out"_s)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    auto child = ChildProcess::start({u"/bin/sh"_s, arguments, folder, fd});
    ChildGuard::track(child->pid());
    return child;
}

void TestChildProcess::exitStatus_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    QTest::newRow("success") << u"exit 0"_s << 0;
    QTest::newRow("failure") << u"exit 3"_s << 3;
    // For a child ended by a signal, the expected status is the signal's number.
    QTest::newRow("ended by SIGTERM") << u"kill -TERM $$"_s << ProcessSignals::terminateSignal();
    QTest::newRow("ended by SIGKILL") << u"kill -KILL $$"_s << ProcessSignals::killSignal();
}

void TestChildProcess::exitStatus()
{
    QFETCH(QString, script);
    QFETCH(int, status);
    const auto child = start({u"-c"_s, script});
    QTRY_VERIFY_WITH_TIMEOUT(!child->isRunning(), exitTimeout);
    QCOMPARE(child->terminationStatus(), std::optional<int>(status));
    // Reaped: nothing of it is left for a signal to find.
    QCOMPARE(ProcessSignals::send(child->pid(), 0), ESRCH);
}

// Ignored dispositions and the blocked mask are both inherited by a child across fork and exec.
// The child dying from each signal shows that start gives it default handling.
void TestChildProcess::signalsBlockedOrIgnoredHereStillReachTheChild()
{
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous
    {
    };
    QCOMPARE(::sigaction(SIGTERM, &ignore, &previous), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigset_t previousMask;
    QCOMPARE(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    // Restores both the disposition and the mask even when a check below returns early, so later
    // tests run with the original state.
    const auto restore = qScopeGuard([&] {
        ::sigaction(SIGTERM, &previous, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    });

    for (const int signal : {SIGTERM, SIGINT}) {
        // exec replaces the shell with sleep, so the signal reaches sleep directly and decides the
        // status.
        const auto child = start({u"-c"_s, u"exec sleep 120"_s});
        QVERIFY(child->isRunning());
        QCOMPARE(ProcessSignals::send(child->pid(), signal), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!child->isRunning(), exitTimeout);
        QCOMPARE(child->terminationStatus(), std::optional<int>(signal));
    }
}

void TestChildProcess::cannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("error");
    // The errno comes from the parent's start call as a SystemError: a missing folder gives
    // ENOENT, a file used as a folder ENOTDIR, and a missing program ENOENT.
    QTest::newRow("missing folder") << u"/bin/sh"_s << u"/nonexistent/folder"_s << ENOENT;
    QTest::newRow("folder is a file") << u"/bin/sh"_s << u"/bin/sh"_s << ENOTDIR;
    QTest::newRow("missing program") << u"/nonexistent/program"_s << QDir::tempPath() << ENOENT;
}

void TestChildProcess::cannotStart()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(int, error);
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    try {
        ChildProcess::start({program, {}, folder, fd});
        QFAIL("the process started");
    } catch (const SystemError& failure) {
        QCOMPARE(failure.code(), error);
    }
}

void TestChildProcess::sizeProblemIsTheKernels_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<ChildProcess::SizeProblem>("problem");

    // Each string counts with its terminating NUL.
    const qsizetype longest = ChildProcess::stringLimit() - 1;
    const QString longestEntry = u"X="_s + QString(longest - 2, u'e');
    QTest::newRow("the longest argument")
        << QStringList{QString(longest, u'a')} << QStringList{} << ChildProcess::SizeProblem::None;
    QTest::newRow("an argument one byte longer")
        << QStringList{QString(longest + 1, u'a')} << QStringList{} << ChildProcess::SizeProblem::StringTooLong;
    QTest::newRow("the longest environment entry")
        << QStringList{} << QStringList{longestEntry} << ChildProcess::SizeProblem::None;
    QTest::newRow("an environment entry one byte longer")
        << QStringList{} << QStringList{longestEntry + u'e'} << ChildProcess::SizeProblem::StringTooLong;
    // Bytes, not characters: a two-byte character counts twice.
    QTest::newRow("the longest argument in bytes") << QStringList{QString(longest / 2 + 1, QChar(0xfc))}
                                                   << QStringList{} << ChildProcess::SizeProblem::StringTooLong;

    // The pieces are half the string limit. total/2/piece of them fill about half the room, while
    // total/piece+2 pass it by themselves. The last row puts just over half on each side, so only
    // together do they pass.
    const qsizetype piece = longest / 2;
    const qsizetype total = ChildProcess::totalLimit();
    QTest::newRow("all of them together, well within the room")
        << QStringList(total / 2 / piece, QString(piece, u'a')) << QStringList{u"Y=1"_s}
        << ChildProcess::SizeProblem::None;
    QTest::newRow("all of them together, past the room")
        << QStringList(total / piece + 2, QString(piece, u'a')) << QStringList{} << ChildProcess::SizeProblem::TooLarge;
    QTest::newRow("arguments and environment together, past the room")
        << QStringList(total / 2 / piece + 1, QString(piece, u'a'))
        << QStringList(total / 2 / piece + 1, u"Z="_s + QString(piece, u'z')) << ChildProcess::SizeProblem::TooLarge;
}

// What the check says is what the kernel does: where it sees a problem the real start fails with E2BIG, and
// where it sees none the program runs.
void TestChildProcess::sizeProblemIsTheKernels()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(ChildProcess::SizeProblem, problem);
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    ChildProcess::Options options{u"/bin/true"_s, arguments, QDir::tempPath(), fd};
    options.environment = environment;
    // The check is made first; the real start below must then agree with it.
    QCOMPARE(ChildProcess::sizeProblem(options), problem);
    try {
        const std::shared_ptr<ChildProcess> child = ChildProcess::start(options);
        ChildGuard::track(child->pid());
        QTRY_VERIFY_WITH_TIMEOUT(!child->isRunning(), exitTimeout);
        // Reaching this point means the start succeeded, so the check must have seen no problem.
        QCOMPARE(problem, ChildProcess::SizeProblem::None);
        QCOMPARE(child->terminationStatus(), std::optional(0));
    } catch (const SystemError& failure) {
        QVERIFY2(problem != ChildProcess::SizeProblem::None, qPrintable(failure.description()));
        // The start failed, so the check must have flagged a problem and the kernel's errno must
        // be E2BIG.
        QCOMPARE(failure.code(), E2BIG);
    }
}

void TestChildProcess::reapedWhicheverThreadStartsIt_data()
{
    QTest::addColumn<bool>("elsewhere");
    // No descriptor left for a pidfd: a thread of its own waits for the child instead.
    QTest::addColumn<bool>("noDescriptors");
    QTest::newRow("this thread") << false << false;
    // As a pool's thread starts servers: one without an event loop.
    QTest::newRow("a thread without an event loop") << true << false;
    QTest::newRow("no pidfd to be had") << false << true;
}

// Returns null when setting up the descriptor limit fails; the caller's QVERIFY turns that into a
// failure.
std::shared_ptr<ChildProcess> TestChildProcess::startWatched(const QString& script, bool elsewhere, bool noDescriptors)
{
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const ChildProcess::Options options{u"/bin/sh"_s, {u"-c"_s, script}, QDir::tempPath(), fd};
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return nullptr;
    const auto restoreLimit = qScopeGuard([limit] {
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // The logging rules are reset together with the limit, so the debug output enabled below
        // does not outlive this call.
        QLoggingCategory::setFilterRules({});
    });
    if (noDescriptors) {
        // Debug output is enabled so the fallback message is actually emitted; an ignored message
        // that never arrives fails the test.
        QLoggingCategory::setFilterRules(u"porthive.launching.debug=true"_s);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^no pidfd for child .*: a thread waits for it$"_s));
        // The lowest free number becomes the limit, so no descriptor can be opened.
        const int lowestFree = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lowestFree < 0)
            return nullptr;
        ::close(lowestFree);
        rlimit tight = limit;
        tight.rlim_cur = rlim_t(lowestFree);
        if (::setrlimit(RLIMIT_NOFILE, &tight) != 0)
            return nullptr;
    }
    std::shared_ptr<ChildProcess> child;
    if (elsewhere)
        std::thread([&] { child = ChildProcess::start(options); }).join();
    else
        child = ChildProcess::start(options);
    ChildGuard::track(child->pid());
    return child;
}

void TestChildProcess::reapedWhicheverThreadStartsIt()
{
    QFETCH(bool, elsewhere);
    QFETCH(bool, noDescriptors);
    const std::shared_ptr<ChildProcess> child = startWatched(u"exit 3"_s, elsewhere, noDescriptors);
    QVERIFY(child);
    QTRY_VERIFY_WITH_TIMEOUT(!child->isRunning(), exitTimeout);
    QCOMPARE(child->terminationStatus(), std::optional(3));
    QCOMPARE(ProcessSignals::send(child->pid(), 0), ESRCH);
    // Asked for once it has ended, the signal has fired already.
    QVERIFY(child->ended()->hasFired());
}

void TestChildProcess::endedFiresOnceReaped_data()
{
    // Runs the same three ways of watching the child.
    reapedWhicheverThreadStartsIt_data();
}

// Whichever watch reaps the child, the signal tells the thread that waits for it, once, after the reaping.
void TestChildProcess::endedFiresOnceReaped()
{
    QFETCH(bool, elsewhere);
    QFETCH(bool, noDescriptors);
    const std::shared_ptr<ChildProcess> child = startWatched(u"exec sleep 120"_s, elsewhere, noDescriptors);
    QVERIFY(child);
    OneShotSignal* ended = child->ended();
    // ended returns the same object every time it is called.
    QCOMPARE(child->ended(), ended);
    QSignalSpy fired(ended, &OneShotSignal::fired);
    QVERIFY(fired.isValid());
    QVERIFY(!ended->hasFired());

    QCOMPARE(ProcessSignals::send(child->pid(), SIGKILL), 0);
    // Spins the event loop until the signal fires; the processEvents below then lets any late
    // second emission arrive before the count is checked.
    QVERIFY(fired.wait(exitTimeout));
    QVERIFY(!child->isRunning());
    QCOMPARE(child->terminationStatus(), std::optional<int>(SIGKILL));
    QCoreApplication::processEvents();
    QCOMPARE(fired.count(), 1);
}

// Servers and their log writers run for hours: each is watched without a thread of its own, and nothing of the
// watch is left open once it is reaped.
void TestChildProcess::watchedWithoutAThreadEach()
{
    // On Linux these list one entry per thread and per open descriptor of this process; the test
    // is skipped where the thread list does not exist.
    const QString tasks = u"/proc/self/task"_s;
    const QString descriptors = u"/proc/self/fd"_s;
    if (!QDir(tasks).exists())
        QSKIP("no /proc/self/task to count the threads in");
    const qsizetype threadsBefore = entriesIn(tasks);
    const qsizetype descriptorsBefore = entriesIn(descriptors);

    constexpr int children = 8;
    QList<std::shared_ptr<ChildProcess>> running;
    for (int i = 0; i < children; ++i)
        running.append(start({u"-c"_s, u"exec sleep 120"_s}));
    const qsizetype threadsWhileRunning = entriesIn(tasks);
    // Fewer new threads than children shows the children are not each given a thread of their own.
    QVERIFY2(
        threadsWhileRunning < threadsBefore + children,
        qPrintable(
            u"%1 threads before, %2 with %3 children"_s.arg(threadsBefore).arg(threadsWhileRunning).arg(children)));

    for (const auto& child : std::as_const(running))
        QCOMPARE(ProcessSignals::send(child->pid(), SIGKILL), 0);
    for (const auto& child : std::as_const(running)) {
        QTRY_VERIFY_WITH_TIMEOUT(!child->isRunning(), exitTimeout);
        QCOMPARE(child->terminationStatus(), std::optional<int>(SIGKILL));
    }
    // Waits until the descriptor count is back where it started, so whatever the watches opened is
    // closed after reaping.
    QTRY_COMPARE(entriesIn(descriptors), descriptorsBefore);
}

PORTHIVE_TEST_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
