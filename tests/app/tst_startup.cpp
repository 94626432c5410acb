// The real application started as a session starts it, on a real X server (Xvfb) and without a tray, so its
// window appears only when a second start asks for it: beside a lock left damaged or by another host, with a
// folder in the way of its socket, beside an instance that does not answer, without a runtime folder (from two
// working folders, and with an unsafe folder in the place of its own), with an X server that never answers, and
// drawn without loading a GPU driver into the process unless the user chose one.
#include "platform/desktop/singleinstance.h"
#include "platform/updates/bundleinfo.h"
#include "support/silentxserver.h"
#include "support/testhome.h"
#include "support/xserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int startTimeout = 30000;

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void damagedLockIsTakenOver_data();
    void damagedLockIsTakenOver();
    void folderAtTheSocketPath();
    void instanceThatDoesNotAnswer();
    void startsFromTwoFoldersReachOneInstance_data();
    void startsFromTwoFoldersReachOneInstance();
    void unsafeLockFolderIsRefused_data();
    void unsafeLockFolderIsRefused();
    void xServerThatNeverAnswers();
    void windowDrawnWithoutGpuDriver_data();
    void windowDrawnWithoutGpuDriver();

private:
    QProcessEnvironment environment() const;
    // Without XDG_RUNTIME_DIR, and with the test's own temporary folder, where the lock goes instead (m_paths).
    QProcessEnvironment environmentWithoutRuntimeFolder();
    QProcess* start(const QProcessEnvironment& environment, const QString& workingFolder = QString());
    // Until the started application holds the lock and listens for later starts.
    bool waitUntilListening(QProcess* app);
    // The output of a second start that has ended.
    QByteArray secondStart(const QProcessEnvironment& environment, int& exitCode,
                           const QString& workingFolder = QString());
    // Until `app` wrote `text` on its standard error, or ended; what it wrote.
    QByteArray waitForSaid(QProcess* app, const QByteArray& text);

    XServer m_x;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<SingleInstance> m_paths;
    std::vector<QProcess*> m_apps;
    std::map<QProcess*, QByteArray> m_said;
};

void TestStartup::initTestCase()
{
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
        QSKIP("Xvfb is not installed (scripts/setup installs it)");
    QVERIFY(m_x.start());
}

void TestStartup::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Only for the paths of the lock and the socket the application uses.
    m_paths = std::make_unique<SingleInstance>(
        m_runtime->path(), BundleInfo::main().value(u"CFBundleIdentifier"_s).value_or(u"porthive"_s));
}

void TestStartup::cleanup()
{
    for (QProcess* app : m_apps) {
        if (app->state() != QProcess::NotRunning) {
            ::kill(pid_t(app->processId()), SIGCONT);
            app->kill();
            app->waitForFinished(startTimeout);
        }
        delete app;
    }
    m_apps.clear();
    m_said.clear();
}

QProcessEnvironment TestStartup::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime->path());
    environment.insert(u"DISPLAY"_s, QString::fromLatin1(m_x.display()));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.remove(u"XDG_SESSION_TYPE"_s);
    // The renderer is the application's own choice unless a test makes it the user's.
    environment.remove(u"QT_QUICK_BACKEND"_s);
    environment.remove(u"QSG_RHI_BACKEND"_s);
    // No session bus, so no tray: no real desktop service is asked.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/porthive-test-bus"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"porthive.window.info=true"_s);
    return environment;
}

QProcessEnvironment TestStartup::environmentWithoutRuntimeFolder()
{
    QProcessEnvironment env = environment();
    env.remove(u"XDG_RUNTIME_DIR"_s);
    env.insert(u"TMPDIR"_s, m_runtime->path());
    m_paths =
        std::make_unique<SingleInstance>(m_runtime->filePath(u"porthive-%1"_s.arg(::geteuid())),
                                         BundleInfo::main().value(u"CFBundleIdentifier"_s).value_or(u"porthive"_s));
    return env;
}

QProcess* TestStartup::start(const QProcessEnvironment& environment, const QString& workingFolder)
{
    auto* app = new QProcess;
    m_apps.push_back(app);
    app->setProcessEnvironment(environment);
    app->setWorkingDirectory(workingFolder);
    app->setStandardInputFile(QProcess::nullDevice());
    app->start(QStringLiteral(PORTHIVE_APP_PATH), {});
    return app;
}

bool TestStartup::waitUntilListening(QProcess* app)
{
    if (!app->waitForStarted(startTimeout))
        return false;
    const QByteArray pid = QByteArray::number(app->processId()) + '\n';
    const auto listening = [&] {
        QFile lock(m_paths->lockPath());
        return lock.open(QIODevice::ReadOnly) && lock.readAll() == pid && QFile::exists(m_paths->socketPath());
    };
    return QTest::qWaitFor([&] { return listening() || app->state() == QProcess::NotRunning; }, startTimeout) &&
           app->state() == QProcess::Running;
}

