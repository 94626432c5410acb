/*
 * End-to-end tests of ServerStore against real node servers on this machine. Each test writes a
 * project folder holding a package.json and a server.js, then starts its server either directly
 * through QProcess or through the store. It then checks what the store lists, remembers, saves and
 * logs, and how pause, resume, restart and kill behave. Every pid is handed to ChildGuard, so
 * cleanup() can kill it and wait until it is gone before the next test. All stores share one
 * defaults file, so a store made later reads what an earlier one wrote.
 */
#include "app/productionservices.h"
#include "control/processactionservice.h"
#include "control/serverlogservice.h"
#include "control/serverstore.h"
#include "platform/desktop/workspace.h"
#include "platform/launching/processsignals.h"
#include "platform/storage/userdefaults.h"
#include "support/awaittask.h"
#include "support/childguard.h"
#include "support/ownnetwork.h"
#include "support/processfiles.h"
#include "support/recordinganalyticsclient.h"
#include "support/recordingtelemetryclient.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using namespace ProcessFiles;

namespace {

// Milliseconds, for the QTRY macros that poll a condition such as a process having exited.
constexpr int settleTimeout = 30000;
// A chrono duration, given to awaitTask as the bound on each store task: refresh, start, restart.
constexpr auto actionTimeout = 90s;
// The arguments a process runs with, each whole.
QStringList argumentsOf(qint32 pid)
{
    // The cmdline file ends each argument with a NUL, so the split leaves one empty string at the
    // end, which removeLast drops; "node\0server.js\0" gives ["node", "server.js", ""] and then
    // ["node", "server.js"]. An argument with a space, such as "--name=My App", stays one entry.
    QStringList arguments = QString::fromUtf8(readFile(u"/proc/%1/cmdline"_s.arg(pid))).split(u'\0');
    arguments.removeLast();
    return arguments;
}

// Listens on port 0, so the system picks a free port on loopback, and prints exactly one line once
// listening. Tests wait for that line before scanning, read the port from it, and compare it with
// the store's log preview. Every request gets "ok", which is why the store sees HTTP status 200.
const QByteArray devServerScript = R"(const http = require('http');
const server = http.createServer((request, response) => response.end('ok\n'));
server.listen(0, '127.0.0.1', () => {
    console.log(`devserver pid=${process.pid} port=${server.address().port}`);
});
)";

} // namespace

// QTest calls initTestCase once before the test slots, then each test slot in declaration order,
// with cleanup after each one.
class TestStoreEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void detectsAndRemembersARealServer();
    void controlsAProjectItStarted();
    void failingDevScriptShowsItsOutput();
    void restartRunsExactlyWhatRan();
    void logsOfServersStartedEarlierAreFoundAgain_data();
    void logsOfServersStartedEarlierAreFoundAgain();

private:
    // A project folder with a dev script and the small server it runs; its canonical path.
    QString makeProject(const QString& name, const QByteArray& devScript, const QByteArray& code);
    // The application's store; its launches write through `logWriter` (none: the server writes its log itself).
    std::unique_ptr<ServerStore> makeStore(const std::optional<QString>& logWriter = std::nullopt);
    // Returns the first listed server whose projectPath equals folder exactly, so folder must be
    // the canonical path that makeProject returns.
    static std::optional<LocalServer> serverIn(const ServerStore& store, const QString& folder);
    // Registers the managed process IDs as well as the listed pid, so cleanup kills everything a
    // launch left running.
    void trackServer(const LocalServer& server);

    // Holds every project folder and the marker file; QTemporaryDir removes it when the test
    // object is destroyed.
    QTemporaryDir m_projects;
    // Passed to productionServices for every store.
    RecordingAnalyticsClient m_analytics;
    // Set once in initTestCase.
    RecordingTelemetryClient* m_telemetry = nullptr;
    // The one settings file behind every store, so a store made after another starts with the
    // projects the first remembered.
    QString m_defaultsFile;
};

void TestStoreEndToEnd::initTestCase()
{
    QVERIFY(m_projects.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(u"node"_s).isEmpty(), "node is needed");
    // The login shell reads the temporary home's start-up files; npm must not look for updates.
    QVERIFY(writeFile(QDir::homePath() + u"/.zshrc"_s, {}));
    qputenv("npm_config_update_notifier", "false");
    qputenv("NO_UPDATE_NOTIFIER", "1");
    // Installed before any child process is started.
    ChildGuard::installTerminateHandler();
    // Other tests' servers stay out of what the store lists.
    if (!enterOwnNetwork())
        qInfo("no network of its own: other programs' servers show in the store");
    m_telemetry = RecordingTelemetryClient::installShared();
    // Not created here; the first store to save writes it.
    m_defaultsFile = QDir::homePath() + u"/defaults/porthive.json"_s;
}

