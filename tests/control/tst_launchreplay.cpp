// Restart and start-again of servers started the way their users start them: from a shell in the project folder,
// through npm, pnpm and yarn or node itself, with arguments and variables given on the command line. What the new
// process really got is read back from the process itself.
#include "control/processactionservice.h"
#include "control/serverlogservice.h"
#include "control/serverstore.h"
#include "platform/childprocess.h"
#include "platform/clock.h"
#include "platform/logfolder.h"
#include "platform/userdefaults.h"
#include "support/awaittask.h"
#include "support/childguard.h"
#include "support/ownnetwork.h"
#include "support/processfiles.h"
#include "support/recordinganalyticsclient.h"
#include "support/recordingtelemetryclient.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using namespace ProcessFiles;

namespace {

constexpr int settleTimeout = 30000;
constexpr auto actionTimeout = 90s;
constexpr auto observation = 1500ms;

// What the server at `port` says it runs with: {"argv": [...], "port": n, "PORT": text or null}.
std::optional<QJsonObject> report(qint64 port)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(port));
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    socket.write("GET / HTTP/1.0\r\n\r\n");
    QByteArray response;
    while (socket.waitForReadyRead(2000))
        response += socket.readAll();
    response += socket.readAll();
    const qsizetype body = response.indexOf("\r\n\r\n");
    if (body < 0)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(response.sliced(body + 4));
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

// Reports its arguments, its port (--port N, --port=N, else PORT, else the default written into it) and PORT.
QByteArray reportingServer(qint64 defaultPort)
{
    return R"(const http = require('http');
const args = process.argv.slice(2);
let port = Number(process.env.PORT) || )" +
           QByteArray::number(defaultPort) + R"(;
for (let i = 0; i < args.length; i++) {
    if (args[i] === '--port') port = Number(args[i + 1]);
    else if (args[i].startsWith('--port=')) port = Number(args[i].slice(7));
}
const report = JSON.stringify({argv: args, port, PORT: process.env.PORT ?? null});
http.createServer((request, response) => response.end(report)).listen(port, '127.0.0.1', () => {
    console.log('listening ' + report);
});
)";
}

QString nodeTools()
{
    return QStringLiteral(PORTHIVE_NODE_TOOLS);
}

bool hasTool(const QString& name)
{
    return QFileInfo(nodeTools() + u'/' + name).isExecutable();
}

struct Expected
{
    QStringList argv;
    qint64 port = 0;
    // The PORT the server sees, empty for none.
    QString portVariable;
};

} // namespace

Q_DECLARE_METATYPE(LaunchEnvironment::Variables)

class TestLaunchReplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void restartAndStartAgainRunWhatTheUserRan_data();
    void restartAndStartAgainRunWhatTheUserRan();
    void toolOnPathOnlyThroughBashrc();
    void argumentsThatAreNoTextNeverRun();
    void failedRelaunchDropsTheStoppedServer();
    void logStaysWithinItsCapWhileTheServerWrites();
    void secretValuesShowNowhereAndRunExactly();
    void relaunchPastTheKernelsLimitIsRefused();
    void hostileNameInTheSettingsFileRunsNothing();

private:
    // A project folder whose "dev" script is `devScript` (none when empty) running the reporting server.
    QString makeProject(const QString& name, const QByteArray& devScript, qint64 defaultPort);
    std::unique_ptr<ServerStore> makeStore(const QString& shell = u"/bin/bash"_s);
    // Runs `command` the way a terminal does: a shell in the folder that waits for it.
    void startAsUser(const QString& folder, const QString& command, const QString& extraPath = {});
    // Refreshes until a server other than `previous` is listed for the folder.
    std::optional<LocalServer> awaitServer(ServerStore& store, const QString& folder, qint32 previous = 0);
    void verifyRuns(const LocalServer& server, const Expected& expected);
    // Force-kills the server and waits until its project is listed as saved; a copy of that project, since the
    // store replaces its lists whenever events run.
    std::optional<RememberedProject> killToSaved(ServerStore& store, const LocalServer& server);
    // Starts the saved project again and checks what the new server runs with; the server, when it runs right.
    // The project is taken by value: the store replaces its lists while the start runs.
    std::optional<LocalServer> startAgain(ServerStore& store, RememberedProject project, qint32 previous,
                                          const Expected& expected);

    QTemporaryDir m_projects;
    RecordingAnalyticsClient m_analytics;
    RecordingTelemetryClient* m_telemetry = nullptr;
    QString m_defaultsFile;
    QList<std::shared_ptr<QProcess>> m_shells;
    // Below the kernel's ephemeral range, so no client socket of the test can hold a server's port.
    qint64 m_nextPort = 21000;
};

