/*
 * Exercises ServerLogService against a fresh temporary folder and a ManualClock fixed at one
 * instant, so file ages are set relative to that clock with utimensat instead of by waiting. init
 * gives every test function and data row a new scratch folder and log root, and cleanup kills
 * every child registered with ChildGuard, since several tests leave shell servers, cat and the log
 * writer running. The tests cover how a session's log file and its folders are made and with what
 * modes, refusal of linked or foreign folders, which old logs a new session prunes and which it
 * keeps, finding the logs that running servers write, discarding, and how a file's tail becomes
 * text and a one-line preview.
 */
#include "base/apperror.h"
#include "base/showntext/charactercut.h"
#include "control/serverlogservice.h"
#include "platform/launching/logfolder.h"
#include "platform/storage/privatefolder.h"
#include "platform/storage/regularfile.h"
#include "support/awaittask.h"
#include "support/childguard.h"
#include "support/manualclock.h"
#include "support/testhome.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One entry of a log folder fixture: a file, a folder or a link, with its age against the clock.
struct Entry
{
    // File name relative to the log root, joined to it with a single separator.
    QString name;
    // Seconds before the clock's now that the entry's modification time is set to; zero means now.
    qint64 ageSeconds = 0;
    // 'f' makes a regular file, 'd' a folder and 'l' a symlink to a shared target; any other value
    // falls through to a regular file.
    char kind = 'f';
};

