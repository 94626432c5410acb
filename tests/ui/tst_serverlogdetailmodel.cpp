/*
 * Tests ServerLogDetailModel against fakes that script every log read and every wait.
 * FakeLogReader returns scripted snapshots and can hold a read open until the test releases it.
 * ManualSleeper lets the test move time forward, so follow-interval and copy-confirmation waits
 * end on demand, and recording fakes stand in for analytics, workspace and clipboard. Page builds
 * the model over these; each test starts it, advances time or releases reads, then checks read
 * counts, text, following and unavailable state and signal counts. One test goes through the real
 * ServerLogService, with a named pipe placed where the log file was.
 */
#include "base/apperror.h"
#include "control/serverlogservice.h"
#include "logsnapshotreading.h"
#include "platform/system/clock.h"
#include "serverlogdetailmodel.h"
#include "support/awaittask.h"
#include "support/manualsleeper.h"
#include "support/recordinganalyticsclient.h"
#include "support/recordingclipboard.h"
#include "support/recordingworkspace.h"
#include "support/testhome.h"
#include "windowcontext.h"

#include <QCoroTask>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Answer = std::optional<ServerLogSnapshot>;
// Lets QTest data columns and QFETCH carry an optional snapshot, which the data-driven rows use to
// script a late or failing read.
Q_DECLARE_METATYPE(Answer)

namespace {

// The preview comes from ServerLogService::previewLine, so expected snapshots match what the
// service itself would report for the same text.
ServerLogSnapshot logText(const QString& text, bool truncated = false)
{
    return ServerLogSnapshot{text, ServerLogService::previewLine(text), truncated};
}

// Answers each read with the next scripted answer (the last one repeats); an empty answer fails the read as
// a removed file does. While `hold` is set, a read waits until release() names it (or -1, every read).
class FakeLogReader final : public LogSnapshotReading
{
public:
    FakeLogReader() = default;
    FakeLogReader(const FakeLogReader&) = delete;
    FakeLogReader& operator=(const FakeLogReader&) = delete;
    // Resumes every still-held read so no suspended coroutine outlives the fake; each one then
    // finishes with its scripted answer.
    ~FakeLogReader() override { release(-1); }

    // The read's index is the count of earlier calls, so release(n) can pick out the nth read; the
    // session is recorded before anything else, so even held reads show up in `sessions`.
    QCoro::Task<ServerLogSnapshot> snapshot(const ServerLogSession& session) override
    {
        sessions.append(session);
        const int index = reads++;
        // The index is clamped to the last answer, so it repeats: with two answers, read 5 takes
        // min(5, 1) = 1, the second one.
        Answer answer = answers.at(std::min<qsizetype>(index, answers.size() - 1));
        if (!hold)
            return answerNow(std::move(answer));
        // Shared so the Gate in the suspended coroutine and the m_held list point at one Held; its
        // handle is filled in only when the coroutine suspends.
        auto held = std::make_shared<Held>(Held{index, {}});
        return answerLater(Gate{this, held}, std::move(answer));
    }

    // Ends the held read `index` (-1: every held read) at once.
    void release(int index)
    {
        // Matching reads are taken out of m_held before any is resumed, because a resumed read can
        // run model code that starts the next read and pushes onto m_held; a read added that way
        // is not released by this call.
        std::vector<std::shared_ptr<Held>> ready;
        std::erase_if(m_held, [&](const std::shared_ptr<Held>& held) {
            // -1 matches every held read; any other value matches only the read with that index.
            if (index != -1 && held->index != index)
                return false;
            ready.push_back(held);
            return true;
        });
        for (const auto& held : ready)
            held->handle.resume();
    }

    // One default answer, which then repeats for every read.
    QList<Answer> answers{logText(u"ready\n"_s)};
    // Checked when each read starts, so reads begun before it is set still finish at once.
    bool hold = false;
    // Count of snapshot calls so far, which is also the index the next read gets.
    int reads = 0;
    // The session passed to each read, in call order.
    QList<ServerLogSession> sessions;

private:
    struct Held
    {
        int index;
        std::coroutine_handle<> handle;
    };