void TestLaunchReplay::initTestCase()
{
    QVERIFY(m_projects.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(u"node"_s).isEmpty(), "node is needed");
    QVERIFY2(!QStandardPaths::findExecutable(u"npm"_s).isEmpty(), "npm is needed");
    QVERIFY(writeFile(QDir::homePath() + u"/.zshrc"_s, {}));
    // The user's tools are on PATH in every login shell, as their profile puts them there.
    QVERIFY(writeFile(QDir::homePath() + u"/.profile"_s, "export PATH=\"" + nodeTools().toUtf8() + ":$PATH\"\n"));
    // npm must not look for updates, nor pnpm or yarn.
    qputenv("npm_config_update_notifier", "false");
    qputenv("NO_UPDATE_NOTIFIER", "1");
    ChildGuard::installTerminateHandler();
    if (!enterOwnNetwork())
        qInfo("no network of its own: other programs' servers show in the store");
    m_telemetry = RecordingTelemetryClient::installShared();
    m_defaultsFile = QDir::homePath() + u"/defaults/porthive.json"_s;
}

void TestLaunchReplay::cleanup()
{
    for (const qint32 pid : ChildGuard::killAll())
        QTRY_VERIFY_WITH_TIMEOUT(isGone(pid), settleTimeout);
    for (const std::shared_ptr<QProcess>& shell : std::as_const(m_shells)) {
        shell->kill();
        shell->waitForFinished();
    }
    m_shells.clear();
}

QString TestLaunchReplay::makeProject(const QString& name, const QByteArray& devScript, qint64 defaultPort)
{
    const QString folder = m_projects.filePath(name);
    if (!QDir().mkpath(folder))
        return {};
    const QByteArray scripts = devScript.isEmpty() ? QByteArray("{}") : QByteArray(R"({"dev":")" + devScript + R"("})");
    const QByteArray manifest = R"({"name":")" + name.toUtf8() + R"(","version":"1.0.0","scripts":)" + scripts + '}';
    if (!writeFile(folder + u"/package.json"_s, manifest) ||
        !writeFile(folder + u"/server.js"_s, reportingServer(defaultPort)))
        return {};
    return QDir(folder).canonicalPath();
}

std::unique_ptr<ServerStore> TestLaunchReplay::makeStore(const QString& shell)
{
    ServerStore::Services services = ServerStore::productionServices(m_analytics);
    services.defaults = std::make_shared<SettingsUserDefaults>(m_defaultsFile);
    LaunchSetup setup;
    setup.shell = shell;
    setup.logWriter = QStringLiteral(PORTHIVE_LOG_WRITER);
    services.actions =
        std::make_shared<ProcessActionService>(services.logService, services.workspace, observation, setup);
    return std::make_unique<ServerStore>(std::move(services));
}

void TestLaunchReplay::startAsUser(const QString& folder, const QString& command, const QString& extraPath)
{
    auto shell = std::make_shared<QProcess>();
    shell->setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString path = nodeTools() + u':' + environment.value(u"PATH"_s);
    if (!extraPath.isEmpty())
        path = extraPath + u':' + path;
    environment.insert(u"PATH"_s, path);
    shell->setProcessEnvironment(environment);
    shell->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell->setStandardOutputFile(QProcess::nullDevice());
    // The shell waits for the command, as a terminal's does, instead of becoming it.
    shell->start(u"/bin/bash"_s, {u"-c"_s, command + u"; exit $?"_s});
    QVERIFY(shell->waitForStarted());
    ChildGuard::track(qint32(shell->processId()));
    m_shells.append(shell);
}

