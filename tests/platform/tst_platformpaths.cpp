/*
 * Checks where the app's private folders and system tools are found. The log folder comes from
 * $XDG_STATE_HOME or falls back under the home folder. The runtime folder is taken from
 * $XDG_RUNTIME_DIR only when that folder is the user's alone; otherwise a folder is made under
 * $TMPDIR. The file also checks how bundle info tells an absent key from an empty one. prepare
 * builds a candidate folder in a named state, setForNow points an environment variable at it for
 * one test function, and modeOf reads the permission bits back, showing what the code under test
 * made or left alone. Each runtime test works inside its own QTemporaryDir.
 */
#include "platform/launching/logfolder.h"
#include "platform/launching/loginshell.h"
#include "platform/listings/systemtools.h"
#include "platform/storage/privatefolder.h"
#include "platform/updates/bundleinfo.h"
#include "support/testhome.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Someone else on the machine.
constexpr uid_t otherUser = 65534;

// Returns the permission bits including setuid, setgid and sticky, so a folder chmodded to 01777
// reads back as 01777; returns -1 when lstat fails. lstat describes a link itself rather than what
// it points to.
int modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Makes `path` a folder in the state a row names: "missing", "ours", "writable by others", "open to the group",
// "another user's", "a link" (to a folder of ours), "a file". False when that cannot be made here.
bool prepare(const QString& path, const QString& state)
{
    const QByteArray name = QFile::encodeName(path);
    if (state == u"missing"_s)
        return true;
    if (state == u"a file"_s) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }
    // The target is made 0700 first, so only being a link sets this state apart from a private
    // folder of the user's own.
    if (state == u"a link"_s)
        return QDir().mkpath(path + u".target"_s) && ::chmod(QFile::encodeName(path + u".target"_s), 0700) == 0 &&
               QFile::link(path + u".target"_s, path);
    // Every remaining state starts as a 0700 folder and is then loosened; a state name not listed
    // still makes the folder but returns false.
    if (::mkdir(name.constData(), 0700) != 0)
        return false;
    if (state == u"writable by others"_s)
        return ::chmod(name.constData(), 01777) == 0;
    if (state == u"open to the group"_s)
        return ::chmod(name.constData(), 0770) == 0;
    // chown to another user fails without the privilege to give files away, and callers then skip
    // the row.
    if (state == u"another user's"_s)
        return ::chown(name.constData(), otherUser, otherUser) == 0;
    return state == u"ours"_s;
}

// Sets a variable for the rest of the test function, or unsets it for a null value.
auto setForNow(const char* name, const QString& value)
{
    // wasSet is kept apart from the saved bytes because qgetenv gives an empty array both for an
    // unset variable and for one set to empty; the guard restores whichever it was.
    const bool wasSet = qEnvironmentVariableIsSet(name);
    const QByteArray saved = qgetenv(name);
    // Only a null QString unsets; an empty but non-null one, as the "empty" row passes, sets the
    // variable to the empty string.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, QFile::encodeName(value));
    return qScopeGuard([name, wasSet, saved] {
        if (wasSet)
            qputenv(name, saved);
        else
            qunsetenv(name);
    });
}

} // namespace

class TestPlatformPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logFolder_data();
    void logFolder();
    void runtimeFolder_data();
    void runtimeFolder();
    void unsafeRuntimeFolderIsRefused_data();
    void unsafeRuntimeFolderIsRefused();
    void systemTools();
    void bundleInfoAbsentDiffersFromEmpty();
    void buildBundleInfo();
};

void TestPlatformPaths::logFolder_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("expected");
    QTest::newRow("xdg state") << QByteArray("/var/state/ada") << u"/var/state/ada/porthive/logs"_s;
    QTest::newRow("trailing slash") << QByteArray("/var/state/ada/") << u"/var/state/ada/porthive/logs"_s;
    // An empty QByteArray takes the unset branch below, so this row runs with no XDG_STATE_HOME at
    // all.
    QTest::newRow("unset") << QByteArray() << u"~/.local/state/porthive/logs"_s;
    QTest::newRow("relative ignored") << QByteArray("state") << u"~/.local/state/porthive/logs"_s;
}

void TestPlatformPaths::logFolder()
{
    QFETCH(QByteArray, state);
    QFETCH(QString, expected);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    if (state.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", state);
    // Rows write ~ so they need not know the home folder; it is replaced by QDir::homePath()
    // before comparing.
    expected.replace(u"~"_s, QDir::homePath());
    QCOMPARE(privateLogFolder(), expected);
    qputenv("XDG_STATE_HOME", saved);
}

void TestPlatformPaths::runtimeFolder_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("used");
    QTest::newRow("ours") << u"ours"_s << true;
    QTest::newRow("a link to ours") << u"a link"_s << true;
    QTest::newRow("unset") << QString() << false;
    QTest::newRow("empty") << u""_s << false;
    QTest::newRow("relative") << u"relative"_s << false;
    QTest::newRow("missing") << u"missing"_s << false;
    QTest::newRow("a file") << u"a file"_s << false;
    QTest::newRow("writable by others") << u"writable by others"_s << false;
    QTest::newRow("open to the group") << u"open to the group"_s << false;
    QTest::newRow("another user's") << u"another user's"_s << false;
}