void TestStoreEndToEnd::cleanup()
{
    // killAll returns the pids it killed; the wait for each one stops a dying server from being
    // listed in the next test's scan.
    for (const qint32 pid : ChildGuard::killAll())
        QTRY_VERIFY_WITH_TIMEOUT(isGone(pid), settleTimeout);
}

QString TestStoreEndToEnd::makeProject(const QString& name, const QByteArray& devScript, const QByteArray& code)
{
    // With the same name, a later call reuses the folder and overwrites both files.
    const QString folder = m_projects.filePath(name);
    // An empty result tells the caller that creating the folder or writing its files failed; every
    // test checks for it with QVERIFY.
    if (!QDir().mkpath(folder))
        return {};
    // devScript goes into the JSON unescaped, so it must hold no quote or backslash.
    const QByteArray manifest =
        R"({"name":")" + name.toUtf8() + R"(","version":"1.0.0","scripts":{"dev":")" + devScript + R"("}})";
    if (!writeFile(folder + u"/package.json"_s, manifest) || !writeFile(folder + u"/server.js"_s, code))
        return {};
    // Resolves links in the temporary path, so the result compares equal to the projectPath the
    // store reports.
    return QDir(folder).canonicalPath();
}

std::unique_ptr<ServerStore> TestStoreEndToEnd::makeStore(const std::optional<QString>& logWriter)
{
    // Production services, except that the defaults point at the shared file of this test run.
    ServerStore::Services services = productionServices(m_analytics);
    services.defaults = std::make_shared<SettingsUserDefaults>(m_defaultsFile);
    // Only with a log writer are the actions rebuilt, using the same log service and workspace as
    // the rest of the store; without one, the production actions stay.
    if (logWriter) {
        LaunchSetup setup;
        setup.logWriter = *logWriter;
        services.actions = std::make_shared<ProcessActionService>(
            services.logService, services.workspace, ProcessActionService::defaultStartupObservation, setup);
    }
    return std::make_unique<ServerStore>(std::move(services));
}

std::optional<LocalServer> TestStoreEndToEnd::serverIn(const ServerStore& store, const QString& folder)
{
    for (const LocalServer& server : store.servers()) {
        if (server.projectPath == folder)
            return server;
    }
    return std::nullopt;
}

void TestStoreEndToEnd::trackServer(const LocalServer& server)
{
    for (const qint32 pid : server.managedProcessIDs)
        ChildGuard::track(pid);
    ChildGuard::track(server.pid);
}

// A server the store did not start must still be found by a scan, remembered, and kept as a saved
// project after it stops.
void TestStoreEndToEnd::detectsAndRemembersARealServer()
{
    const QString folder = makeProject(u"seen"_s, "node server.js", devServerScript);
    QVERIFY(!folder.isEmpty());

    QProcess node;
    node.setWorkingDirectory(folder);
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QStandardPaths::findExecutable(u"node"_s), {u"server.js"_s});
    QVERIFY(node.waitForStarted());
    ChildGuard::track(qint32(node.processId()));
    // The first line comes only once the server listens, so the scan below cannot run before the
    // port is open.
    QTRY_VERIFY_WITH_TIMEOUT(node.canReadLine(), settleTimeout);
    const QRegularExpressionMatch line = QRegularExpression(u"port=(\\d+)"_s).match(QString::fromUtf8(node.readLine()));
    QVERIFY(line.hasMatch());
    const qint64 port = line.captured(1).toLongLong();

    auto store = makeStore();
    awaitTask(store->refresh(), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::idle());
    const std::optional<LocalServer> found = serverIn(*store, folder);
    QVERIFY2(found, qPrintable(u"no server in "_s + folder));
    QCOMPARE(found->pid, qint32(node.processId()));
    QCOMPARE(found->port, port);
    QCOMPARE(found->httpStatus, std::optional<qint64>(200));
    // A project whose server is running is remembered but not listed among the saved ones.
    QVERIFY(!store->savedProjects().contains(*RememberedProject::fromServer(*found)));

    const auto remembered = std::find_if(store->rememberedProjects().cbegin(), store->rememberedProjects().cend(),
                                         [&folder](const RememberedProject& p) { return p.projectPath == folder; });
    QVERIFY(remembered != store->rememberedProjects().cend());
    // Only the end of the command is checked, so whatever comes before "node server.js" does not
    // matter.
    QVERIFY2(remembered->launchCommand.endsWith(u"node server.js"_s), qPrintable(remembered->launchCommand));
    const RememberedProject expected = *remembered;

    // Written to the file, as data, and read back by a store on the same defaults.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_defaultsFile).contains("rememberedProjects.v1"), settleTimeout);
    store.reset();
    SettingsUserDefaults reread(m_defaultsFile);
    // The remembered projects are kept as encoded bytes, not as a settings list.
    QCOMPARE(reread.value(RememberedProjectStorage::key).typeId(), QMetaType::QByteArray);
    auto next = makeStore();
    QVERIFY(next->rememberedProjects().contains(expected));

    // Once the server is gone, the project stays remembered and is listed as saved.
    node.kill();
    QVERIFY(node.waitForFinished());
    awaitTask(next->refresh(), actionTimeout);
    QVERIFY(!serverIn(*next, folder));
    QVERIFY(next->savedProjects().contains(expected));
}