std::optional<LocalServer> TestLaunchReplay::awaitServer(ServerStore& store, const QString& folder, qint32 previous)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        awaitTask(store.refresh(), actionTimeout);
        for (const LocalServer& server : store.servers()) {
            if (server.projectPath == folder && server.pid != previous && server.httpStatus) {
                for (const qint32 pid : server.managedProcessIDs)
                    ChildGuard::track(pid);
                return server;
            }
        }
        QTest::qWait(200);
    }
    return std::nullopt;
}

// What the running server says it got, and what the kernel says it runs with.
void TestLaunchReplay::verifyRuns(const LocalServer& server, const Expected& expected)
{
    QCOMPARE(server.port, expected.port);
    std::optional<QJsonObject> got;
    QTRY_VERIFY_WITH_TIMEOUT((got = report(expected.port)).has_value(), settleTimeout);
    QStringList argv;
    for (const QJsonValue& argument : got->value(u"argv"_s).toArray())
        argv.append(argument.toString());
    QCOMPARE(argv, expected.argv);
    QCOMPARE(got->value(u"PORT"_s).toString(), expected.portVariable);
    const QList<QByteArray> environment = environmentOf(server.pid);
    if (!expected.portVariable.isEmpty())
        QVERIFY(environment.contains("PORT=" + expected.portVariable.toUtf8()));
    else
        QVERIFY(std::none_of(environment.cbegin(), environment.cend(),
                             [](const QByteArray& entry) { return entry.startsWith("PORT="); }));
}

std::optional<RememberedProject> TestLaunchReplay::killToSaved(ServerStore& store, const LocalServer& server)
{
    const std::optional<QString> folder = server.projectPath;
    store.forceTerminateServer(server);
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(isGone(server.pid), settleTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(store.servers().cbegin(), store.servers().cend(),
                                              [&](const LocalServer& s) { return s.projectPath == folder; }),
                                 settleTimeout);
    }();
    if (QTest::currentTestFailed())
        return std::nullopt;
    for (const RememberedProject& project : store.savedProjects()) {
        if (project.projectPath == folder)
            return project;
    }
    return std::nullopt;
}

std::optional<LocalServer> TestLaunchReplay::startAgain(ServerStore& store, RememberedProject project, qint32 previous,
                                                        const Expected& expected)
{
    awaitTask(store.startRememberedProject(project), actionTimeout);
    [&] {
        QVERIFY2(store.projectErrors().isEmpty(), qPrintable(store.projectErrors().value(project.projectPath)));
    }();
    std::optional<LocalServer> started = awaitServer(store, project.projectPath, previous);
    [&] {
        QVERIFY2(started, "not listed after the start");
    }();
    if (!started || QTest::currentTestFailed())
        return std::nullopt;
    verifyRuns(*started, expected);
    return QTest::currentTestFailed() ? std::nullopt : started;
}

void TestLaunchReplay::restartAndStartAgainRunWhatTheUserRan_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<bool>("portGiven");
    // The tool the command needs beside npm and node, if any.
    QTest::addColumn<QString>("tool");

    // "{P}" stands for the row's port; without it the server takes the default written into it.
    QTest::newRow("npm run dev") << u"npm run dev"_s << QStringList{} << false << QString();
    QTest::newRow("npm run dev -- --port")
        << u"npm run dev -- --port {P}"_s << QStringList{u"--port"_s, u"{P}"_s} << false << QString();
    QTest::newRow("PORT= npm run dev") << u"PORT={P} npm run dev"_s << QStringList{} << true << QString();
    QTest::newRow("env PORT= node") << u"env PORT={P} node server.js"_s << QStringList{} << true << QString();
    QTest::newRow("node with a quoted argument")
        << u"node server.js --name='My App' --port={P}"_s << QStringList{u"--name=My App"_s, u"--port={P}"_s} << false
        << QString();
    QTest::newRow("PORT= and npm arguments")
        << u"PORT={P} npm run dev -- --name='My App'"_s << QStringList{u"--name=My App"_s} << true << QString();
    QTest::newRow("pnpm dev --port") << u"pnpm dev --port {P}"_s << QStringList{u"--port"_s, u"{P}"_s} << false
                                     << u"pnpm"_s;
    QTest::newRow("yarn dev --port") << u"yarn dev --port {P}"_s << QStringList{u"--port"_s, u"{P}"_s} << false
                                     << u"yarn"_s;
    QTest::newRow("bun run dev -- --port")
        << u"bun run dev -- --port {P}"_s << QStringList{u"--port"_s, u"{P}"_s} << false << u"bun"_s;
}