    // An awaitable that always suspends and registers itself with the reader; only release()
    // resumes it.
    struct Gate
    {
        FakeLogReader* reader;
        std::shared_ptr<Held> held;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            held->handle = handle;
            reader->m_held.push_back(held);
        }
        void await_resume() const noexcept {}
    };

    // An empty answer throws ENOENT from inside the coroutine, so the failure reaches whoever
    // awaits the task, as a read of a deleted file would.
    static QCoro::Task<ServerLogSnapshot> answerNow(Answer answer)
    {
        if (!answer)
            throw SystemError(ENOENT, u"/logs/gone.log"_s);
        co_return *answer;
    }

    // The answer is checked only after the gate opens, so a held failing read fails when it is
    // released, not when it starts.
    static QCoro::Task<ServerLogSnapshot> answerLater(Gate gate, Answer answer)
    {
        co_await gate;
        if (!answer)
            throw SystemError(ENOENT, u"/logs/gone.log"_s);
        co_return *answer;
    }

    // Reads that are suspended and not yet released, in the order they suspended.
    std::vector<std::shared_ptr<Held>> m_held;
};

// Each call makes a new UUID, so two selections built with the same arguments still name different
// sessions; std::nullopt gives a selection with no port.
LogSelection sampleSelection(std::optional<qint64> port = 5173)
{
    ServerLogSession session{QUuid::createUuid(), u"/work/shop"_s,
                             QUrl::fromLocalFile(u"/state/Porthive/Logs/session.log"_s),
                             QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC)};
    return LogSelection{session, u"shop"_s, port};
}

// A page over fakes. The page is declared last, so it goes first, as a page does before the window.
struct Page
{
    // The model takes the context by reference and shares the reader and sleeper; they are
    // declared above it, so they already exist when it is built.
    explicit Page(LogSelection selection = sampleSelection())
        : model(std::make_unique<ServerLogDetailModel>(selection, context, reader, sleeper))
    {}

    RecordingAnalyticsClient analytics;
    RecordingWorkspace workspace;
    RecordingClipboard clipboard;
    // Holds references to the three recorders, which is why they are declared before it.
    WindowContext context{analytics, workspace, clipboard};
    std::shared_ptr<FakeLogReader> reader = std::make_shared<FakeLogReader>();
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
    // Held by unique_ptr so a test can reset() it and destroy the model mid-test, as leaving the
    // page does.
    std::unique_ptr<ServerLogDetailModel> model;
};

} // namespace

// QTest uses this overload to print both sides when a QCOMPARE of snapshots fails.
char* toString(const ServerLogSnapshot& snapshot)
{
    return QTest::toString(u"{text %1, preview %2, truncated %3}"_s.arg(snapshot.text.toHtmlEscaped(), snapshot.preview,
                                                                        snapshot.isTruncated ? u"yes"_s : u"no"_s));
}

// Failure output for sessions: the id followed by the log file URL.
char* toString(const ServerLogSession& session)
{
    return QTest::toString(session.id.toString() + u' ' + session.fileURL.toString());
}

class TestServerLogDetailModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialState();
    void followingReadsAtOnceAndEveryInterval();
    void nextReadWaitsForThePreviousOne();
    void pausingReadsOnceMoreThenNothing();
    void removedFileIsUnavailableAfterOneMoreRead();
    void readThatRecoversClearsUnavailableWithFollowingOff();
    void namedPipeAtTheLogIsUnavailable();
    void readOfAReplacedTask_data();
    void readOfAReplacedTask();
    void copyPutsPlainTextAndConfirmsForAMoment();
    void secondCopyDoesNotExtendTheConfirmation();
    void copyWithoutTextDoesNothing();
    void revealShowsTheRawFile();
    void backDuringAPendingRead_data();
    void backDuringAPendingRead();
    void backDuringACopyConfirmation();
    void backStopsPolling();
    void hiddenWindowReadsNothingUntilShown_data();
    void hiddenWindowReadsNothingUntilShown();
    void pageBuiltInAHiddenWindowReadsWhenShown();
    void pageHeightFollowsTheScreen_data();
    void pageHeightFollowsTheScreen();
    void selectionStaysWhileThePageLeaves();
    void titleFromOutsideIsShownClean();
    void logTextShowsFewMarksAndCopiesWhole();
};