// Returns the permission bits, setuid, setgid and sticky included, of the entry itself as lstat
// sees it, so a link reports its own mode and is not followed; -1 when lstat fails, such as for a
// missing path, which no expected mode in these tests matches.
int rawMode(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Sets the entry's own modification time, links included.
bool setModified(const QString& path, const QDateTime& when)
{
    // Splits milliseconds into whole seconds and a nanosecond remainder: 1500 ms gives tv_sec 1
    // and tv_nsec 500000000.
    const qint64 msecs = when.toMSecsSinceEpoch();
    timespec times[2];
    times[0].tv_sec = time_t(msecs / 1000);
    times[0].tv_nsec = long(msecs % 1000) * 1000000;
    // Access and modification times get the same instant, and AT_SYMLINK_NOFOLLOW stamps a link
    // itself, so a link's age is its own and not its target's.
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written; WriteOnly truncates an existing
    // file, so a rewrite replaces earlier content.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entriesOf(const QString& folder)
{
    // Hidden and system entries, broken links among them, are listed too, so nothing left in a
    // folder escapes the comparisons; the sort makes the list comparable to a sorted expectation.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString logName(int n)
{
    // Zero-padded two-digit names such as 03.log, so for 0 to 99 name order matches number order,
    // which the tie rows rely on.
    return u"%1.log"_s.arg(n, 2, 10, QLatin1Char('0'));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty, which lets QTRY_COMPARE keep polling until the
    // output arrives.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A server that prints `line` and runs on, its output going where `process` was told to send it.
void startServer(QProcess& process, const QByteArray& line)
{
    // The line is pasted unquoted into the shell command, so it must be a plain word; exec lets
    // sleep take over the shell's process, so the tracked id stays that of the process holding the
    // output open.
    process.start(u"/bin/sh"_s, {u"-c"_s, u"echo %1; exec sleep 600"_s.arg(QString::fromLatin1(line))});
    // Only a started process is tracked for cleanup; a failed start shows up in the callers' state
    // checks.
    if (process.waitForStarted())
        ChildGuard::track(qint32(process.processId()));
}

// The real log writer, from the server's output into `log`, as a launch of Porthive sets it up.
void startWriter(QProcess& writer, const QString& log)
{
    // Append mode keeps whatever the session file already holds and writes after it.
    writer.setStandardOutputFile(log, QIODevice::Append);
    // The writer's path comes from the PORTHIVE_LOG_WRITER build definition; it gets no arguments
    // and takes the server's output on its standard input through the pipe set up by the caller.
    writer.start(QStringLiteral(PORTHIVE_LOG_WRITER), {});
    if (writer.waitForStarted())
        ChildGuard::track(qint32(writer.processId()));
}

} // namespace

// Registered so QFETCH can carry Entry lists through the data-driven rows.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(QList<Entry>)

class TestServerLogService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void sessionFileIsPrivateWhateverTheUmask();
    void widerFolderIsTightened();
    void folderThatCannotBeMadeFailsTheSession();
    void sessionsNeverReuseOrFollowAFile();
    void linkedFolderIsLeftAlone_data();
    void linkedFolderIsLeftAlone();
    void foreignFolderIsLeftAlone();

    void retention_data();
    void retention();
    void activeFileIsNeverPruned();
    void logStillWrittenIsNeverPruned_data();
    void logStillWrittenIsNeverPruned();
    void runningSessionsAreTheLogsServersWrite();
    void undeletableOldFileDoesNotStopLaunches();
    void discardingAnOlderSessionKeepsTheNewerActive();
    void discardDeletesOnlyLogsOfTheFolder_data();
    void discardDeletesOnlyLogsOfTheFolder();

    void snapshot_data();
    void snapshot();
    void tailWindow_data();
    void tailWindow();
    void secretIsRedactedInThePreviewOnly();
    void missingFileFailsTheSnapshot();
    void nonRegularFileFailsAtOnce_data();
    void nonRegularFileFailsAtOnce();
    void snapshotThroughTheService();

    void cleanup();

private:
    // Recreated in init before each test function and data row, so each starts from an empty tree;
    // the previous tree is removed when its QTemporaryDir is replaced.
    std::unique_ptr<QTemporaryDir> m_scratch;
    // The log folder under test, three levels below the scratch folder; init does not create it,
    // so tests see how the service makes it.
    QString m_root;
    // One clock shared by every service made in a test, so ages set on files line up with the
    // services' notion of now.
    ManualClock m_clock;
};

void TestServerLogService::init()
{
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
    m_root = m_scratch->filePath(u"Library/Logs/Porthive"_s);
    // A fixed instant makes every age computed from it exact, whatever the real date.
    m_clock.set(QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
}

void TestServerLogService::cleanup()
{
    // Kills every process registered through ChildGuard::track, also those of a test that failed
    // before stopping its own.
    ChildGuard::killAll();
}

void TestServerLogService::sessionFileIsPrivateWhateverTheUmask()
{
    // With umask 0 a plain creation would be readable by everyone, so the modes checked below show
    // the service sets them itself; the guard restores the previous mask even when a check fails
    // and returns early.
    const mode_t previous = ::umask(0);
    const auto restore = qScopeGuard([previous] { ::umask(previous); });

    ServerLogService logs(m_root, m_clock);
    const ServerLogSession session = awaitTask(logs.startSession(u"/work/app"_s));

    QCOMPARE(session.projectPath, u"/work/app"_s);
    QCOMPARE(session.startedAt, m_clock.now());
    QVERIFY(!session.id.isNull());
    const QString path = session.fileURL.toLocalFile();
    // The file name is the session id in upper case without braces plus .log, and the regular
    // expression pins that exact shape.
    QCOMPARE(QFileInfo(path).fileName(), session.id.toString(QUuid::WithoutBraces).toUpper() + u".log"_s);
    QCOMPARE(QFileInfo(path).path(), m_root);
    QVERIFY(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.log$"_s)
                .match(QFileInfo(path).fileName())
                .hasMatch());
    // The session's file exists at once and is empty.
    QCOMPARE(QFileInfo(path).size(), 0);
    QCOMPARE(rawMode(path), 0600);
    QCOMPARE(rawMode(m_root), 0700);
    // The folders made on the way are private too.
    QCOMPARE(rawMode(m_scratch->filePath(u"Library/Logs"_s)), 0700);
    QCOMPARE(rawMode(m_scratch->filePath(u"Library"_s)), 0700);

    // A second session of the same project gets a new id and leaves the first file in place.
    const ServerLogSession second = awaitTask(logs.startSession(u"/work/app"_s));
    QVERIFY(second.id != session.id);
    QVERIFY(QFile::exists(path));
}

void TestServerLogService::widerFolderIsTightened()
{
    // The folder exists beforehand with access for group and others, which the service must narrow
    // rather than fail on.
    QVERIFY(QDir().mkpath(m_root));
    QVERIFY(::chmod(QFile::encodeName(m_root).constData(), 0755) == 0);
    ServerLogService logs(m_root, m_clock);
    awaitTask(logs.startSession(u"/work/app"_s));
    QCOMPARE(rawMode(m_root), 0700);
}

void TestServerLogService::folderThatCannotBeMadeFailsTheSession()
{
    // A regular file where a folder is needed fails both cases: once as a parent of the log root,
    // once as the root itself.
    const QString blocker = m_scratch->filePath(u"file"_s);
    QVERIFY(writeFile(blocker, "x"));
    ServerLogService logs(blocker + u"/Logs/Porthive"_s, m_clock);
    QVERIFY_THROWS_EXCEPTION(SystemError, awaitTask(logs.startSession(u"/work/app"_s)));

    ServerLogService onFile(blocker, m_clock);
    QVERIFY_THROWS_EXCEPTION(SystemError, awaitTask(onFile.startSession(u"/work/app"_s)));
    // The blocking file keeps its single byte, so the failure neither truncated nor replaced it.
    QCOMPARE(QFileInfo(blocker).size(), 1);
}

void TestServerLogService::sessionsNeverReuseOrFollowAFile()
{
    // Many sessions, each a file of its own: nothing is ever opened twice.
    ServerLogService logs(m_root, m_clock);
    // Five distinct paths and five folder entries show each session made its own file and none
    // overwrote another.
    QSet<QString> paths;
    for (int i = 0; i < 5; ++i)
        paths.insert(awaitTask(logs.startSession(u"/work/app"_s)).fileURL.toLocalFile());
    QCOMPARE(paths.size(), 5);
    QCOMPARE(entriesOf(m_root).size(), 5);
}

void TestServerLogService::linkedFolderIsLeftAlone_data()
{
    QTest::addColumn<QString>("linked");
    // The link sits at a different level in each row: the log folder itself, or the folder above
    // it.
    QTest::newRow("the log folder") << u"porthive/logs"_s;
    QTest::newRow("the app's folder above it") << u"porthive"_s;
}

void TestServerLogService::linkedFolderIsLeftAlone()
{
    QFETCH(QString, linked);
    // The real place under the (temporary) state folder; the link leads to a folder of old logs elsewhere.
    const QString root = privateLogFolder();
    // The code below takes root to start with the link's path, so the part of root after it maps
    // the log folder into the target: with root at the app folder's logs, linking porthive/logs
    // leaves an empty remainder and linking porthive leaves /logs.
    const QString app = qEnvironmentVariable("XDG_STATE_HOME") + u"/porthive"_s;
    // Links of an earlier row go as links, never through them.
    QFile::remove(app + u"/logs"_s);
    QFile::remove(app);
    QVERIFY(QDir(app).removeRecursively());
    const QString link = qEnvironmentVariable("XDG_STATE_HOME") + u'/' + linked;
    const QString target = m_scratch->filePath(u"elsewhere"_s);
    const QString targetLogs = target + root.mid(link.size());
    QVERIFY(QDir().mkpath(targetLogs));
    // The link's parent must exist before symlink can place the link in it.
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0);
    // The target is left wider than private and holds an expired log, so any tightening or pruning
    // through the link would show in the final checks.
    QVERIFY(::chmod(QFile::encodeName(targetLogs).constData(), 0755) == 0);
    const QString old = targetLogs + u"/old.log"_s;
    QVERIFY(writeFile(old, "kept"));
    QVERIFY(setModified(old, m_clock.now().addDays(-8)));

    ServerLogService logs(root, m_clock);
    // waitForOutcome keeps the failure as a value, so its kind and path can be inspected, not only
    // its type.
    const TaskOutcome<ServerLogSession> started = waitForOutcome(logs.startSession(u"/work/app"_s));
    QVERIFY(started.errorAs<UnsafeFolderError>());
    QCOMPARE(started.errorAs<UnsafeFolderError>()->kind(), UnsafeFolderError::Kind::Link);
    // The error names the link itself, not the log folder below it or the target.
    QCOMPARE(started.errorAs<UnsafeFolderError>()->path(), link);

    // A session the service never started, pointing at the old log through the link; discarding it
    // must fail instead of deleting through the link.
    const ServerLogSession named{QUuid::createUuid(), u"/work/app"_s, QUrl::fromLocalFile(root + u"/old.log"_s), {}};
    QVERIFY_THROWS_EXCEPTION(UnsafeFolderError, awaitTask(logs.discardSession(named)));

    // The link's target is as it was: its mode, its old log, and no new file.
    QCOMPARE(rawMode(targetLogs), 0755);
    QCOMPARE(entriesOf(targetLogs), QStringList{u"old.log"_s});
}

void TestServerLogService::foreignFolderIsLeftAlone()
{
    // Another user's folder where ours should be (the tests run as root, who may hand it over).
    QVERIFY(QDir().mkpath(m_root));
    QVERIFY(::chmod(QFile::encodeName(m_root).constData(), 0755) == 0);
    const QString old = m_root + u"/old.log"_s;
    QVERIFY(writeFile(old, "kept"));
    QVERIFY(setModified(old, m_clock.now().addDays(-8)));
    // Ownership changes last, after the content is in place; a user without the right to give a
    // folder away skips the test.
    if (::chown(QFile::encodeName(m_root).constData(), 65534, 65534) != 0)
        QSKIP("this user cannot hand a folder to another one");

    ServerLogService logs(m_root, m_clock);
    const TaskOutcome<ServerLogSession> started = waitForOutcome(logs.startSession(u"/work/app"_s));
    QVERIFY(started.errorAs<UnsafeFolderError>());
    QCOMPARE(started.errorAs<UnsafeFolderError>()->kind(), UnsafeFolderError::Kind::NotOwned);
    // Mode and content are unchanged, so the service refused before tightening or pruning
    // anything.
    QCOMPARE(rawMode(m_root), 0755);
    QCOMPARE(entriesOf(m_root), QStringList{u"old.log"_s});
}

void TestServerLogService::retention_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QStringList>("remaining");

    // Ages are built from these in seconds; each row's expected list leaves out the new session's
    // file, which retention() adds.
    constexpr qint64 hour = 3600;
    constexpr qint64 day = 86400;

    {
        // 25 files between one and seven days old: the five oldest go.
        QList<Entry> entries;
        QStringList remaining;
        for (int i = 0; i < 25; ++i) {
            // File i is two days plus i hours old, so 00.log is the newest and 24.log the oldest;
            // 00 to 19 stay and 20 to 24 go.
            entries.append({logName(i), 2 * day + i * hour});
            if (i < 20)
                remaining.append(logName(i));
        }
        QTest::newRow("twenty newest old files stay") << entries << remaining;
    }
    {
        // Equal dates: the smaller names come first and stay.
        QList<Entry> entries;
        QStringList remaining;
        // Added in reverse name order so the kept set cannot come from creation order; of 22 equal
        // ages, 20.log and 21.log go.
        for (int i = 21; i >= 0; --i)
            entries.append({logName(i), 3 * day});
        for (int i = 0; i < 20; ++i)
            remaining.append(logName(i));
        QTest::newRow("ties ordered by file name") << entries << remaining;
    }
    {
        // Code-point order, not the locale's: upper case before lower case.
        QList<Entry> entries;
        QStringList remaining;
        for (int i = 0; i < 19; ++i) {
            entries.append({logName(i), 3 * day});
            remaining.append(logName(i));
        }
        // Twenty-one equal files: by code point digits sort before B and B before b, so b.log is
        // the one past the twenty and goes.
        entries.append({u"b.log"_s, 3 * day});
        entries.append({u"B.log"_s, 3 * day});
        remaining.append(u"B.log"_s);
        QTest::newRow("ties in code-point order") << entries << remaining;
    }
    QTest::newRow("eight days old goes alone")
        << QList<Entry>{{u"old.log"_s, 8 * day}, {u"recent.log"_s, 2 * day}} << QStringList{u"recent.log"_s};
    // An age of exactly seven days already expires, while one second less stays.
    QTest::newRow("exactly seven days is expired")
        << QList<Entry>{{u"week.log"_s, 7 * day}, {u"younger.log"_s, 7 * day - 1}} << QStringList{u"younger.log"_s};
    {
        // Exactly one day counts as old; younger files never count.
        QList<Entry> entries;
        QStringList remaining;
        // Thirty files one second short of a day are not counted; the twenty-one aged exactly a
        // day are, so of those only the largest name, 50.log, goes.
        for (int i = 0; i < 30; ++i) {
            entries.append({logName(i), day - 1});
            remaining.append(logName(i));
        }
        for (int i = 30; i < 51; ++i) {
            entries.append({logName(i), day});
            if (i < 50)
                remaining.append(logName(i));
        }
        QTest::newRow("younger than a day always stays") << entries << remaining;
    }
    // Only old.log is pruned: a hidden name, another or upper-case extension, a folder and a link
    // all stay despite thirty days.
    QTest::newRow("other entries of any age stay")
        << QList<Entry>{{u".hidden.log"_s, 30 * day},     {u"notes.txt"_s, 30 * day},
                        {u"upper.LOG"_s, 30 * day},       {u"backup.log.bak"_s, 30 * day},
                        {u"folder.log"_s, 30 * day, 'd'}, {u"link.log"_s, 30 * day, 'l'},
                        {u"old.log"_s, 30 * day}}
        << QStringList{u".hidden.log"_s, u"backup.log.bak"_s, u"folder.log"_s,
                       u"link.log"_s,    u"notes.txt"_s,      u"upper.LOG"_s};
}

void TestServerLogService::retention()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QStringList, remaining);

    QVERIFY(QDir().mkpath(m_root));
    // A link's target lives outside the folder and must survive too.
    const QString target = m_scratch->filePath(u"target.log"_s);
    QVERIFY(writeFile(target, "outside"));
    QVERIFY(setModified(target, m_clock.now().addDays(-30)));

    for (const Entry& entry : std::as_const(entries)) {
        const QString path = m_root + u'/' + entry.name;
        if (entry.kind == 'd')
            QVERIFY(QDir().mkdir(path));
        else if (entry.kind == 'l')
            QVERIFY(QFile::link(target, path));
        else
            QVERIFY(writeFile(path, "output\n"));
        // The age is stamped after creation; for a link this stamps the link, not the shared
        // target.
        QVERIFY(setModified(path, m_clock.now().addSecs(-entry.ageSeconds)));
    }

    ServerLogService logs(m_root, m_clock);
    // Starting a session is what runs retention, so the folder is checked right after it.
    const ServerLogSession session = awaitTask(logs.startSession(u"/work/app"_s));

    // The new session's own file always joins the survivors.
    QStringList expected = remaining;
    expected.append(session.fileURL.fileName());
    expected.sort();
    QCOMPARE(entriesOf(m_root), expected);
    QVERIFY(QFile::exists(target));
}