void TestLaunchReplay::restartAndStartAgainRunWhatTheUserRan()
{
    QFETCH(QString, command);
    QFETCH(QStringList, argv);
    QFETCH(bool, portGiven);
    QFETCH(QString, tool);
    if (!tool.isEmpty() && !hasTool(tool))
        QSKIP("not installed by scripts/setup here");

    const qint64 port = m_nextPort++;
    const qint64 defaultPort = m_nextPort++;
    const QString folder =
        makeProject(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), "node server.js", defaultPort);
    QVERIFY(!folder.isEmpty());
    const QString p = QString::number(port);
    command.replace(u"{P}"_s, p);
    for (QString& argument : argv)
        argument.replace(u"{P}"_s, p);
    const bool portInArguments = command.contains(u"--port"_s);
    const Expected expected{argv, portGiven || portInArguments ? port : defaultPort, portGiven ? p : QString()};
    const LaunchEnvironment::Variables given =
        portGiven ? LaunchEnvironment::Variables{{u"PORT"_s, p}} : LaunchEnvironment::Variables{};

    startAsUser(folder, command);
    QTRY_VERIFY_WITH_TIMEOUT(report(expected.port).has_value(), settleTimeout);
    auto store = makeStore();
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server the user started is not listed");
    QCOMPARE(seen->launchEnvironment, given);
    verifyRuns(*seen, expected);

    // Restart: the old processes go, the new one runs exactly what the user ran.
    awaitTask(store->restartServer(*seen), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::idle());
    QTRY_VERIFY_WITH_TIMEOUT(isGone(seen->pid), settleTimeout);
    const std::optional<LocalServer> restarted = awaitServer(*store, folder, seen->pid);
    QVERIFY2(restarted, "not listed after the restart");
    verifyRuns(*restarted, expected);
    // And it stays so from one restart to the next.
    QCOMPARE(restarted->rawCommandLine, seen->rawCommandLine);
    QCOMPARE(restarted->launchEnvironment, given);
    // A given value never stands in the arguments of what runs it, where every user could read it.
    if (portGiven && !portInArguments) {
        for (qint32 pid :
             restarted->managedProcessIDs + QList<qint32>{qint32(statField(restarted->managedProcessIDs.first(), 1))})
            QVERIFY2(!readFile(u"/proc/%1/cmdline"_s.arg(pid)).contains(p.toUtf8()), qPrintable(QString::number(pid)));
    }

    // Killed, then started again from its saved row.
    const std::optional<RememberedProject> found = killToSaved(*store, *restarted);
    QVERIFY(found);
    const RememberedProject& saved = *found;
    QCOMPARE(saved.launchEnvironment, given);
    // The variables are kept in the private settings file, and shown with the command.
    const QByteArray kept = R"("launchEnvironment":{"PORT":")" + p.toUtf8() + R"("})";
    QTRY_COMPARE_WITH_TIMEOUT(
        SettingsUserDefaults(m_defaultsFile).value(ServerStore::rememberedProjectsKey).toByteArray().contains(kept),
        portGiven, settleTimeout);
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QVERIFY(!(QFile::permissions(m_defaultsFile) & others));
    QCOMPARE(saved.displayCommandLine.startsWith(u"PORT="_s + p + u' '), portGiven);

    startAgain(*store, saved, restarted->pid, expected);
}