void TestServerLogDetailModel::initialState()
{
    // No port here, so hasPort is false and portText is empty; nothing is read before start().
    Page page(sampleSelection(std::nullopt));
    ServerLogDetailModel& model = *page.model;
    QCOMPARE(model.snapshot(), (ServerLogSnapshot{QString(), u"No output yet"_s, false}));
    QVERIFY(model.isFollowing());
    QVERIFY(!model.copied());
    QVERIFY(!model.unavailable());
    QCOMPARE(model.displayTitle(), u"shop"_s);
    QVERIFY(!model.hasPort());
    QCOMPARE(model.portText(), QString());
    QCOMPARE(model.bottomID(), u"server-log-bottom"_s);
    QCOMPARE(page.reader->reads, 0);

    // The default selection carries port 5173.
    Page withPort;
    QVERIFY(withPort.model->hasPort());
    QCOMPARE(withPort.model->portText(), u"5173"_s);
}

void TestServerLogDetailModel::followingReadsAtOnceAndEveryInterval()
{
    Page page;
    ServerLogDetailModel& model = *page.model;
    QSignalSpy textChanged(&model, &ServerLogDetailModel::textChanged);
    QVERIFY(textChanged.isValid());

    // start() reads once straight away; the first read's session is the selection's own.
    model.start();
    QCOMPARE(page.reader->reads, 1);
    QCOMPARE(page.reader->sessions.constFirst(), model.logSelection().session);
    QCOMPARE(model.text(), u"ready\n"_s);
    QCOMPARE(textChanged.count(), 1);
    QCOMPARE(model.followFace(), ServerLogDetailModel::FollowFace::Following);
    QCOMPARE(model.statusLabel(), u"Following"_s);
    QCOMPARE(model.followHelpText(), u"Pause live log updates"_s);
    QVERIFY(model.statusDotActive());

    // The next read comes only after a full 500 ms: 499 ms gives none and 1 ms more gives the
    // second; 1000 ms more gives two further reads, so one advance can end several waits in turn.
    page.sleeper->advance(499ms);
    QCOMPARE(page.reader->reads, 1);
    page.sleeper->advance(1ms);
    QCOMPARE(page.reader->reads, 2);
    page.sleeper->advance(1000ms);
    QCOMPARE(page.reader->reads, 4);
    for (const auto request : std::as_const(page.sleeper->requests))
        QCOMPARE(request, 500ms);
    // The same text read again is no change.
    QCOMPARE(textChanged.count(), 1);
}

void TestServerLogDetailModel::nextReadWaitsForThePreviousOne()
{
    // With the first read held, no wait is requested and no new read starts, however far time
    // moves; the interval is counted only from the end of a read.
    Page page;
    page.reader->hold = true;
    page.model->start();
    QCOMPARE(page.reader->reads, 1);

    page.sleeper->advance(5000ms);
    QCOMPARE(page.reader->reads, 1);
    QVERIFY(page.sleeper->requests.empty());

    page.reader->release(0);
    QCOMPARE(page.model->text(), u"ready\n"_s);
    QCOMPARE(page.sleeper->waiting(), 1);
    page.sleeper->advance(500ms);
    QCOMPARE(page.reader->reads, 2);
}

void TestServerLogDetailModel::pausingReadsOnceMoreThenNothing()
{
    Page page;
    ServerLogDetailModel& model = *page.model;
    // Each read takes the next answer: read 1 "one", read 2 "one two", then every later read "one
    // two three".
    page.reader->answers = {logText(u"one\n"_s), logText(u"one\ntwo\n"_s), logText(u"one\ntwo\nthree\n"_s)};
    QSignalSpy following(&model, &ServerLogDetailModel::isFollowingChanged);
    QVERIFY(following.isValid());
    model.start();
    page.sleeper->advance(500ms);
    QCOMPARE(page.reader->reads, 2);

    // Pausing reads once more at once, so read 3 brings the newest text; after that no wait is
    // pending and time brings no reads.
    model.toggleFollowing();
    QVERIFY(!model.isFollowing());
    QCOMPARE(following.count(), 1);
    QCOMPARE(page.reader->reads, 3);
    QCOMPARE(model.text(), u"one\ntwo\nthree\n"_s);
    QCOMPARE(model.followFace(), ServerLogDetailModel::FollowFace::Paused);
    QCOMPARE(model.statusLabel(), u"Paused"_s);
    QCOMPARE(model.followHelpText(), u"Resume live log updates"_s);
    QVERIFY(!model.statusDotActive());

    page.sleeper->advance(5000ms);
    QCOMPARE(page.reader->reads, 3);
    QCOMPARE(page.sleeper->waiting(), 0);

    // Resuming also reads at once (read 4) and then polls again every 500 ms.
    model.toggleFollowing();
    QVERIFY(model.isFollowing());
    QCOMPARE(page.reader->reads, 4);
    page.sleeper->advance(500ms);
    QCOMPARE(page.reader->reads, 5);
}