void TestStoreEndToEnd::controlsAProjectItStarted()
{
    const QString folder = makeProject(u"web"_s, "node server.js", devServerScript);
    QVERIFY(!folder.isEmpty());
    // Last used a day ago; it is written to the defaults before the store exists, so the store
    // must load it at construction.
    const RememberedProject project{folder, u"node server.js"_s, u"node server.js"_s, RuntimeKind::Node,
                                    QDateTime::currentDateTimeUtc().addDays(-1)};
    {
        SettingsUserDefaults defaults(m_defaultsFile);
        defaults.setValue(RememberedProjectStorage::key, RememberedProjectStorage::encode({project}));
    }
    auto store = makeStore();
    QVERIFY(store->rememberedProjects().contains(project));

    // Start: the server comes up in the list with its log preview.
    awaitTask(store->startRememberedProject(project), actionTimeout);
    QVERIFY(store->projectErrors().isEmpty());
    QVERIFY(store->pendingProjectActions().isEmpty());
    std::optional<LocalServer> running = serverIn(*store, folder);
    QVERIFY2(running, "the started project is not listed");
    trackServer(*running);
    // The preview is the one line the server printed, so it carries the live pid and port.
    QCOMPARE(store->logPreviewsByProjectPath().value(folder),
             u"devserver pid=%1 port=%2"_s.arg(running->pid).arg(running->port));
    const ServerLogSession firstSession = store->logSessionsByProjectPath().value(folder);
    QVERIFY(QFile::exists(firstSession.fileURL.toLocalFile()));

    // Pause: the row shows it at once, the process stops, the next scan agrees.
    store->pauseServer(*running);
    // The row is marked paused at once, before the process has actually stopped.
    QVERIFY(serverIn(*store, folder) && serverIn(*store, folder)->isPaused);
    // The letter T is the stopped state in the process's /proc status.
    QTRY_COMPARE_WITH_TIMEOUT(processState(running->pid), 'T', settleTimeout);
    // The scan that follows the pause must agree with the optimistic row and keep it marked
    // paused.
    QTRY_VERIFY_WITH_TIMEOUT(store->pendingServerActions().isEmpty() && store->refreshState() == RefreshState::idle(),
                             settleTimeout);
    QVERIFY(serverIn(*store, folder) && serverIn(*store, folder)->isPaused);

    // Resume: it runs again.
    store->resumeServer(*serverIn(*store, folder));
    QTRY_VERIFY_WITH_TIMEOUT(processState(running->pid) != 'T', settleTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(store->pendingServerActions().isEmpty() && serverIn(*store, folder) &&
                                 !serverIn(*store, folder)->isPaused,
                             settleTimeout);

    // Starting what already runs launches nothing.
    const qsizetype logFiles = QDir(ServerLogService::defaultRootDirectory()).entryList(QDir::Files).size();
    awaitTask(store->startRememberedProject(project), actionTimeout);
    QVERIFY(serverIn(*store, folder));
    QCOMPARE(serverIn(*store, folder)->pid, running->pid);
    QCOMPARE(store->logSessionsByProjectPath().value(folder), firstSession);
    QCOMPARE(QDir(ServerLogService::defaultRootDirectory()).entryList(QDir::Files).size(), logFiles);
    QVERIFY(store->projectErrors().isEmpty());

    // Restart, twice: a new process each time, with its own log.
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(serverIn(*store, folder));
        const LocalServer before = *serverIn(*store, folder);
        awaitTask(store->restartServer(before), actionTimeout);
        QCOMPARE(store->refreshState(), RefreshState::idle());
        // The restart task may return before the old process has finished exiting, so its exit is
        // polled.
        QTRY_VERIFY_WITH_TIMEOUT(isGone(before.pid), settleTimeout);
        const std::optional<LocalServer> after = serverIn(*store, folder);
        QVERIFY2(after, qPrintable(u"not listed after restart %1"_s.arg(round)));
        trackServer(*after);
        QVERIFY(after->pid != before.pid);
        QVERIFY(store->pendingServerActions().isEmpty());
        QCOMPARE(store->logPreviewsByProjectPath().value(folder),
                 u"devserver pid=%1 port=%2"_s.arg(after->pid).arg(after->port));
    }

    // Force kill: the process goes and the list follows.
    QVERIFY(serverIn(*store, folder));
    const LocalServer last = *serverIn(*store, folder);
    // Not awaited; the polls below wait for both the process and its row to go.
    store->forceTerminateServer(last);
    QTRY_VERIFY_WITH_TIMEOUT(isGone(last.pid), settleTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!serverIn(*store, folder) && store->pendingServerActions().isEmpty(), settleTimeout);
    const auto remembered = std::find_if(store->rememberedProjects().cbegin(), store->rememberedProjects().cend(),
                                         [&folder](const RememberedProject& p) { return p.projectPath == folder; });
    QVERIFY(remembered != store->rememberedProjects().cend());
    // After the kill the project stays remembered and counts as saved again.
    QVERIFY(store->savedProjects().contains(*remembered));
}