// nvm and the like put node on PATH from ~/.bashrc, which Debian's ~/.profile reads for bash; a launch through the
// login shell finds the tool where the user's terminal does, and a shell that reads neither does not.
void TestLaunchReplay::toolOnPathOnlyThroughBashrc()
{
    const QString home = QDir::homePath();
    const QString tools = home + u"/.nvm-like/bin"_s;
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(QFile::link(QStandardPaths::findExecutable(u"node"_s), tools + u"/devnode"_s));
    QVERIFY(writeFile(home + u"/.profile"_s, "if [ -n \"$BASH_VERSION\" ]; then . \"$HOME/.bashrc\"; fi\n"));
    QVERIFY(writeFile(home + u"/.bashrc"_s, "case $- in *i*) ;; *) return;; esac\n"
                                            "export PATH=\"$HOME/.nvm-like/bin:$PATH\"\n"));
    const qint64 port = m_nextPort++;
    const QString folder = makeProject(u"nvm-like"_s, "devnode server.js", port);
    QVERIFY(!folder.isEmpty());
    const Expected expected{{u"--port"_s, QString::number(port)}, port, {}};

    startAsUser(folder, u"npm run dev -- --port %1"_s.arg(port), tools);
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);
    auto store = makeStore(u"/bin/bash"_s);
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server the user started is not listed");

    awaitTask(store->restartServer(*seen), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::idle());
    const std::optional<LocalServer> restarted = awaitServer(*store, folder, seen->pid);
    QVERIFY2(restarted, "not listed after the restart");
    verifyRuns(*restarted, expected);

    store->forceTerminateServer(*restarted);
    QTRY_VERIFY_WITH_TIMEOUT(isGone(restarted->pid), settleTimeout);
    const auto saved = std::find_if(store->rememberedProjects().cbegin(), store->rememberedProjects().cend(),
                                    [&](const RememberedProject& project) { return project.projectPath == folder; });
    QVERIFY(saved != store->rememberedProjects().cend());
    const RememberedProject project = *saved;
    const std::optional<LocalServer> started = startAgain(*store, project, restarted->pid, expected);
    QVERIFY(started);
    store->forceTerminateServer(*started);
    QTRY_VERIFY_WITH_TIMEOUT(isGone(started->pid), settleTimeout);

    // zsh reads neither file: the script's tool is not found there.
    auto zshStore = makeStore(u"/usr/bin/zsh"_s);
    awaitTask(zshStore->refresh(), actionTimeout);
    awaitTask(zshStore->startRememberedProject(project), actionTimeout);
    QCOMPARE(zshStore->projectErrors().value(folder), u"Launch failed (127) \u2014 open logs for details"_s);
}

// An argument that is no UTF-8 leaves the exact arguments unread: the listed line, which shows the other
// arguments as text, is never run through the shell, and nothing in it runs as code.
void TestLaunchReplay::argumentsThatAreNoTextNeverRun()
{
    const qint64 port = m_nextPort++;
    // Without a dev script nothing else could stand in for the command.
    const QString folder = makeProject(u"not-text"_s, {}, port);
    QVERIFY(!folder.isEmpty());
    const QString marker = m_projects.filePath(u"PWNED"_s);
    startAsUser(folder, u"node server.js $'\\xff' '$(touch %1)' '`touch %1`'"_s.arg(marker));
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);

    auto store = makeStore();
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server is not listed");
    QCOMPARE(seen->rawCommandLine, QString());
    QVERIFY(std::none_of(store->rememberedProjects().cbegin(), store->rememberedProjects().cend(),
                         [&](const RememberedProject& project) { return project.projectPath == folder; }));

    awaitTask(store->restartServer(*seen), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::failed(u"Launch command unavailable"_s));
    QVERIFY(!QFile::exists(marker));
    // Nothing was stopped for a launch that could not be prepared.
    QVERIFY(!isGone(seen->pid));
}

void TestLaunchReplay::failedRelaunchDropsTheStoppedServer()
{
    const qint64 port = m_nextPort++;
    const QString folder = makeProject(u"relaunch-fails"_s, "node server.js", port);
    QVERIFY(!folder.isEmpty());
    startAsUser(folder, u"node server.js"_s);
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);
    auto store = makeStore();
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server is not listed");

    // The relaunch will exit at once.
    QVERIFY(writeFile(folder + u"/server.js"_s, "console.error('cannot start'); process.exit(1);\n"));
    awaitTask(store->restartServer(*seen), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::failed(u"Launch failed (1) \u2014 open logs for details"_s));
    QVERIFY(isGone(seen->pid));
    QVERIFY(std::none_of(store->servers().cbegin(), store->servers().cend(),
                         [&](const LocalServer& server) { return server.projectPath == folder; }));
    QCOMPARE(store->logPreviewsByProjectPath().value(folder), u"cannot start"_s);
}