void TestServerLogDetailModel::removedFileIsUnavailableAfterOneMoreRead()
{
    Page page;
    ServerLogDetailModel& model = *page.model;
    // Every read fails.
    page.reader->answers = {std::nullopt};
    QSignalSpy face(&model, &ServerLogDetailModel::followFaceChanged);
    QVERIFY(face.isValid());

    // start() alone makes two reads: the first failure leads to one more read without a wait, and
    // only then does the page show unavailable, with following off and one followFace change.
    model.start();
    QCOMPARE(page.reader->reads, 2);
    QVERIFY(model.unavailable());
    QVERIFY(!model.isFollowing());
    QCOMPARE(model.snapshot(), (ServerLogSnapshot{QString(), u"Log unavailable"_s, false}));
    QCOMPARE(model.followFace(), ServerLogDetailModel::FollowFace::Unavailable);
    QCOMPARE(model.statusLabel(), u"Unavailable"_s);
    QCOMPARE(model.followHelpText(), u"Log file unavailable"_s);
    QVERIFY(!model.statusDotActive());
    QVERIFY(!model.canCopy());
    QCOMPARE(face.count(), 1);

    // Once unavailable, nothing is read or waited for.
    page.sleeper->advance(5000ms);
    QCOMPARE(page.reader->reads, 2);
    QCOMPARE(page.sleeper->waiting(), 0);
}

void TestServerLogDetailModel::readThatRecoversClearsUnavailableWithFollowingOff()
{
    Page page;
    ServerLogDetailModel& model = *page.model;
    // The first read fails and the retry succeeds.
    page.reader->answers = {std::nullopt, logText(u"back again\n"_s)};
    QSignalSpy unavailable(&model, &ServerLogDetailModel::unavailableChanged);
    QVERIFY(unavailable.isValid());

    // Unavailable is set and then cleared, hence two signals, but following stays off, so the face
    // is Paused and no polling runs until the user resumes.
    model.start();
    QCOMPARE(page.reader->reads, 2);
    QCOMPARE(unavailable.count(), 2);
    QVERIFY(!model.unavailable());
    QVERIFY(!model.isFollowing());
    QCOMPARE(model.text(), u"back again\n"_s);
    QCOMPARE(model.followFace(), ServerLogDetailModel::FollowFace::Paused);
    QVERIFY(model.canCopy());

    page.sleeper->advance(5000ms);
    QCOMPARE(page.reader->reads, 2);
    // Resuming reads at once, then every 500 ms.
    model.toggleFollowing();
    QCOMPARE(page.reader->reads, 3);
    page.sleeper->advance(500ms);
    QCOMPARE(page.reader->reads, 4);
}