void TestServerLogService::activeFileIsNeverPruned()
{
    ServerLogService logs(m_root, m_clock);
    const ServerLogSession running = awaitTask(logs.startSession(u"/work/app"_s));
    // The running file is aged far past a week, so only its being the active session can save it.
    QVERIFY(setModified(running.fileURL.toLocalFile(), m_clock.now().addDays(-30)));

    // Another project's launch runs retention; the file the first project writes stays.
    awaitTask(logs.startSession(u"/work/other"_s));
    QVERIFY(QFile::exists(running.fileURL.toLocalFile()));

    // Once a later launch of the same project replaces it, it is an old file like any other.
    awaitTask(logs.startSession(u"/work/app"_s));
    awaitTask(logs.startSession(u"/work/other"_s));
    QVERIFY(!QFile::exists(running.fileURL.toLocalFile()));
}

void TestServerLogService::logStillWrittenIsNeverPruned_data()
{
    QTest::addColumn<bool>("throughWriter");
    QTest::addColumn<bool>("pastAWeek");
    // Rows cross how the server writes, through the writer program or on its own descriptor, with
    // what would otherwise prune the log: being past a week, or being beyond the twenty newest.
    QTest::newRow("log writer, past a week") << true << true;
    QTest::newRow("log writer, past the twenty newest") << true << false;
    QTest::newRow("server itself, past a week") << false << true;
    QTest::newRow("server itself, past the twenty newest") << false << false;
}