void TestStoreEndToEnd::failingDevScriptShowsItsOutput()
{
    // The script prints one line to stdout and one to stderr, then exits with status 1 before
    // listening on any port.
    const QString folder = makeProject(u"broken"_s, "node server.js",
                                       "console.log('loading config');\n"
                                       "console.error('fatal: config missing');\n"
                                       "process.exit(1);\n");
    QVERIFY(!folder.isEmpty());
    // Launched through npm, so the script's exit status reaches the store through npm.
    const RememberedProject project{folder, u"npm run dev"_s, u"npm run dev"_s, RuntimeKind::Node,
                                    QDateTime::currentDateTimeUtc()};
    auto store = makeStore();

    awaitTask(store->startRememberedProject(project), actionTimeout);
    // The message carries the exit status, 1 here.
    QCOMPARE(store->projectErrors().value(folder), u"Launch failed (1) \u2014 open logs for details"_s);
    // The preview shows the error line, while the full log file still holds the earlier stdout
    // line.
    QCOMPARE(store->logPreviewsByProjectPath().value(folder), u"fatal: config missing"_s);
    QVERIFY(store->pendingProjectActions().isEmpty());
    QVERIFY(!serverIn(*store, folder));
    const QByteArray log = readFile(store->logSessionsByProjectPath().value(folder).fileURL.toLocalFile());
    QVERIFY(log.contains("loading config"));
}

// A restart must run the arguments it read from the running process, each one whole and none of
// them passed to a shell.
void TestStoreEndToEnd::restartRunsExactlyWhatRan()
{
    const QString folder = makeProject(u"arguments"_s, "node server.js", devServerScript);
    QVERIFY(!folder.isEmpty());
    const QString marker = m_projects.filePath(u"marker"_s);
    // If a shell ever expanded these arguments, touch would create the marker, and "My App" would
    // split into two arguments.
    const QStringList arguments{QStandardPaths::findExecutable(u"node"_s), u"server.js"_s,
                                u"$(touch "_s + marker + u')', u"--name=My App"_s};

    QProcess node;
    node.setWorkingDirectory(folder);
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(arguments.first(), arguments.mid(1));
    QVERIFY(node.waitForStarted());
    ChildGuard::track(qint32(node.processId()));
    QTRY_VERIFY_WITH_TIMEOUT(node.canReadLine(), settleTimeout);

    auto store = makeStore();
    awaitTask(store->refresh(), actionTimeout);
    const std::optional<LocalServer> before = serverIn(*store, folder);
    QVERIFY2(before, qPrintable(u"no server in "_s + folder));
    awaitTask(store->restartServer(*before), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::idle());
    // The restart must end the process this test started itself.
    QTRY_VERIFY_WITH_TIMEOUT(node.state() == QProcess::NotRunning, settleTimeout);
    const std::optional<LocalServer> after = serverIn(*store, folder);
    QVERIFY2(after, "not listed after the restart");
    trackServer(*after);

    // The new server runs exactly the arguments the old one ran, and nothing in them ran as shell code.
    QVERIFY(after->pid != before->pid);
    // Read from /proc, so this checks what the new process really got, not what the store
    // recorded.
    QCOMPARE(argumentsOf(after->pid), arguments);
    QVERIFY(!QFile::exists(marker));
}