// Through the real log service: a named pipe where the log was is unavailable at once, not a read that never ends.
void TestServerLogDetailModel::namedPipeAtTheLogIsUnavailable()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A real service writing logs under the temporary folder, with the system clock.
    auto logs = std::make_shared<ServerLogService>(folder.filePath(u"logs"_s), SystemClock::shared());
    const ServerLogSession session = awaitTask(logs->startSession(u"/work/shop"_s));
    const QByteArray path = QFile::encodeName(session.fileURL.toLocalFile());
    // Deletes the session's log file and makes a FIFO of the same name, mode 0600, in its place;
    // both calls return 0 on success.
    QVERIFY(::unlink(path.constData()) == 0 && ::mkfifo(path.constData(), 0600) == 0);

    Page page;
    // Uses the real ServiceLogReader but the Page's context and sleeper.
    ServerLogDetailModel model(LogSelection{session, u"shop"_s, 5173}, page.context,
                               std::make_shared<ServiceLogReader>(logs), page.sleeper);
    model.start();
    // The real read finishes asynchronously, so this spins the event loop until the model turns
    // unavailable or QTRY_VERIFY times out.
    QTRY_VERIFY(model.unavailable());
    QVERIFY(!model.isFollowing());
    QCOMPARE(model.snapshot(), (ServerLogSnapshot{QString(), u"Log unavailable"_s, false}));
    QCOMPARE(model.statusLabel(), u"Unavailable"_s);
}

void TestServerLogDetailModel::readOfAReplacedTask_data()
{
    QTest::addColumn<Answer>("lateAnswer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unavailable");

    // A pause replaced the task whose read ends last: its text is older than what the pause read.
    QTest::newRow("text is dropped") << Answer(logText(u"old\n"_s)) << u"new\n"_s << false;
    // The file could not be read: that is still true, whichever task asked.
    QTest::newRow("failure stands") << Answer() << QString() << true;
}

void TestServerLogDetailModel::readOfAReplacedTask()
{
    QFETCH(Answer, lateAnswer);
    QFETCH(QString, text);
    QFETCH(bool, unavailable);

    // Read 0 is held with the row's late answer; the pause then starts read 1, also held, whose
    // answer is "new".
    Page page;
    page.reader->hold = true;
    page.reader->answers = {lateAnswer, logText(u"new\n"_s)};
    page.model->start();
    page.model->toggleFollowing();
    QCOMPARE(page.reader->reads, 2);

    // Read 1 ends first and its text is shown; read 0 then ends last. A text it brings is dropped,
    // but a failure it brings still marks the log unavailable, and following stays off in both
    // rows.
    page.reader->release(1);
    QCOMPARE(page.model->text(), u"new\n"_s);
    page.reader->release(0);
    QCOMPARE(page.model->text(), text);
    QCOMPARE(page.model->unavailable(), unavailable);
    QVERIFY(!page.model->isFollowing());
}

void TestServerLogDetailModel::copyPutsPlainTextAndConfirmsForAMoment()
{
    Page page;
    ServerLogDetailModel& model = *page.model;
    // HTML-looking text goes to the clipboard exactly as read.
    page.reader->answers = {logText(u"<b>not bold</b>\n"_s)};
    model.start();
    QVERIFY(model.canCopy());

    model.copyLog();
    QCOMPARE(page.clipboard.texts, QStringList{u"<b>not bold</b>\n"_s});
    QVERIFY(model.copied());
    // The confirmation lasts 1500 ms: still on at 1499 ms, off 1 ms later.
    page.sleeper->advance(1499ms);
    QVERIFY(model.copied());
    page.sleeper->advance(1ms);
    QVERIFY(!model.copied());
}

void TestServerLogDetailModel::secondCopyDoesNotExtendTheConfirmation()
{
    Page page;
    ServerLogDetailModel& model = *page.model;
    // Following is turned off before start().
    model.toggleFollowing();
    model.start();
    QSignalSpy copied(&model, &ServerLogDetailModel::copiedChanged);
    QVERIFY(copied.isValid());

    // The second copy at 1000 ms writes the clipboard again, but the confirmation still ends 1500
    // ms after the first copy; copiedChanged fires only twice, on and off.
    model.copyLog();
    page.sleeper->advance(1000ms);
    model.copyLog();
    QCOMPARE(page.clipboard.texts.size(), 2);
    page.sleeper->advance(499ms);
    QVERIFY(model.copied());
    page.sleeper->advance(1ms);
    QVERIFY(!model.copied());
    page.sleeper->advance(2000ms);
    QVERIFY(!model.copied());
    QCOMPARE(copied.count(), 2);
}