QByteArray TestStartup::secondStart(const QProcessEnvironment& environment, int& exitCode, const QString& workingFolder)
{
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(workingFolder);
    second.setStandardInputFile(QProcess::nullDevice());
    second.start(QStringLiteral(PORTHIVE_APP_PATH), {});
    exitCode = -1;
    if (!second.waitForFinished(startTimeout)) {
        second.kill();
        second.waitForFinished(startTimeout);
        return "the second start did not end";
    }
    exitCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    return second.readAllStandardError();
}

QByteArray TestStartup::waitForSaid(QProcess* app, const QByteArray& text)
{
    QByteArray& said = m_said[app];
    const auto heard = [&] {
        said += app->readAllStandardError();
        return said.contains(text);
    };
    if (!QTest::qWaitFor([&] { return heard() || app->state() == QProcess::NotRunning; }, startTimeout))
        said += "\n(not said within the time allowed)";
    return said;
}

void TestStartup::damagedLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\x02 garbage \xff\n\n");
    QTest::newRow("another host's") << QByteArray::number(QCoreApplication::applicationPid()) +
                                           "\nporthive\nhost-before-the-rename\n";
}

void TestStartup::damagedLockIsTakenOver()
{
    QFETCH(QByteArray, content);
    QFile lock(m_paths->lockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    QCOMPARE(lock.write(content), content.size());
    lock.close();

    QProcess* app = start(environment());
    QVERIFY(waitUntilListening(app));

    // A later start still shows this instance's window and ends.
    int exitCode = -1;
    const QByteArray said = secondStart(environment(), exitCode);
    QVERIFY2(exitCode == 0, said.constData());
    const QByteArray appSaid = waitForSaid(app, "porthive.window: scene graph");
    QVERIFY2(appSaid.contains("porthive.window: scene graph"), appSaid.constData());
    QVERIFY(!appSaid.contains("porthive: "));
    QCOMPARE(app->state(), QProcess::Running);
}

void TestStartup::folderAtTheSocketPath()
{
    QVERIFY(QDir().mkpath(m_paths->socketPath() + u"/kept"_s));
    QProcess* app = start(environment());
    const QByteArray warning = "porthive: later starts cannot reach this Porthive: " + m_paths->socketPath().toUtf8() +
                               " is a folder, not a socket\n";
    const QByteArray appSaid = waitForSaid(app, warning);
    QVERIFY2(appSaid.contains(warning), appSaid.constData());
    QCOMPARE(app->state(), QProcess::Running);

    int exitCode = -1;
    const QByteArray said = secondStart(environment(), exitCode);
    QCOMPARE(exitCode, 1);
    QCOMPARE(said, "porthive: Porthive is already running (process " + QByteArray::number(app->processId()) +
                       ") but cannot be reached: " + m_paths->socketPath().toUtf8() + " is not a socket\n");
    QVERIFY(QFileInfo(m_paths->socketPath() + u"/kept"_s).isDir());
    QCOMPARE(app->state(), QProcess::Running);
}

void TestStartup::instanceThatDoesNotAnswer()
{
    QProcess* app = start(environment());
    QVERIFY(waitUntilListening(app));
    ::kill(pid_t(app->processId()), SIGSTOP);

    int exitCode = -1;
    const QByteArray said = secondStart(environment(), exitCode);
    ::kill(pid_t(app->processId()), SIGCONT);
    QCOMPARE(exitCode, 1);
    QCOMPARE(said, "porthive: Porthive is already running (process " + QByteArray::number(app->processId()) +
                       ") but does not answer; end it and start Porthive again\n");
}

void TestStartup::startsFromTwoFoldersReachOneInstance_data()
{
    QTest::addColumn<bool>("strayFolder");
    QTest::newRow("XDG_RUNTIME_DIR unset") << false;
    // Another program's folder in the temporary folder, open to everybody, is nothing to this one.
    QTest::newRow("beside another program's open folder") << true;
}

// Without a runtime folder the lock and the socket live in a folder of the user's own in the temporary folder,
// the same whichever folder a start begins in, and nothing lands where they began.
void TestStartup::startsFromTwoFoldersReachOneInstance()
{
    QFETCH(bool, strayFolder);
    const QProcessEnvironment env = environmentWithoutRuntimeFolder();
    if (strayFolder) {
        const passwd* user = ::getpwuid(::geteuid());
        QVERIFY(user);
        const QString stray = m_runtime->filePath(u"runtime-"_s + QString::fromLocal8Bit(user->pw_name));
        QVERIFY(QDir().mkpath(stray));
        QVERIFY(::chmod(QFile::encodeName(stray).constData(), 01777) == 0);
    }
    QTemporaryDir firstFolder;
    QTemporaryDir secondFolder;
    QVERIFY(firstFolder.isValid() && secondFolder.isValid());

    QProcess* app = start(env, firstFolder.path());
    QVERIFY(waitUntilListening(app));
    struct stat folder
    {
    };
    QVERIFY(::lstat(QFile::encodeName(QFileInfo(m_paths->lockPath()).path()).constData(), &folder) == 0);
    QCOMPARE(folder.st_mode & 07777, 0700u);

    int exitCode = -1;
    const QByteArray said = secondStart(env, exitCode, secondFolder.path());
    QVERIFY2(exitCode == 0, said.constData());
    const QByteArray appSaid = waitForSaid(app, "porthive.window: scene graph");
    QVERIFY2(appSaid.contains("porthive.window: scene graph"), appSaid.constData());
    QVERIFY2(!appSaid.contains("porthive: "), appSaid.constData());
    QCOMPARE(app->state(), QProcess::Running);
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(firstFolder.path()).entryList(filter), QStringList());
    QCOMPARE(QDir(secondFolder.path()).entryList(filter), QStringList());
}