// A server that writes far past the cap keeps running and writing; its log never passes the cap and its newest
// output stays readable.
void TestLaunchReplay::logStaysWithinItsCapWhileTheServerWrites()
{
    constexpr qint64 cap = 256 * 1024;
    const QString folder = m_projects.filePath(u"chatty"_s);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + u"/chatty.js"_s, R"(require('fs').writeFileSync('pid', String(process.pid));
let n = 0;
const line = '.'.repeat(100);
function burst() {
    for (let i = 0; i < 200; i++) console.log(`line ${++n} ${line}`);
    if (n < 40000) setTimeout(burst, 1);
    else { console.log(`done ${n}`); setInterval(() => {}, 1000); }
}
burst();
)"));
    QTemporaryDir logs;
    QVERIFY(logs.isValid());
    auto logService = std::make_shared<ServerLogService>(logs.path(), SystemClock::shared());
    LaunchSetup setup;
    setup.logWriter = QStringLiteral(PORTHIVE_LOG_WRITER);
    setup.logCapBytes = cap;
    ProcessActionService service(logService, nullptr, observation, setup);

    const ServerLogSession session = awaitTask(
        service.startProject(RememberedProject{folder, u"node chatty.js"_s, {}, RuntimeKind::Node, {}}), actionTimeout);
    const QString log = session.fileURL.toLocalFile();
    qint32 pid = 0;
    QTRY_VERIFY_WITH_TIMEOUT((pid = readFile(folder + u"/pid"_s).toInt()) > 0, settleTimeout);
    ChildGuard::track(pid);

    // About 4 MB in all: sixteen times the cap.
    qint64 largest = 0;
    QTRY_VERIFY_WITH_TIMEOUT((largest = std::max(largest, QFileInfo(log).size()),
                              ServerLogService::readSnapshot(log).text.endsWith(u"done 40000\n"_s)),
                             60000);
    QVERIFY2(largest <= cap, qPrintable(QString::number(largest)));
    QVERIFY(QFileInfo(log).size() <= cap);
    QVERIFY(!isGone(pid));
    // The tail begins at a line's start and runs without a gap to the newest line.
    const QByteArray kept = readFile(log);
    QVERIFY(kept.startsWith("line "));
    const QList<QByteArray> lines = kept.trimmed().split('\n');
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        QCOMPARE(lines.at(i).split(' ').at(1).toInt(), lines.at(i - 1).split(' ').at(1).toInt() + 1);
    QCOMPARE(ServerLogService::readSnapshot(log).preview, u"done 40000"_s);
}