void TestServerLogDetailModel::copyWithoutTextDoesNothing()
{
    Page page;
    ServerLogDetailModel& model = *page.model;
    // An empty log leaves nothing to copy.
    page.reader->answers = {logText(QString())};
    model.start();
    QVERIFY(!model.canCopy());

    // Neither an empty copyLog nor copyText of an empty string reaches the clipboard or requests
    // the 1500 ms confirmation wait.
    model.copyLog();
    model.copyText(QString());
    QVERIFY(page.clipboard.texts.isEmpty());
    QVERIFY(!model.copied());
    QVERIFY(std::find(page.sleeper->requests.cbegin(), page.sleeper->requests.cend(), 1500ms) ==
            page.sleeper->requests.cend());
}

void TestServerLogDetailModel::revealShowsTheRawFile()
{
    Page page;
    page.model->start();
    // The workspace is asked to reveal the local path of the session's file URL.
    page.model->revealRawLog();
    QCOMPARE(page.workspace.revealedPaths, QStringList{u"/state/Porthive/Logs/session.log"_s});
}

void TestServerLogDetailModel::backDuringAPendingRead_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("read succeeds") << Answer(logText(u"late\n"_s));
    QTest::newRow("read fails") << Answer();
}

void TestServerLogDetailModel::backDuringAPendingRead()
{
    QFETCH(Answer, answer);
    Page page;
    page.reader->hold = true;
    page.reader->answers = {answer};
    page.model->start();
    QCOMPARE(page.reader->reads, 1);

    // The model is destroyed while its read is held; releasing the read afterwards, whether it
    // succeeds or fails, must start no read and no wait.
    page.model.reset();
    page.reader->release(-1);
    page.sleeper->advance(5000ms);
    QCOMPARE(page.reader->reads, 1);
    QCOMPARE(page.sleeper->waiting(), 0);
}

void TestServerLogDetailModel::backDuringACopyConfirmation()
{
    Page page;
    page.model->start();
    page.model->copyLog();
    QVERIFY(page.model->copied());

    // Destroyed while the confirmation wait runs: once that time passes, no wait is left and the
    // clipboard was written only once.
    page.model.reset();
    page.sleeper->advance(1500ms);
    QCOMPARE(page.sleeper->waiting(), 0);
    QCOMPARE(page.clipboard.texts.size(), 1);
}

void TestServerLogDetailModel::backStopsPolling()
{
    Page page;
    page.model->start();
    page.sleeper->advance(500ms);
    QCOMPARE(page.reader->reads, 2);

    // After the model is gone, no interval brings another read.
    page.model.reset();
    page.sleeper->advance(5000ms);
    QCOMPARE(page.reader->reads, 2);
    QCOMPARE(page.sleeper->waiting(), 0);
}

void TestServerLogDetailModel::hiddenWindowReadsNothingUntilShown_data()
{
    QTest::addColumn<bool>("following");
    QTest::newRow("following") << true;
    QTest::newRow("paused") << false;
}

void TestServerLogDetailModel::hiddenWindowReadsNothingUntilShown()
{
    QFETCH(bool, following);
    Page page;
    ServerLogDetailModel& model = *page.model;
    page.reader->answers = {logText(u"one\n"_s), logText(u"one\ntwo\n"_s)};
    QSignalSpy onScreen(&model, &ServerLogDetailModel::onScreenChanged);
    QVERIFY(onScreen.isValid());
    model.start();
    // In the paused row, the pause adds its extra read before the window is hidden.
    if (!following)
        model.toggleFollowing();
    const int readsWhenHidden = page.reader->reads;

    model.setOnScreen(false);
    QCOMPARE(onScreen.count(), 1);
    // The wait that was running ends once; nothing is read or waited for after it.
    page.sleeper->advance(60s);
    QCOMPARE(page.reader->reads, readsWhenHidden);
    QCOMPARE(page.sleeper->waiting(), 0);

    // Shown again, the model reads once at once (the second answer) and keeps its following state;
    // polling resumes only if it was following.
    model.setOnScreen(true);
    QCOMPARE(page.reader->reads, readsWhenHidden + 1);
    QCOMPARE(model.text(), u"one\ntwo\n"_s);
    QCOMPARE(model.isFollowing(), following);
    page.sleeper->advance(500ms);
    QCOMPARE(page.reader->reads, readsWhenHidden + (following ? 2 : 1));
}