void TestServerLogService::logStillWrittenIsNeverPruned()
{
    QFETCH(bool, throughWriter);
    QFETCH(bool, pastAWeek);

    // Started by the service of an earlier run, which has gone; its server and writer run on.
    QString running;
    {
        // The scope destroys the first service, so the later one has no record of this session and
        // must learn from the running processes that the file is still written.
        ServerLogService earlier(m_root, m_clock);
        running = awaitTask(earlier.startSession(u"/work/app"_s)).fileURL.toLocalFile();
    }
    QProcess server;
    QProcess writer;
    if (throughWriter) {
        server.setStandardOutputProcess(&writer);
        startWriter(writer, running);
        QVERIFY2(writer.state() == QProcess::Running, qPrintable(writer.errorString()));
    } else {
        server.setStandardOutputFile(running, QIODevice::Append);
    }
    startServer(server, "serving");
    QVERIFY2(server.state() == QProcess::Running, qPrintable(server.errorString()));
    // Waiting for the line shows the file is open for writing before the service looks.
    QTRY_COMPARE(readAll(running), QByteArray("serving\n"));

    // Quiet since: the oldest log of the folder, among the logs of ended sessions.
    QStringList ended;
    QStringList endedKept;
    // Past a week one expired ended log suffices; otherwise twenty-one ended logs of two days and
    // up to twenty hours, plus the running log at three days as the oldest, make twenty-two old
    // files, and only 20.log of the ended ones goes.
    const int endedCount = pastAWeek ? 1 : 21;
    for (int i = 0; i < endedCount; ++i) {
        const QString path = m_root + u'/' + logName(i);
        QVERIFY(writeFile(path, "ended\n"));
        QVERIFY(setModified(path, m_clock.now().addSecs(pastAWeek ? -8 * 86400 : -(2 * 86400 + i * 3600))));
        ended.append(logName(i));
        if (!pastAWeek && i < 20)
            endedKept.append(logName(i));
    }
    // The running log is aged after its output arrived, since that write reset its modification
    // time.
    QVERIFY(setModified(running, m_clock.now().addDays(pastAWeek ? -9 : -3)));

    ServerLogService later(m_root, m_clock);
    const ServerLogSession next = awaitTask(later.startSession(u"/work/other"_s));
    QStringList expected = endedKept;
    expected << QFileInfo(running).fileName() << next.fileURL.fileName();
    expected.sort();
    QCOMPARE(entriesOf(m_root), expected);

    // Once the server has ended, its log is an old one like any other.
    server.kill();
    QVERIFY(server.waitForFinished());
    if (throughWriter)
        QVERIFY(writer.waitForFinished());
    // Stamped again so its age is the same as in the first check, whatever touched the file in
    // between.
    QVERIFY(setModified(running, m_clock.now().addDays(pastAWeek ? -9 : -3)));
    // With no process writing it, the log falls under the same rules as the others and is pruned.
    awaitTask(later.startSession(u"/work/other"_s));
    QVERIFY(!QFile::exists(running));
}