// Secret values given on the command line run again exactly as they were, and no piece of them shows in the
// window's command or goes with a usage event or an error report.
void TestLaunchReplay::secretValuesShowNowhereAndRunExactly()
{
    const qint64 port = m_nextPort++;
    const QString folder = makeProject(u"secrets"_s, "node server.js", port);
    QVERIFY(!folder.isEmpty());
    const QString pem = u"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0B\n-----END PRIVATE KEY-----"_s;
    const LaunchEnvironment::Variables given{{u"CERT"_s, pem},
                                             {u"DATABASE_URL"_s, u"postgresql://h/app?user=app&password=hunter2"_s},
                                             {u"DB_PASSWORD"_s, u"correct horse battery staple"_s},
                                             {u"STRIPE_KEY"_s, u"sk_live_4eC39HqLyjWDarjtT1zdp7dc"_s}};
    const QStringList secrets{u"MIIEvQIBADAN"_s, u"BEGIN"_s,   u"hunter2"_s, u"correct"_s,
                              u"horse"_s,        u"battery"_s, u"staple"_s,  u"4eC39HqLy"_s};
    m_analytics.events.clear();
    m_telemetry->messages.clear();
    m_telemetry->errors.clear();

    startAsUser(folder, u"CERT=\"$(printf -- '-----BEGIN PRIVATE KEY-----\\nMIIEvQIBADANBgkqhkiG9w0B\\n"
                        u"-----END PRIVATE KEY-----')\" DATABASE_URL='postgresql://h/app?user=app&password=hunter2' "
                        u"DB_PASSWORD='correct horse battery staple' STRIPE_KEY=sk_live_4eC39HqLyjWDarjtT1zdp7dc "
                        u"node server.js --port %1"_s.arg(port));
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);
    auto store = makeStore();
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server the user started is not listed");
    QCOMPARE(seen->launchEnvironment, given);
    const QString shown = u"CERT=<redacted> DATABASE_URL=<redacted> DB_PASSWORD=<redacted> STRIPE_KEY=<redacted> "
                          u"node server.js --port %1"_s.arg(port);
    QCOMPARE(seen->displayCommandLine, shown);

    awaitTask(store->restartServer(*seen), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::idle());
    const std::optional<LocalServer> restarted = awaitServer(*store, folder, seen->pid);
    QVERIFY2(restarted, "not listed after the restart");
    const QList<QByteArray> environment = environmentOf(restarted->pid);
    for (auto variable = given.cbegin(); variable != given.cend(); ++variable)
        QVERIFY2(environment.contains((variable.key() + u'=' + variable.value()).toUtf8()), qPrintable(variable.key()));
    QCOMPARE(restarted->displayCommandLine, shown);

    // Kept exactly in the private settings file, shown there redacted.
    QByteArray stored;
    QTRY_VERIFY_WITH_TIMEOUT(
        (stored = SettingsUserDefaults(m_defaultsFile).value(ServerStore::rememberedProjectsKey).toByteArray())
            .contains("hunter2"),
        settleTimeout);
    const auto projects = RememberedProject::decodeList(QJsonDocument::fromJson(stored).array());
    QVERIFY(projects);
    const auto saved = std::find_if(projects->cbegin(), projects->cend(),
                                    [&](const RememberedProject& project) { return project.projectPath == folder; });
    QVERIFY(saved != projects->cend());
    QCOMPARE(saved->launchEnvironment, given);
    QCOMPARE(saved->displayCommandLine, shown);

    // A failed relaunch is reported, without them.
    QVERIFY(writeFile(folder + u"/server.js"_s, "process.exit(1);\n"));
    awaitTask(store->restartServer(*restarted), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::failed(u"Launch failed (1) \u2014 open logs for details"_s));
    QVERIFY(!m_telemetry->messages.isEmpty());
    QVERIFY(!m_analytics.events.isEmpty());

    QStringList sent;
    for (const AnalyticsEvent& event : std::as_const(m_analytics.events)) {
        const CapturePayload payload = makeCapturePayload(AnalyticsMode::Extended, {}, event);
        sent.append(payload.eventName);
        for (auto property = payload.properties.cbegin(); property != payload.properties.cend(); ++property)
            sent << property.key() << property.value().debugText();
    }
    for (const RecordingTelemetryClient::Message& message : std::as_const(m_telemetry->messages)) {
        sent.append(message.message);
        for (auto property = message.properties.cbegin(); property != message.properties.cend(); ++property)
            sent << property.key() << property.value();
    }
    for (const RecordingTelemetryClient::Error& error : std::as_const(m_telemetry->errors)) {
        sent << error.description;
        for (auto property = error.properties.cbegin(); property != error.properties.cend(); ++property)
            sent << property.key() << property.value();
    }
    const QString everything = sent.join(u'\n');
    for (const QString& secret : secrets)
        QVERIFY2(!everything.contains(secret), qPrintable(secret));
    QVERIFY(!everything.contains(u"STRIPE_KEY"_s) && !everything.contains(u"DB_PASSWORD"_s));
}