void TestStartup::unsafeLockFolderIsRefused_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("writable by others") << u"writable by others"_s << QByteArray("other users can write to it");
    QTest::newRow("another user's") << u"another user's"_s << QByteArray("it belongs to another user");
    QTest::newRow("a link") << u"a link"_s << QByteArray("it is a symbolic link");
}

// Anybody may make the folder in the temporary folder first: one that is not the user's alone is not used, and the
// start says so.
void TestStartup::unsafeLockFolderIsRefused()
{
    QFETCH(QString, state);
    QFETCH(QByteArray, reason);
    const QProcessEnvironment env = environmentWithoutRuntimeFolder();
    const QString folder = QFileInfo(m_paths->lockPath()).path();
    const QByteArray name = QFile::encodeName(folder);
    if (state == u"a link"_s) {
        // Even to a folder of the user's: whoever put the link there may change where it leads.
        QVERIFY(QDir().mkpath(folder + u".elsewhere"_s));
        QVERIFY(QFile::link(folder + u".elsewhere"_s, folder));
    } else {
        QVERIFY(::mkdir(name.constData(), 0700) == 0);
        if (state == u"writable by others"_s)
            QVERIFY(::chmod(name.constData(), 0777) == 0);
        else if (::chown(name.constData(), 65534, 65534) != 0)
            QSKIP("the folder cannot be given to another user here");
    }

    QProcess* app = start(env);
    const QByteArray warning = "porthive: will not keep the lock in " + name + ": " + reason +
                               "; another Porthive may start beside this one\n";
    const QByteArray appSaid = waitForSaid(app, warning);
    QVERIFY2(appSaid.contains(warning), appSaid.constData());
    QCOMPARE(app->state(), QProcess::Running);
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(folder).entryList(filter), QStringList());
}

// An X server that takes the connection and never answers holds the start only for a while; with no other platform
// to go to, the start says why it ends.
void TestStartup::xServerThatNeverAnswers()
{
    SilentXServer silent;
    QVERIFY(silent.start());
    QProcessEnvironment env = environment();
    env.insert(u"DISPLAY"_s, QString::fromLatin1(silent.display()));
    QProcess* app = start(env);
    QVERIFY(app->waitForStarted(startTimeout));
    QTRY_COMPARE_WITH_TIMEOUT(app->state(), QProcess::NotRunning, startTimeout);
    QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(app->exitCode(), 1);
    QCOMPARE(app->readAllStandardError(),
             "porthive: no X server answered on display " + silent.display() + " within 5 s\n");
}

void TestStartup::windowDrawnWithoutGpuDriver_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<bool>("gpuDriver");
    QTest::newRow("no choice: software") << QString() << QByteArray("software") << false;
    QTest::newRow("the user's OpenGL") << u"QSG_RHI_BACKEND=opengl"_s << QByteArray("opengl") << true;
}

void TestStartup::windowDrawnWithoutGpuDriver()
{
    QFETCH(QString, chosen);
    QFETCH(QByteArray, renderer);
    QFETCH(bool, gpuDriver);
    QProcessEnvironment env = environment();
    if (!chosen.isEmpty())
        env.insert(chosen.section(u'=', 0, 0), chosen.section(u'=', 1));
    QProcess* app = start(env);
    QVERIFY(waitUntilListening(app));
    int exitCode = -1;
    const QByteArray said = secondStart(env, exitCode);
    QVERIFY2(exitCode == 0, said.constData());
    const QByteArray line = "porthive.window: scene graph \"" + renderer + '"';
    const QByteArray appSaid = waitForSaid(app, line);
    QVERIFY2(appSaid.contains(line), appSaid.constData());

    // Mesa's drivers live in its dri folder; the GL dispatch libraries alone are small.
    QFile maps(u"/proc/%1/maps"_s.arg(app->processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QCOMPARE(mapped.contains("/dri/"), gpuDriver);
}

int main(int argc, char** argv)
{
    TestHome::requireIsolation();
    QCoreApplication app(argc, argv);
    TestStartup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