// $XDG_RUNTIME_DIR where it is the user's alone; otherwise a folder of the user's own in the temporary folder, the
// same from whatever folder a start begins in.
void TestPlatformPaths::runtimeFolder()
{
    QFETCH(QString, given);
    QFETCH(bool, used);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // Declared before the variable guards so it runs after them, putting the working folder back
    // before scratch is deleted; rows that change directory would otherwise leave the process
    // inside a removed folder.
    const auto restoreCurrent = qScopeGuard([current = QDir::currentPath()] { QDir::setCurrent(current); });
    const QString temporary = scratch.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(temporary));
    // With an effective user id of 1000, for example, the expected fallback is
    // <scratch>/tmp/porthive-1000.
    const QString fallback = temporary + u"/porthive-"_s + QString::number(::geteuid());
    QString runtime = given;
    // Named states become a real folder at <scratch>/run; the unset and empty rows pass their
    // value straight through, and "relative" keeps the bare word as the variable's value.
    if (!given.isEmpty() && given != u"relative"_s) {
        runtime = scratch.filePath(u"run"_s);
        if (!prepare(runtime, given))
            QSKIP("that folder cannot be made here");
    } else if (given == u"relative"_s) {
        // A folder of ours all right, but only from where this start began.
        QVERIFY(QDir::setCurrent(scratch.path()));
        QVERIFY(prepare(scratch.filePath(u"relative"_s), u"ours"_s));
    }
    const auto restoreRuntime = setForNow("XDG_RUNTIME_DIR", runtime);
    const auto restoreTemporary = setForNow("TMPDIR", temporary);

    // Accepted rows expect the variable's value back unchanged, for the link row the link's own
    // path rather than its target.
    QCOMPARE(PrivateFolder::runtimeFolder(), used ? runtime : fallback);
    if (!used) {
        QCOMPARE(modeOf(fallback), 0700);
        // Found again, not made anew.
        QVERIFY(QFile::link(scratch.path(), scratch.filePath(u"elsewhere"_s)));
        QVERIFY(QDir::setCurrent(scratch.filePath(u"elsewhere"_s)));
        QCOMPARE(PrivateFolder::runtimeFolder(), fallback);
    }
}

void TestPlatformPaths::unsafeRuntimeFolderIsRefused_data()
{
    QTest::addColumn<QString>("state");
    // %1 is the folder.
    QTest::addColumn<QString>("reason");
    const QString writable = u"The private folder %1 can be written by other users"_s;
    QTest::newRow("writable by others") << u"writable by others"_s << writable;
    QTest::newRow("open to the group") << u"open to the group"_s << writable;
    QTest::newRow("another user's") << u"another user's"_s << u"The private folder %1 belongs to another user"_s;
    QTest::newRow("a link") << u"a link"_s << u"The private folder %1 is a symbolic link"_s;
    QTest::newRow("a file") << u"a file"_s << QString::fromLocal8Bit(std::strerror(ENOTDIR));
}

// Without $XDG_RUNTIME_DIR, the folder in the temporary folder is used only when it is the user's alone: anybody
// may have made it first.
void TestPlatformPaths::unsafeRuntimeFolderIsRefused()
{
    QFETCH(QString, state);
    QFETCH(QString, reason);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // $TMPDIR points at scratch itself here, so the folder is prepared exactly where the code
    // under test looks.
    const QString fallback = scratch.path() + u"/porthive-"_s + QString::number(::geteuid());
    if (!prepare(fallback, state))
        QSKIP("that folder cannot be made here");
    const int modeBefore = modeOf(fallback);
    const auto restoreRuntime = setForNow("XDG_RUNTIME_DIR", QString());
    const auto restoreTemporary = setForNow("TMPDIR", scratch.path());

    QString refused;
    try {
        // The "used " prefix makes a successful return differ from every expected reason, so
        // accepting the folder fails the comparison.
        refused = u"used "_s + PrivateFolder::runtimeFolder();
    } catch (const AppError& error) {
        refused = error.description();
    }
    // Reasons with %1 get the fallback path filled in; the ENOTDIR row compares the system's
    // message as it stands.
    QCOMPARE(refused, reason.contains(u"%1"_s) ? reason.arg(fallback) : reason);
    // Left as it was.
    QCOMPARE(modeOf(fallback), modeBefore);
    // No entries may appear; for a plain file entryList yields nothing, and for a link it lists
    // the target, which prepare left empty.
    QCOMPARE(QDir(fallback).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestPlatformPaths::systemTools()
{
    // Each path must name an executable file; on failure the path itself is printed.
    for (const QString& tool :
         {SystemTools::processListTool(), SystemTools::socketListTool(), LoginShell::userInvocation({}).program})
        QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable(tool));
}

void TestPlatformPaths::bundleInfoAbsentDiffersFromEmpty()
{
    // A key present with a null value reads back as an engaged optional holding an empty string,
    // while a key never given reads back as nullopt.
    const BundleInfo info({{u"PorthiveSentryDSN"_s, QString()}});
    QCOMPARE(info.value(u"PorthiveSentryDSN"_s), std::optional<QString>(QString()));
    QVERIFY(info.contains(u"PorthiveSentryDSN"_s));
    QCOMPARE(info.value(u"PorthivePostHogHost"_s), std::nullopt);
}

void TestPlatformPaths::buildBundleInfo()
{
    const BundleInfo& info = BundleInfo::main();
    // value_or(QString()) makes an absent key and an empty value fail alike.
    QVERIFY(!info.value(u"CFBundleShortVersionString"_s).value_or(QString()).isEmpty());
    QVERIFY(!info.value(u"CFBundleIdentifier"_s).value_or(QString()).isEmpty());
}

PORTHIVE_TEST_MAIN(TestPlatformPaths)
#include "tst_platformpaths.moc"