// A given value the kernel takes for the server's own start, but not under the longer name a relaunch carries it
// in: the restart is refused before the server is stopped, and Start before a log is created.
void TestLaunchReplay::relaunchPastTheKernelsLimitIsRefused()
{
    const qint64 port = m_nextPort++;
    const QString folder = makeProject(u"too-long"_s, "node server.js", port);
    QVERIFY(!folder.isEmpty());
    // "BIG=" and the value, with its NUL, is the longest string exec takes.
    const qsizetype length = ChildProcess::stringLimit() - 1 - 4;
    startAsUser(folder, u"BIG=\"$(head -c %1 /dev/zero | tr '\\0' a)\" node server.js"_s.arg(length));
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);
    auto store = makeStore();
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server the user started is not listed");
    QCOMPARE(seen->launchEnvironment.value(u"BIG"_s), QString(length, u'a'));
    const QString refused = u"Too long to run \u2014 a variable or argument is over the system's limit"_s;
    const QDir logs(privateLogFolder());
    const QStringList logsBefore = logs.entryList(QDir::Files);

    awaitTask(store->restartServer(*seen), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::failed(refused));
    // Nothing was stopped: the server answers as before.
    QVERIFY(!isGone(seen->pid));
    QVERIFY(report(port).has_value());
    QVERIFY(!store->logSessionsByProjectPath().contains(folder));
    QCOMPARE(logs.entryList(QDir::Files), logsBefore);

    const std::optional<RememberedProject> found = killToSaved(*store, *seen);
    QVERIFY(found);
    const RememberedProject& saved = *found;
    // Its row shows the start of the value, not all of it.
    QVERIFY(saved.displayCommandLine.size() < 100);
    awaitTask(store->startRememberedProject(saved), actionTimeout);
    QCOMPARE(store->projectErrors().value(folder), refused);
    QVERIFY(!store->logSessionsByProjectPath().contains(folder));
    QCOMPARE(logs.entryList(QDir::Files), logsBefore);
    QVERIFY(!report(port).has_value());
}

// A name in the settings file that would run as shell code is dropped with a warning when the list is read; Start
// runs the project with the rest and nothing of it.
void TestLaunchReplay::hostileNameInTheSettingsFileRunsNothing()
{
    const qint64 port = m_nextPort++;
    const QString folder = makeProject(u"hostile"_s, "node server.js", port);
    QVERIFY(!folder.isEmpty());
    const QString marker = m_projects.filePath(u"PWNED-by-name"_s);
    const QString p = QString::number(port);
    const QJsonObject entry{
        {u"projectPath"_s, folder},
        {u"launchCommand"_s, u"node server.js"_s},
        {u"displayCommandLine"_s, u"node server.js"_s},
        {u"runtimeKind"_s, u"node"_s},
        {u"lastSeenAt"_s, ReferenceDate::secondsSinceReference(QDateTime::currentDateTimeUtc())},
        {u"launchEnvironment"_s, QJsonObject{{u"A$(touch %1)"_s.arg(marker), u"1"_s},
                                             {u"B=`touch %1`;C"_s.arg(marker), u"2"_s},
                                             {u"PORT"_s, p}}},
    };
    SettingsUserDefaults(m_defaultsFile)
        .setValue(ServerStore::rememberedProjectsKey, QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact));

    QLoggingCategory::setFilterRules(u"porthive.projects.warning=true"_s);
    const auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    const QRegularExpression warning(u"^dropped a launch variable that cannot be set: "_s);
    QTest::ignoreMessage(QtWarningMsg, warning);
    QTest::ignoreMessage(QtWarningMsg, warning);
    auto store = makeStore();
    const auto found = std::find_if(store->rememberedProjects().cbegin(), store->rememberedProjects().cend(),
                                    [&](const RememberedProject& project) { return project.projectPath == folder; });
    QVERIFY(found != store->rememberedProjects().cend());
    const RememberedProject project = *found;
    QCOMPARE(project.launchEnvironment, (LaunchEnvironment::Variables{{u"PORT"_s, p}}));
    QCOMPARE(project.displayCommandLine, u"PORT=%1 node server.js"_s.arg(p));

    awaitTask(store->refresh(), actionTimeout);
    startAgain(*store, project, 0, Expected{{}, port, p});
    QVERIFY(!QFile::exists(marker));
    // The next save leaves the dropped names out of the file.
    QTRY_VERIFY_WITH_TIMEOUT(
        !SettingsUserDefaults(m_defaultsFile).value(ServerStore::rememberedProjectsKey).toByteArray().contains("touch"),
        settleTimeout);
}

PORTHIVE_TEST_MAIN(TestLaunchReplay)
#include "tst_launchreplay.moc"