void TestServerLogService::runningSessionsAreTheLogsServersWrite()
{
    QVERIFY(QDir().mkpath(m_root));
    QString direct;
    QString piped;
    {
        ServerLogService earlier(m_root, m_clock);
        direct = awaitTask(earlier.startSession(u"/work/direct"_s)).fileURL.toLocalFile();
        piped = awaitTask(earlier.startSession(u"/work/piped"_s)).fileURL.toLocalFile();
    }
    // A server writing its log itself, and one writing through the log writer.
    QProcess writesItself;
    writesItself.setStandardOutputFile(direct, QIODevice::Append);
    startServer(writesItself, "direct");
    QProcess writesThrough;
    QProcess writer;
    writesThrough.setStandardOutputProcess(&writer);
    startWriter(writer, piped);
    startServer(writesThrough, "piped");
    // None of ours: one writing through a copy into a file beside the folder, one into a log of the folder that
    // is no session's, and one whose output this test reads.
    QProcess beside;
    QProcess copy;
    beside.setStandardOutputProcess(&copy);
    copy.setStandardOutputFile(m_scratch->filePath(u"beside.log"_s));
    copy.start(u"/bin/cat"_s, {});
    QVERIFY(copy.waitForStarted());
    ChildGuard::track(qint32(copy.processId()));
    startServer(beside, "beside");
    QProcess stranger;
    // stranger writes straight into a .log of the folder, but its name is no session's.
    stranger.setStandardOutputFile(m_root + u"/notes.log"_s);
    startServer(stranger, "stranger");
    // read keeps its output on a pipe to this test, so it writes no file at all.
    QProcess read;
    startServer(read, "read");
    for (QProcess* process : {&writesItself, &writesThrough, &beside, &stranger, &read})
        QVERIFY2(process->state() == QProcess::Running, qPrintable(process->errorString()));
    QTRY_COMPARE(readAll(direct), QByteArray("direct\n"));
    QTRY_COMPARE(readAll(piped), QByteArray("piped\n"));
    // A readable line shows read has started and written to its pipe.
    QTRY_VERIFY(read.canReadLine());

    ServerLogService later(m_root, m_clock);
    // Each entry pairs a project path with process ids; the result keeps the entries' order and
    // holds an empty optional where no session log was found.
    const QList<LogWritingServer> servers{
        {u"/work/a"_s, {qint32(writesItself.processId())}},
        // The writer and a process that has gone stand among the ids, too.
        {u"/work/b"_s, {999999999, qint32(writesThrough.processId())}},
        {u"/work/c"_s, {qint32(beside.processId())}},
        {u"/work/d"_s, {qint32(stranger.processId())}},
        {u"/work/e"_s, {qint32(read.processId())}},
    };
    const QList<std::optional<ServerLogSession>> sessions = awaitTask(later.runningSessions(servers));
    QCOMPARE(sessions.size(), servers.size());
    for (qsizetype i = 0; i < 2; ++i) {
        const QString log = i == 0 ? direct : piped;
        QVERIFY2(sessions.at(i), qPrintable(servers.at(i).projectPath));
        QCOMPARE(sessions.at(i)->fileURL, QUrl::fromLocalFile(log));
        // The found file's name is the one fileName derives from the session's id, so the id was
        // recovered from the name.
        QCOMPARE(ServerLogService::fileName(sessions.at(i)->id), QFileInfo(log).fileName());
        QCOMPARE(sessions.at(i)->projectPath, servers.at(i).projectPath);
        // The preview is the single word the server echoed.
        QCOMPARE(awaitTask(later.snapshot(*sessions.at(i))).preview, i == 0 ? u"direct"_s : u"piped"_s);
    }
    // beside, stranger and read give nothing: the first writes outside the folder, the second a
    // log whose name is no session's, the third no file.
    for (qsizetype i = 2; i < servers.size(); ++i)
        QVERIFY2(!sessions.at(i), qPrintable(servers.at(i).projectPath));

    // Found, it is its folder's active session, as one started in this run is: kept after its server ended.
    writesItself.kill();
    QVERIFY(writesItself.waitForFinished());
    // Aged thirty days with its server gone, the found session's log survives the next launch.
    QVERIFY(setModified(direct, m_clock.now().addDays(-30)));
    awaitTask(later.startSession(u"/work/other"_s));
    QVERIFY(QFile::exists(direct));
}