// Two rows, one launching through the log writer built as PORTHIVE_LOG_WRITER and one with no log
// writer; the empty string reaches makeStore as a set optional.
void TestStoreEndToEnd::logsOfServersStartedEarlierAreFoundAgain_data()
{
    QTest::addColumn<QString>("logWriter");
    QTest::newRow("through the log writer") << QStringLiteral(PORTHIVE_LOG_WRITER);
    QTest::newRow("written by the server itself") << QString();
}

void TestStoreEndToEnd::logsOfServersStartedEarlierAreFoundAgain()
{
    QFETCH(QString, logWriter);
    // The last word of the row name keeps the folders apart: "through the log writer" gives
    // again-writer and outside-writer, "written by the server itself" gives again-itself and
    // outside-itself.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).split(u' ').last();
    const QString folder = makeProject(u"again-"_s + tag, "node server.js", devServerScript);
    const QString outside = makeProject(u"outside-"_s + tag, "node server.js", devServerScript);
    QVERIFY(!folder.isEmpty() && !outside.isEmpty());
    const RememberedProject project{folder, u"node server.js"_s, u"node server.js"_s, RuntimeKind::Node,
                                    QDateTime::currentDateTimeUtc()};

    // Started from Porthive, which then quits: the server, and its log writer, run on.
    auto store = makeStore(logWriter);
    awaitTask(store->startRememberedProject(project), actionTimeout);
    QVERIFY(store->projectErrors().isEmpty());
    const std::optional<LocalServer> running = serverIn(*store, folder);
    QVERIFY2(running, "the started project is not listed");
    trackServer(*running);
    const ServerLogSession session = store->logSessionsByProjectPath().value(folder);
    const QString output = u"devserver pid=%1 port=%2"_s.arg(running->pid).arg(running->port);
    QCOMPARE(store->logPreviewsByProjectPath().value(folder), output);
    // Destroying the store stands in for the application quitting; the server it started keeps
    // running.
    store.reset();

    // Beside it a server Porthive did not start, whose output goes to a pipe too.
    QProcess node;
    node.setWorkingDirectory(outside);
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QStandardPaths::findExecutable(u"node"_s), {u"server.js"_s});
    QVERIFY(node.waitForStarted());
    ChildGuard::track(qint32(node.processId()));
    QTRY_VERIFY_WITH_TIMEOUT(node.canReadLine(), settleTimeout);

    // Porthive starts again: the row has its log, as if this run had started it.
    auto next = makeStore(logWriter);
    awaitTask(next->refresh(), actionTimeout);
    QVERIFY(serverIn(*next, folder) && serverIn(*next, outside));
    // The session may be attached only after refresh returns, so its arrival is polled.
    QTRY_VERIFY_WITH_TIMEOUT(next->logSessionsByProjectPath().contains(folder), settleTimeout);
    const ServerLogSession found = next->logSessionsByProjectPath().value(folder);
    // Same id and same file as the first store's session, not a new log.
    QCOMPARE(found.id, session.id);
    QCOMPARE(found.fileURL, session.fileURL);
    QCOMPARE(found.projectPath, folder);
    QTRY_COMPARE_WITH_TIMEOUT(next->logPreviewsByProjectPath().value(folder), output, settleTimeout);
    // The snapshot is read through the log service, from the same file the first store wrote.
    const ServerLogSnapshot snapshot = awaitTask(next->logService()->snapshot(found));
    QVERIFY2(snapshot.text.contains(output), qPrintable(snapshot.text));
    // Looked up together with it: the other server's logs are still not captured.
    QVERIFY(!next->logSessionsByProjectPath().contains(outside));
    QVERIFY(!next->logPreviewsByProjectPath().contains(outside));
}

PORTHIVE_TEST_MAIN(TestStoreEndToEnd)
#include "tst_storeendtoend.moc"