void TestServerLogDetailModel::pageBuiltInAHiddenWindowReadsWhenShown()
{
    Page page;
    // Hidden before start(), so start() neither reads nor waits.
    page.model->setOnScreen(false);
    page.model->start();
    QCOMPARE(page.reader->reads, 0);
    QCOMPARE(page.sleeper->waiting(), 0);

    // The first show triggers the read that start() held back; a second show while already on
    // screen adds none.
    page.model->setOnScreen(true);
    QCOMPARE(page.reader->reads, 1);
    // Shown twice is one read.
    page.model->setOnScreen(true);
    QCOMPARE(page.reader->reads, 1);
    page.sleeper->advance(500ms);
    QCOMPARE(page.reader->reads, 2);
}

void TestServerLogDetailModel::pageHeightFollowsTheScreen_data()
{
    QTest::addColumn<qreal>("available");
    QTest::addColumn<qreal>("page");

    // A screen of the default height or taller gives 520; 600 gives 410 and 400 gives 300.
    QTest::newRow("no screen") << WindowContext::defaultAvailableHeight << 520.0;
    QTest::newRow("tall screen") << 1400.0 << 520.0;
    QTest::newRow("in between") << 600.0 << 410.0;
    QTest::newRow("short screen") << 400.0 << 300.0;
}

void TestServerLogDetailModel::pageHeightFollowsTheScreen()
{
    QFETCH(qreal, available);
    QFETCH(qreal, page);

    Page rig;
    // Set before the spy exists, so the spy counts only the row's own change, which must emit
    // exactly once; the minimum content height is always the page height minus 100.
    rig.context.setAvailableHeight(777);
    QSignalSpy changed(rig.model.get(), &ServerLogDetailModel::pageHeightChanged);
    QVERIFY(changed.isValid());
    rig.context.setAvailableHeight(available);
    QCOMPARE(rig.model->pageHeight(), page);
    QCOMPARE(rig.model->minimumContentHeight(), page - 100);
    QCOMPARE(changed.count(), 1);
}

void TestServerLogDetailModel::selectionStaysWhileThePageLeaves()
{
    Page page;
    LogSelection other = sampleSelection(8080);
    other.displayTitle = u"other"_s;
    // Before start() a new selection replaces the shown one.
    page.model->setSelection(QVariant::fromValue(other));
    QCOMPARE(page.model->displayTitle(), u"other"_s);

    page.model->start();
    // After start(), an empty QVariant and a new selection are both ignored; the title and port
    // stay those of `other`, whose session was read first.
    page.model->setSelection(QVariant());
    page.model->setSelection(QVariant::fromValue(sampleSelection()));
    QCOMPARE(page.model->displayTitle(), u"other"_s);
    QCOMPARE(page.model->portText(), u"8080"_s);
    QCOMPARE(page.reader->sessions.constFirst(), other.session);
}

void TestServerLogDetailModel::titleFromOutsideIsShownClean()
{
    LogSelection hostile = sampleSelection();
    hostile.displayTitle = u"sh\u202Eop\u0007\n"_s;
    Page page(hostile);
    // displayTitle returns a cleaned string, while logSelection keeps the title exactly as given.
    QCOMPARE(page.model->displayTitle(), u"shop "_s);
    QCOMPARE(page.model->logSelection().displayTitle, hostile.displayTitle);
}

// A line of a letter under a pile of marks shows with four of them, on its own line; Copy takes the log as written.
void TestServerLogDetailModel::logTextShowsFewMarksAndCopiesWhole()
{
    // The letter "A" followed by 1918 copies of U+0301 on one line; on screen the line keeps four
    // of them, while the clipboard gets all 1918.
    const QString written = u"ready\nA"_s + QString(1918, QChar(0x0301)) + u"\nnext\n"_s;
    Page page;
    page.reader->answers = {logText(written)};
    page.model->start();
    QCOMPARE(page.model->text(), u"ready\nA\u0301\u0301\u0301\u0301\nnext\n"_s);
    page.model->copyLog();
    QCOMPARE(page.clipboard.texts, QStringList{written});
}

PORTHIVE_TEST_MAIN(TestServerLogDetailModel)
#include "tst_serverlogdetailmodel.moc"