void TestServerLogService::undeletableOldFileDoesNotStopLaunches()
{
    QVERIFY(QDir().mkpath(m_root));
    const QString stuck = m_root + u"/stuck.log"_s;
    const QString expired = m_root + u"/expired.log"_s;
    QVERIFY(writeFile(stuck, "x"));
    QVERIFY(writeFile(expired, "x"));
    QVERIFY(setModified(stuck, m_clock.now().addDays(-9)));
    QVERIFY(setModified(expired, m_clock.now().addDays(-10)));

    // The immutable flag makes a file that cannot be deleted; each skip avoids relying on a tool,
    // file system or user that cannot provide one.
    const QString chattr = QStandardPaths::findExecutable(u"chattr"_s);
    if (chattr.isEmpty())
        QSKIP("chattr is not installed");
    if (QProcess::execute(chattr, {u"+i"_s, stuck}) != 0)
        QSKIP("this file system cannot make a file immutable");
    // The guard clears the flag again so the scratch folder can be removed afterwards.
    const auto release = qScopeGuard([&] { QProcess::execute(chattr, {u"-i"_s, stuck}); });
    if (QFile::remove(stuck))
        QSKIP("an immutable file can still be removed here");

    ServerLogService logs(m_root, m_clock);
    // Two launches: the first must prune the other expired file despite the failed deletion, and
    // the second must not stumble on the stuck file either.
    for (int i = 0; i < 2; ++i)
        awaitTask(logs.startSession(u"/work/app"_s));
    QVERIFY(QFile::exists(stuck));
    QVERIFY(!QFile::exists(expired));
    // The stuck file and the files of the two new sessions.
    QCOMPARE(entriesOf(m_root).size(), 3);
}

void TestServerLogService::discardingAnOlderSessionKeepsTheNewerActive()
{
    ServerLogService logs(m_root, m_clock);
    const ServerLogSession first = awaitTask(logs.startSession(u"/work/app"_s));
    const ServerLogSession second = awaitTask(logs.startSession(u"/work/app"_s));

    awaitTask(logs.discardSession(first));
    QVERIFY(!QFile::exists(first.fileURL.toLocalFile()));
    // Discarding again is harmless.
    awaitTask(logs.discardSession(first));

    // The newer session is still the project's active one, so retention leaves it alone.
    QVERIFY(setModified(second.fileURL.toLocalFile(), m_clock.now().addDays(-30)));
    awaitTask(logs.startSession(u"/work/other"_s));
    QVERIFY(QFile::exists(second.fileURL.toLocalFile()));

    // Discarding it ends that, and deletes it.
    awaitTask(logs.discardSession(second));
    QVERIFY(!QFile::exists(second.fileURL.toLocalFile()));
}

void TestServerLogService::discardDeletesOnlyLogsOfTheFolder_data()
{
    QTest::addColumn<QString>("relativePath"); // from the scratch folder
    QTest::newRow("outside the folder") << u"outside.log"_s;
    QTest::newRow("other extension in the folder") << u"Library/Logs/Porthive/notes.txt"_s;
    QTest::newRow("climbing out with dot-dot") << u"Library/Logs/Porthive/../escape.log"_s;
    QTest::newRow("in a sub-folder") << u"Library/Logs/Porthive/sub/inner.log"_s;
    QTest::newRow("hidden log") << u"Library/Logs/Porthive/.hidden.log"_s;
}

// Every row names a file the service must not delete, although it is handed that path in a session
// to discard.
void TestServerLogService::discardDeletesOnlyLogsOfTheFolder()
{
    QFETCH(QString, relativePath);
    QVERIFY(QDir().mkpath(m_root + u"/sub"_s));
    // cleanPath resolves the dot-dot row, so the file is written where the escaping path leads,
    // next to the log folder.
    const QString path = QDir::cleanPath(m_scratch->filePath(relativePath));
    QVERIFY(writeFile(path, "keep"));

    ServerLogService logs(m_root, m_clock);
    awaitTask(logs.discardSession(ServerLogSession{
        QUuid::createUuid(), u"/work/app"_s, QUrl::fromLocalFile(m_scratch->filePath(relativePath)), m_clock.now()}));
    QVERIFY(QFile::exists(path));
}

void TestServerLogService::snapshot_data()
{
    // content is the raw file, text the cleaned full text, preview the one-line summary.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("preview");

    // Empty or blank-only output gives the placeholder preview; blank text keeps its whitespace,
    // with CR LF folded to LF.
    QTest::newRow("empty") << QByteArray() << QString() << u"No output yet"_s;
    QTest::newRow("blank only") << QByteArray(" \n\t\n\r\n") << u" \n\t\n\n"_s << u"No output yet"_s;
    QTest::newRow("crlf line ends") << QByteArray("starting\r\nready\r\n") << u"starting\nready\n"_s << u"ready"_s;
    // A lone carriage return breaks a line like a newline, so progress updates become lines and
    // the last one is the preview.
    QTest::newRow("carriage-return progress") << QByteArray("10%\r50%\rdone") << u"10%\n50%\ndone"_s << u"done"_s;
    QTest::newRow("trailing blank lines") << QByteArray("ready\n\n   \n") << u"ready\n\n   \n"_s << u"ready"_s;
    QTest::newRow("line is trimmed") << QByteArray("  ready  \n") << u"  ready  \n"_s << u"ready"_s;
    QTest::newRow("colours") << QByteArray("\x1b[32mready\x1b[0m") << u"ready"_s << u"ready"_s;
    QTest::newRow("cursor and erase") << QByteArray("\x1b[2K\x1b[1Gready\x1b[?25h") << u"ready"_s << u"ready"_s;
    QTest::newRow("title ended by bell") << QByteArray("\x1b]0;my title\x07ready") << u"ready"_s << u"ready"_s;
    QTest::newRow("title ended by escape backslash")
        << QByteArray("\x1b]2;title\x1b\\ready") << u"ready"_s << u"ready"_s;
    // A title sequence that never ends loses only its escape character; the rest stays as text.
    QTest::newRow("unended title stays but loses its escape")
        << QByteArray("\x1b]0;title") << u"]0;title"_s << u"]0;title"_s;
    // The explicit length of 15 keeps the NUL byte and everything after it; built from the pointer
    // alone the array would stop at the NUL.
    QTest::newRow("control and format characters") << QByteArray("a\x00"
                                                                 "b\x08"
                                                                 "c\xe2\x80\x8b"
                                                                 "d\xef\xbb\xbf"
                                                                 "e\tf",
                                                                 15)
                                                   << u"abcde\tf"_s << u"abcde\tf"_s;
    QTest::newRow("vertical tab, form feed and next line break lines")
        << u"a\vb\fc\u0085d"_s.toUtf8() << u"a\nb\nc\nd"_s << u"d"_s;
    QTest::newRow("line and paragraph separators break lines")
        << u"a\u2028b\u2029c"_s.toUtf8() << u"a\nb\nc"_s << u"c"_s;
    // An emoji family and a Persian word keep their joiners; between Latin letters a joiner only hides.
    const QString joined =
        u"\U0001F468\u200D\U0001F469\u200D\U0001F467 \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"_s;
    QTest::newRow("joiners that hold characters together stay")
        << (joined + u" a\u200Db"_s).toUtf8() << joined + u" ab"_s << joined + u" ab"_s;
    QTest::newRow("invalid bytes become replacement characters")
        << QByteArray("ok \xff\n") << u"ok \uFFFD\n"_s << u"ok \uFFFD"_s;
    QTest::newRow("last non-blank line") << QByteArray("one\ntwo\n\nthree\n \n") << u"one\ntwo\n\nthree\n \n"_s
                                         << u"three"_s;

    // At 160 characters nothing is cut; 200 characters become the first 157 and an ellipsis.
    const QString exactly160(160, u'x');
    QTest::newRow("160 characters stay whole") << exactly160.toUtf8() << exactly160 << exactly160;
    const QString long200(200, u'y');
    QTest::newRow("200 characters are cut") << long200.toUtf8() << long200 << QString(157, u'y') + u"\u2026"_s;

    // Characters as the user sees them: a letter with a combining accent, and a flag, count once each.
    QString accented;
    // 161 user-visible characters of two code points each are past the limit, so the cut keeps 157
    // whole pairs and never parts an accent from its letter.
    for (int i = 0; i < 161; ++i)
        accented += u"e\u0301"_s;
    QString accentedCut;
    for (int i = 0; i < 157; ++i)
        accentedCut += u"e\u0301"_s;
    QTest::newRow("161 accented letters are cut") << accented.toUtf8() << accented << accentedCut + u"\u2026"_s;
    QString flags;
    // Each flag is two surrogate pairs, four UTF-16 units, yet counts once, so 160 flags stay
    // whole.
    for (int i = 0; i < 160; ++i)
        flags += u"\U0001F1E9\U0001F1EA"_s;
    QTest::newRow("160 flags stay whole") << flags.toUtf8() << flags << flags;

    const QString hidden = u"a\u200Bb\u2060c\u00ADd\u206Ae\U000E0041f\U000E0000g\U000E0002h"_s;
    QTest::newRow("characters drawn as nothing, tags included") << hidden.toUtf8() << u"abcdefgh"_s << u"abcdefgh"_s;
    // One character of 60,001 code points: the preview keeps as many of them as its units allow.
    const QString bomb = u"A"_s + QString(60000, QChar(0x0301));
    QTest::newRow("a combining-mark bomb gives a bounded preview")
        << bomb.toUtf8() << bomb
        << bomb.left(ServerLogService::previewCharacterLimit * cutUnitsPerCharacter - 1) + u"\u2026"_s;
}

void TestServerLogService::snapshot()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    QFETCH(QString, preview);
    const QString path = m_scratch->filePath(u"session.log"_s);
    QVERIFY(writeFile(path, content));

    // readSnapshot is static and takes any path, so these rows need no service, session or folder.
    const ServerLogSnapshot snapshot = ServerLogService::readSnapshot(path);
    QCOMPARE(snapshot.text, text);
    QCOMPARE(snapshot.preview, preview);
    // These contents stay within the tail window, so none is truncated.
    QCOMPARE(snapshot.isTruncated, false);
}

void TestServerLogService::tailWindow_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("truncated");

    // Every row is built around the tail window of defaultTailByteLimit bytes.
    constexpr qsizetype limit = ServerLogService::defaultTailByteLimit;
    QTest::newRow("exactly the window") << QByteArray(limit, 'a') << QString(limit, u'a') << false;
    // One extra byte in front is dropped and marks the text truncated.
    QTest::newRow("one byte more") << QByteArray("b") + QByteArray(limit, 'a') << QString(limit, u'a') << true;
    // The window starts after the first byte of a two-byte character.
    QTest::newRow("cut two-byte character")
        << QByteArray("\xc3\xa9") + QByteArray(limit - 1, 'a') << QString(limit - 1, u'a') << true;
    // After the first byte of a three-byte character: both continuation bytes go.
    QTest::newRow("cut three-byte character")
        << QByteArray("\xe2\x82\xac") + QByteArray(limit - 2, 'a') << QString(limit - 2, u'a') << true;
    // A whole character at the window's start stays.
    QTest::newRow("whole character at the start")
        << QByteArray("zz\xc3\xa9") + QByteArray(limit - 2, 'a') << u"\u00e9"_s + QString(limit - 2, u'a') << true;
    // Five windows of other bytes come first; only the last window is read.
    QTest::newRow("much larger file") << QByteArray(5 * limit, 'b') + QByteArray(limit, 'a') << QString(limit, u'a')
                                      << true;
}

void TestServerLogService::tailWindow()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    QFETCH(bool, truncated);
    const QString path = m_scratch->filePath(u"session.log"_s);
    QVERIFY(writeFile(path, content));

    const ServerLogSnapshot snapshot = ServerLogService::readSnapshot(path);
    // Sizes are compared first, so a mismatch on a large string shows as two numbers.
    QCOMPARE(snapshot.text.size(), text.size());
    QCOMPARE(snapshot.text, text);
    QCOMPARE(snapshot.isTruncated, truncated);
}

void TestServerLogService::secretIsRedactedInThePreviewOnly()
{
    const QString path = m_scratch->filePath(u"session.log"_s);
    // The full text keeps the token; only the preview, taken from the last non-blank line, masks
    // it and capitalises the scheme word.
    QVERIFY(writeFile(path, "starting\nsent bearer s3cr3tvalue done\n"));
    const ServerLogSnapshot snapshot = ServerLogService::readSnapshot(path);
    QVERIFY(snapshot.text.contains(u"s3cr3tvalue"_s));
    QCOMPARE(snapshot.preview, u"sent Bearer <redacted> done"_s);
}

void TestServerLogService::missingFileFailsTheSnapshot()
{
    // Both the static read and the service's snapshot fail with SystemError when the file is
    // absent.
    QVERIFY_THROWS_EXCEPTION(SystemError, ServerLogService::readSnapshot(m_scratch->filePath(u"none.log"_s)));
    ServerLogService logs(m_root, m_clock);
    const ServerLogSession session{QUuid::createUuid(), u"/work/app"_s,
                                   QUrl::fromLocalFile(m_scratch->filePath(u"none.log"_s)), m_clock.now()};
    QVERIFY_THROWS_EXCEPTION(SystemError, awaitTask(logs.snapshot(session)));
}

void TestServerLogService::nonRegularFileFailsAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << u"fifo"_s;
    QTest::newRow("named pipe with a writer waiting") << u"fifo held"_s;
    QTest::newRow("device") << u"device"_s;
    QTest::newRow("link to a file") << u"link"_s;
    QTest::newRow("link to a named pipe") << u"link to fifo"_s;
    QTest::newRow("folder") << u"folder"_s;
}

// Something put at a session's path in place of its log: the read fails at once, and the next session starts.
void TestServerLogService::nonRegularFileFailsAtOnce()
{
    QFETCH(QString, kind);
    ServerLogService logs(m_root, m_clock);
    const ServerLogSession session = awaitTask(logs.startSession(u"/work/app"_s));
    const QString path = session.fileURL.toLocalFile();
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(QFile::remove(path));
    const QString other = m_scratch->filePath(u"other"_s);
    // Each kind puts something else at the session's removed file: a fifo, a device node, a link
    // to a file or to a fifo, or a folder.
    if (kind == u"fifo"_s || kind == u"fifo held"_s) {
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    } else if (kind == u"device"_s) {
        // The null device's numbers; only root may make one.
        if (::mknod(encoded.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("no device can be made here");
    } else if (kind == u"link"_s) {
        QVERIFY(writeFile(other, "someone else's\n"));
        QVERIFY(QFile::link(other, path));
    } else if (kind == u"link to fifo"_s) {
        QCOMPARE(::mkfifo(QFile::encodeName(other).constData(), 0600), 0);
        QVERIFY(QFile::link(other, path));
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    // A writer that holds the pipe open: a read that got in would wait for output that never comes.
    FileDescriptor writer;
    if (kind == u"fifo held"_s) {
        // O_RDWR opens the fifo without waiting for a reader, so the pipe has a writer while the
        // snapshot runs.
        writer.reset(::open(encoded.constData(), O_RDWR | O_CLOEXEC));
        QVERIFY(writer.isValid());
    }

    try {
        // The ten-second bound keeps a read that hangs on the pipe from stalling the test.
        awaitTask(logs.snapshot(session), std::chrono::seconds(10));
        QFAIL("something that is no log file was read as one");
    } catch (const NotRegularFileError& error) {
        QCOMPARE(error.path(), path);
        QCOMPARE(error.description(), path + u" is not a regular file"_s);
    } catch (const SystemError& error) {
        // The link itself is refused.
        QVERIFY(kind.startsWith(u"link"_s));
        QCOMPARE(error.code(), ELOOP);
    }
    // The same service must still start a new session, with a regular file, after the failed read.
    const ServerLogSession next = awaitTask(logs.startSession(u"/work/app"_s), std::chrono::seconds(10));
    QVERIFY(QFileInfo(next.fileURL.toLocalFile()).isFile());
}

void TestServerLogService::snapshotThroughTheService()
{
    ServerLogService logs(m_root, m_clock);
    const ServerLogSession session = awaitTask(logs.startSession(u"/work/app"_s));
    // A fresh session reads as empty text with the placeholder preview and no truncation.
    QCOMPARE(awaitTask(logs.snapshot(session)), (ServerLogSnapshot{QString(), u"No output yet"_s, false}));

    // Writing replaces the file's content; the escape sequences and the CR LF are cleaned in both
    // text and preview.
    QVERIFY(writeFile(session.fileURL.toLocalFile(), "\x1b[1mVITE ready\x1b[0m in 300 ms\r\n"));
    QCOMPARE(awaitTask(logs.snapshot(session)),
             (ServerLogSnapshot{u"VITE ready in 300 ms\n"_s, u"VITE ready in 300 ms"_s, false}));
}

PORTHIVE_TEST_MAIN(TestServerLogService)
#include "tst_serverlogservice.moc"
