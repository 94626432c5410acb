// Restart and start-again of servers started the way their users start them: typed into a shell in the project
// folder, through `bash -c` as scripts, tmux and editors run them, or through a start script; through npm, pnpm
// and yarn or node itself, with arguments and variables given on the command line. What the new process really got
// is read back from the process itself.
#include "app/productionservices.h"
#include "control/actionerror.h"
#include "control/processactionservice.h"
#include "control/serverlogservice.h"
#include "control/serverstore.h"
#include "platform/launching/childprocess.h"
#include "platform/launching/logfolder.h"
#include "platform/storage/userdefaults.h"
#include "platform/system/clock.h"
#include "support/awaittask.h"
#include "support/cappedsleeper.h"
#include "support/childguard.h"
#include "support/ownnetwork.h"
#include "support/processfiles.h"
#include "support/recordinganalyticsclient.h"
#include "support/recordingtelemetryclient.h"
#include "support/storedprojects.h"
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
// Long enough to see a relaunch that exits at once fail.
constexpr auto observation = 1500ms;
// For starts that run on: the test polls for the server, so the watch need not run out first.
constexpr auto shortObservation = 200ms;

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
    // What the server's parent runs (a start script's shell), where that is checked.
    QStringList launcher = {};
};

// How the user started the command.
enum class Form
{
    // Typed into a shell in the project folder, which waits for it and for what is typed next.
    Typed,
    // `bash -c "cd <folder> && <command>"` from the folder above, as a script, a Makefile, tmux or an editor's task
    // runner runs it: bash runs the last command in its own process, so the launch has no shell for a parent.
    BashC,
    // Typed into an interactive bash in the project folder, which read ~/.bashrc, after `export FOO=1`.
    Interactive
};

// One way of starting a server. In texts "{P}" stands for the row's port, "{D}" for the project folder's name and
// "{BIN}" for the folder of the test's own tools, which is on PATH.
struct ReplayCase
{
    Form form = Form::Typed;
    QString command = {};
    QStringList argv = {};
    LaunchEnvironment::Variables given = {};
    // The tool the command needs beside npm and node, if any.
    QString tool = {};
    // A start script the command runs: its path (in the project folder, or under {BIN}) and its text.
    QString script = {};
    QByteArray scriptText = {};
    QStringList launcher = {};
    // What runs again, where it is checked.
    QString replay = {};
    // The manifest's scripts, where they are not {"dev": "node server.js"}.
    QByteArray scripts = {};
    // The PORT the server sees that nobody gave it (the launch set it itself).
    QString ownPort = {};
    // A file the launch adds a line to each time it runs (a prestart script).
    QString runs = {};
};

// What the user's ~/.bashrc exports: never given to a launch, never kept or shown.
constexpr QByteArrayView rcVariables[] = {"MYTOOL_DIR", "GITHUB_TOKEN", "ghp_"};

} // namespace

Q_DECLARE_METATYPE(LaunchEnvironment::Variables)
Q_DECLARE_METATYPE(ReplayCase)
Q_DECLARE_METATYPE(Form)

class TestLaunchReplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void restartAndStartAgainRunWhatTheUserRan_data();
    void restartAndStartAgainRunWhatTheUserRan();
    void toolOnPathOnlyThroughBashrc();
    void commandsThatCannotRunAgainExactlyAreRefused_data();
    void commandsThatCannotRunAgainExactlyAreRefused();
    void failedRelaunchDropsTheStoppedServer();
    void logStaysWithinItsCapWhileTheServerWrites();
    void secretValuesShowNowhereAndRunExactly();
    void relaunchPastTheKernelsLimitIsRefused();
    void hostileNameInTheSettingsFileRunsNothing();
    void stockBashrcInATerminal();
    void startupFilesEditedWhilePorthiveRuns();
    void zshUser();
    void startupFilesThatNeverReachTheCommand_data();
    void startupFilesThatNeverReachTheCommand();
    void adoptedByAContainersEntrypoint();

private:
    // A project folder whose "dev" script is `devScript` (none when empty) running the reporting server.
    QString makeProject(const QString& name, const QByteArray& devScript, qint64 defaultPort,
                        const QByteArray& allScripts = {});
    std::unique_ptr<ServerStore> makeStore(const QString& shell = u"/bin/bash"_s,
                                           std::chrono::milliseconds startupObservation = shortObservation,
                                           std::chrono::milliseconds loginReadLimit = std::chrono::seconds(5));
    // Starts `program` with `arguments` in `folder`, writes `typed` to it, and keeps it until the test ends.
    std::shared_ptr<QProcess> startShell(const QString& folder, const QString& program, const QStringList& arguments,
                                         const QByteArray& typed, const QProcessEnvironment& environment = {});
    // The remembered project of the folder, a copy; absent while it is not remembered.
    std::optional<RememberedProject> remembered(ServerStore& store, const QString& folder) const;
    // Runs `command` the way the user did; the test's tools and `extraPath` are on PATH.
    void startAsUser(const QString& folder, const QString& command, const QString& extraPath = {},
                     Form form = Form::Typed);
    // The launch environment of the folder's project in the settings file; absent while it is not stored there.
    std::optional<QJsonObject> storedEnvironment(const QString& folder) const;
    // Refreshes until a server other than `previous` is listed for the folder.
    std::optional<LocalServer> awaitServer(ServerStore& store, const QString& folder, qint32 previous = 0);
    void verifyRuns(const LocalServer& server, const Expected& expected);
    // Force-kills the server and waits until its project is listed as saved; a copy of that project, since the
    // store replaces its lists whenever events run.
    std::optional<RememberedProject> killToSaved(ServerStore& store, const LocalServer& server);
    // Restarts the server and checks what the new one runs with; the new server, when it runs right.
    std::optional<LocalServer> restartAndCheck(ServerStore& store, const LocalServer& server, const Expected& expected);
    // Starts the saved project again and checks what the new server runs with; the server, when it runs right.
    // The project is taken by value: the store replaces its lists while the start runs.
    std::optional<LocalServer> startAgain(ServerStore& store, RememberedProject project, qint32 previous,
                                          const Expected& expected);

    QTemporaryDir m_projects;
    // The test's own tools: a self-titled one, start scripts.
    QString m_tools;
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
    // The user's tools are on PATH in every login shell, as their profile puts them there; bash's reads ~/.bashrc,
    // as Debian's does, which exports what interactive shells get.
    QVERIFY(writeFile(QDir::homePath() + u"/.profile"_s,
                      "export PATH=\"" + nodeTools().toUtf8() +
                          ":$PATH\"\nif [ -n \"$BASH_VERSION\" ]; then . \"$HOME/.bashrc\"; fi\n"));
    QVERIFY(writeFile(QDir::homePath() + u"/.bashrc"_s, "case $- in *i*) ;; *) return;; esac\n"
                                                        "echo 'welcome back'\n"
                                                        "export MYTOOL_DIR=\"$HOME/.mytool\"\n"
                                                        "export GITHUB_TOKEN=ghp_notarealtoken\n"));
    // A tool that writes its own title over its arguments, as many command-line tools do.
    m_tools = m_projects.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(m_tools));
    QVERIFY(writeFile(m_tools + u"/mytool"_s, "#!/usr/bin/env node\nprocess.title = 'mytool';\n"
                                              "require(process.cwd() + '/server.js');\n"));
    QVERIFY(QFile::setPermissions(m_tools + u"/mytool"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // npm must not look for updates, nor pnpm or yarn.
    qputenv("npm_config_update_notifier", "false");
    qputenv("NO_UPDATE_NOTIFIER", "1");
    ChildGuard::installTerminateHandler();
    if (!enterOwnNetwork()) {
        qInfo("no network of its own: other programs' servers show in the store");
        // Its cases may run side by side, each in a process of its own: each takes ports of its own.
        m_nextPort += (QCoreApplication::applicationPid() % 100) * 100;
    }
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

QString TestLaunchReplay::makeProject(const QString& name, const QByteArray& devScript, qint64 defaultPort,
                                      const QByteArray& allScripts)
{
    const QString folder = m_projects.filePath(name);
    if (!QDir().mkpath(folder))
        return {};
    const QByteArray scripts = !allScripts.isEmpty() ? allScripts
                               : devScript.isEmpty() ? QByteArray("{}")
                                                     : QByteArray(R"({"dev":")" + devScript + R"("})");
    const QByteArray manifest = R"({"name":")" + name.toUtf8() + R"(","version":"1.0.0","scripts":)" + scripts + '}';
    if (!writeFile(folder + u"/package.json"_s, manifest) ||
        !writeFile(folder + u"/server.js"_s, reportingServer(defaultPort)))
        return {};
    return QDir(folder).canonicalPath();
}

std::unique_ptr<ServerStore> TestLaunchReplay::makeStore(const QString& shell,
                                                         std::chrono::milliseconds startupObservation,
                                                         std::chrono::milliseconds loginReadLimit)
{
    ServerStore::Services services = productionServices(m_analytics, shell, loginReadLimit);
    services.defaults = std::make_shared<SettingsUserDefaults>(m_defaultsFile);
    // The test polls for what a start or a restart brings up, so their long settle delays need not run out; the
    // signal settle delay, which the test relies on to see a killed server go, stays.
    services.sleeper = std::make_shared<CappedSleeper>(ServerActions::signalSettleDelay);
    LaunchSetup setup;
    setup.shell = shell;
    setup.logWriter = QStringLiteral(PORTHIVE_LOG_WRITER);
    services.actions =
        std::make_shared<ProcessActionService>(services.logService, services.workspace, startupObservation, setup);
    return std::make_unique<ServerStore>(std::move(services));
}

void TestLaunchReplay::startAsUser(const QString& folder, const QString& command, const QString& extraPath, Form form)
{
    auto shell = std::make_shared<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString path = m_tools + u':' + nodeTools() + u':' + environment.value(u"PATH"_s);
    if (!extraPath.isEmpty())
        path = extraPath + u':' + path;
    environment.insert(u"PATH"_s, path);
    shell->setProcessEnvironment(environment);
    shell->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell->setStandardOutputFile(QProcess::nullDevice());
    switch (form) {
    case Form::Typed:
        shell->setWorkingDirectory(folder);
        // A shell that reads what the user types and waits for each command, as a terminal's does.
        shell->start(u"/bin/bash"_s, {u"--norc"_s, u"--noprofile"_s});
        break;
    case Form::BashC:
        shell->setWorkingDirectory(QFileInfo(folder).path());
        shell->start(u"/bin/bash"_s, {u"-c"_s, u"cd "_s + QFileInfo(folder).fileName() + u" && "_s + command});
        break;
    case Form::Interactive:
        shell->setWorkingDirectory(folder);
        // Its prompts and job-control notices.
        shell->setProcessChannelMode(QProcess::SeparateChannels);
        shell->setStandardErrorFile(QProcess::nullDevice());
        shell->start(u"/bin/bash"_s, {u"-i"_s});
        break;
    }
    QVERIFY(shell->waitForStarted());
    if (form == Form::Interactive)
        shell->write("export FOO=1\n" + command.toUtf8() + '\n');
    else if (form == Form::Typed)
        shell->write(command.toUtf8() + '\n');
    ChildGuard::track(qint32(shell->processId()));
    m_shells.append(shell);
}

std::shared_ptr<QProcess> TestLaunchReplay::startShell(const QString& folder, const QString& program,
                                                       const QStringList& arguments, const QByteArray& typed,
                                                       const QProcessEnvironment& environment)
{
    auto shell = std::make_shared<QProcess>();
    QProcessEnvironment given = environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment;
    given.insert(u"PATH"_s, m_tools + u':' + nodeTools() + u':' + given.value(u"PATH"_s));
    shell->setProcessEnvironment(given);
    shell->setWorkingDirectory(folder);
    shell->setStandardOutputFile(QProcess::nullDevice());
    shell->setStandardErrorFile(QProcess::nullDevice());
    shell->start(program, arguments);
    if (!shell->waitForStarted())
        return nullptr;
    shell->write(typed);
    ChildGuard::track(qint32(shell->processId()));
    m_shells.append(shell);
    return shell;
}

std::optional<RememberedProject> TestLaunchReplay::remembered(ServerStore& store, const QString& folder) const
{
    for (const RememberedProject& project : store.rememberedProjects()) {
        if (project.projectPath == folder)
            return project;
    }
    return std::nullopt;
}

std::optional<QJsonObject> TestLaunchReplay::storedEnvironment(const QString& folder) const
{
    const QByteArray stored = SettingsUserDefaults(m_defaultsFile).value(RememberedProjectStorage::key).toByteArray();
    for (const QJsonValue& project : QJsonDocument::fromJson(stored).array()) {
        if (project.toObject().value(u"projectPath"_s).toString() == folder)
            return project.toObject().value(u"launchEnvironment"_s).toObject();
    }
    return std::nullopt;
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
    if (!expected.launcher.isEmpty()) {
        QList<QByteArray> words = readFile(u"/proc/%1/cmdline"_s.arg(statField(server.pid, 1))).split('\0');
        QCOMPARE(words.takeLast(), QByteArray());
        QStringList launcher;
        for (const QByteArray& word : std::as_const(words))
            launcher.append(QString::fromUtf8(word));
        QCOMPARE(launcher, expected.launcher);
    }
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

std::optional<LocalServer> TestLaunchReplay::restartAndCheck(ServerStore& store, const LocalServer& server,
                                                             const Expected& expected)
{
    awaitTask(store.restartServer(server), actionTimeout);
    std::optional<LocalServer> restarted;
    [&] {
        QCOMPARE(store.refreshState(), RefreshState::idle());
        restarted = awaitServer(store, *server.projectPath, server.pid);
        QVERIFY2(restarted, "not listed after the restart");
        verifyRuns(*restarted, expected);
    }();
    return QTest::currentTestFailed() ? std::nullopt : restarted;
}

std::optional<LocalServer> TestLaunchReplay::startAgain(ServerStore& store, RememberedProject project, qint32 previous,
                                                        const Expected& expected)
{
    // The start's own settle refreshes go on beside the test, which watches for the launch to end and for the new
    // server itself; they end with the store.
    const QCoro::Task<> start = store.startRememberedProject(project);
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!store.pendingProjectActions().contains(project.projectPath), settleTimeout);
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
    QTest::addColumn<ReplayCase>("row");
    using Variables = LaunchEnvironment::Variables;
    const Variables port{{u"PORT"_s, u"{P}"_s}};
    const auto typed = [](QString command, QStringList argv, Variables given = {}, QString tool = {}) {
        return ReplayCase{Form::Typed, std::move(command), std::move(argv), std::move(given), std::move(tool)};
    };

    // Without "{P}" the server takes the default written into it.
    QTest::newRow("npm run dev") << typed(u"npm run dev"_s, {});
    QTest::newRow("npm run dev -- --port") << typed(u"npm run dev -- --port {P}"_s, {u"--port"_s, u"{P}"_s});
    QTest::newRow("PORT= npm run dev") << typed(u"PORT={P} npm run dev"_s, {}, port);
    QTest::newRow("env PORT= node") << typed(u"env PORT={P} node server.js"_s, {}, port);
    QTest::newRow("node with a quoted argument")
        << typed(u"node server.js --name='My App' --port={P}"_s, {u"--name=My App"_s, u"--port={P}"_s});
    QTest::newRow("PORT= and npm arguments")
        << typed(u"PORT={P} npm run dev -- --name='My App'"_s, {u"--name=My App"_s}, port);
    QTest::newRow("pnpm dev --port") << typed(u"pnpm dev --port {P}"_s, {u"--port"_s, u"{P}"_s}, {}, u"pnpm"_s);
    QTest::newRow("yarn dev --port") << typed(u"yarn dev --port {P}"_s, {u"--port"_s, u"{P}"_s}, {}, u"yarn"_s);
    QTest::newRow("bun run dev -- --port")
        << typed(u"bun run dev -- --port {P}"_s, {u"--port"_s, u"{P}"_s}, {}, u"bun"_s);

    // Not typed at a prompt: the same outcome.
    QTest::newRow("bash -c: PORT= npm run dev") << ReplayCase{Form::BashC, u"PORT={P} npm run dev"_s, {}, port};
    QTest::newRow("bash -c: env PORT= node") << ReplayCase{Form::BashC, u"env PORT={P} node server.js"_s, {}, port};
    // What ~/.bashrc exports is the user's; what was typed into the terminal is given.
    QTest::newRow("interactive bash: PORT= npm run dev")
        << ReplayCase{Form::Interactive, u"PORT={P} npm run dev"_s, {}, {{u"FOO"_s, u"1"_s}, {u"PORT"_s, u"{P}"_s}}};

    // A start script is what the user ran: it runs again, with its arguments and the variables given to it.
    const QByteArray script = "#!/bin/bash\nnode server.js \"$@\"\n";
    QTest::newRow("start script") << ReplayCase{Form::Typed,
                                                u"PORT={P} ./dev.sh --verbose"_s,
                                                {u"--verbose"_s},
                                                port,
                                                {},
                                                u"dev.sh"_s,
                                                script,
                                                {u"/bin/bash"_s, u"./dev.sh"_s, u"--verbose"_s}};
    // Run from the folder above, it runs again from there.
    QTest::newRow("start script from another folder")
        << ReplayCase{Form::Typed,
                      u"cd .. && PORT={P} ./{D}/dev.sh --verbose"_s,
                      {u"--verbose"_s},
                      port,
                      {},
                      u"dev.sh"_s,
                      "#!/bin/bash\ncd \"$(dirname \"$0\")\" && node server.js \"$@\"\n",
                      {u"/bin/bash"_s, u"./{D}/dev.sh"_s, u"--verbose"_s}};
    QTest::newRow("bash -c: start script on PATH")
        << ReplayCase{Form::BashC,
                      u"PORT={P} devserve-{D} --verbose"_s,
                      {u"--verbose"_s},
                      port,
                      {},
                      u"{BIN}/devserve-{D}"_s,
                      script,
                      {u"/bin/bash"_s, u"{BIN}/devserve-{D}"_s, u"--verbose"_s}};

    // The tools web developers type: what they ran runs again, never what the tool started for itself, and what a
    // tool sets for what it runs is never given.
    QTest::newRow("node --watch") << ReplayCase{.command = u"PORT={P} node --watch server.js"_s,
                                                .given = port,
                                                .launcher = {u"node"_s, u"--watch"_s, u"server.js"_s},
                                                .replay = u"node --watch server.js"_s};
    QTest::newRow("npx a local bin") << ReplayCase{.command = u"npx devbin-{D} --port {P}"_s,
                                                   .argv = {u"--port"_s, u"{P}"_s},
                                                   .script = u"node_modules/.bin/devbin-{D}"_s,
                                                   .scriptText = "#!/usr/bin/env node\nrequire('../../server.js');\n",
                                                   .replay = u"npx devbin-{D} --port {P}"_s};
    QTest::newRow("npm start with a prestart script")
        << ReplayCase{.command = u"npm start"_s,
                      .argv = {u"--port"_s, u"{P}"_s},
                      .replay = u"npm start"_s,
                      .scripts = R"({"start":"node server.js --port {P}","prestart":"echo ran >> prestart.log"})",
                      .runs = u"prestart.log"_s};
    QTest::newRow("make dev: a target that sets PORT, a Makefile that exports UID")
        << ReplayCase{.command = u"make dev"_s,
                      .script = u"Makefile"_s,
                      .scriptText = "UID := $(shell id -u)\nexport UID\ndev:\n\tPORT={P} node server.js\n",
                      .replay = u"make dev"_s,
                      .ownPort = u"{P}"_s};
    // Read-only in bash, special in zsh: never given, so the relaunch never fails on them.
    QTest::newRow("env with names a shell will not assign")
        << ReplayCase{.command = u"env UID=4242 EUID=4242 SHELLOPTS=braceexpand PORT={P} node server.js"_s,
                      .given = port,
                      .replay = u"node server.js"_s};
    QTest::newRow("start script that execs node") << ReplayCase{.command = u"PORT={P} ./dev.sh --verbose"_s,
                                                                .argv = {u"--verbose"_s},
                                                                .given = port,
                                                                .script = u"dev.sh"_s,
                                                                .scriptText = "#!/bin/sh\nexec node server.js \"$@\"\n",
                                                                .replay = u"./dev.sh --verbose"_s};
    QTest::newRow("npm run dev:api typed")
        << ReplayCase{.command = u"npm run dev:api"_s,
                      .argv = {u"--port"_s, u"{P}"_s},
                      .replay = u"npm run dev:api"_s,
                      .scripts = R"({"dev":"node missing.js","dev:api":"node server.js --port {P}"})"};
    QTest::newRow("a dev script that runs dev:api")
        << ReplayCase{.command = u"npm run dev"_s,
                      .argv = {u"--port"_s, u"{P}"_s},
                      .replay = u"npm run dev"_s,
                      .scripts = R"({"dev":"npm run dev:api","dev:api":"node server.js --port {P}"})"};
}

void TestLaunchReplay::restartAndStartAgainRunWhatTheUserRan()
{
    QFETCH(ReplayCase, row);
    if (!row.tool.isEmpty() && !hasTool(row.tool))
        QSKIP("not installed by scripts/setup here");

    const qint64 port = m_nextPort++;
    const qint64 defaultPort = m_nextPort++;
    const QString name = QString::fromLatin1(QTest::currentDataTag()).remove(QRegularExpression(u"[^A-Za-z0-9]"_s));
    const QString p = QString::number(port);
    const QString folder =
        makeProject(name, "node server.js", defaultPort, QByteArray(row.scripts).replace("{P}", p.toUtf8()));
    QVERIFY(!folder.isEmpty());
    const auto expand = [&](QString text) {
        return text.replace(u"{P}"_s, p).replace(u"{D}"_s, QFileInfo(folder).fileName()).replace(u"{BIN}"_s, m_tools);
    };
    const auto expandAll = [&](QStringList texts) {
        for (QString& text : texts)
            text = expand(text);
        return texts;
    };
    const QString command = expand(row.command);
    LaunchEnvironment::Variables given;
    for (auto variable = row.given.cbegin(); variable != row.given.cend(); ++variable)
        given.insert(variable.key(), expand(variable.value()));
    if (!row.script.isEmpty()) {
        const QString path =
            row.script.startsWith(u"{BIN}"_s) ? expand(row.script) : folder + u'/' + expand(row.script);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, QByteArray(row.scriptText).replace("{P}", p.toUtf8())));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const bool portGiven = given.contains(u"PORT"_s);
    const bool portSet = portGiven || !row.ownPort.isEmpty();
    const bool portInArguments = command.contains(u"--port"_s) || expandAll(row.argv).contains(u"--port"_s);
    const Expected expected{expandAll(row.argv), portSet || portInArguments ? port : defaultPort,
                            portSet ? p : QString(), expandAll(row.launcher)};
    // How often the launch ran, where it leaves a line each time.
    const auto runs = [&] {
        return row.runs.isEmpty() ? 0 : readFile(folder + u'/' + row.runs).count('\n');
    };

    startAsUser(folder, command, {}, row.form);
    QTRY_VERIFY_WITH_TIMEOUT(report(expected.port).has_value(), settleTimeout);
    if (row.form == Form::BashC) {
        // bash ran the command in its own process.
        const QByteArray starter = readFile(u"/proc/%1/cmdline"_s.arg(m_shells.last()->processId()));
        QVERIFY(!starter.startsWith(QByteArrayView("/bin/bash\0-c\0", 13)));
    }
    auto store = makeStore();
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server the user started is not listed");
    QCOMPARE(seen->launchEnvironment, given);
    if (!row.replay.isEmpty())
        QCOMPARE(seen->rawCommandLine, expand(row.replay));
    verifyRuns(*seen, expected);
    const int ranBefore = runs();
    if (row.form == Form::Interactive) {
        // The terminal's shell read ~/.bashrc, so the server has what it exports.
        const QList<QByteArray> environment = environmentOf(seen->pid);
        QVERIFY(std::any_of(environment.cbegin(), environment.cend(),
                            [](const QByteArray& entry) { return entry.startsWith("MYTOOL_DIR="); }));
    }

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
    if (!row.runs.isEmpty())
        QCOMPARE(runs(), ranBefore + 1);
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
    // The variables are kept in the private settings file, and shown with the command; nothing the user's start-up
    // files export is kept or shown.
    QJsonObject stored;
    for (auto variable = given.cbegin(); variable != given.cend(); ++variable)
        stored.insert(variable.key(), variable.value());
    QTRY_COMPARE_WITH_TIMEOUT(storedEnvironment(folder), std::optional(stored), settleTimeout);
    const QByteArray settings = readFile(m_defaultsFile);
    for (const QByteArrayView rc : rcVariables) {
        QVERIFY2(!settings.contains(rc), rc.data());
        QVERIFY2(!saved.displayCommandLine.contains(QString::fromLatin1(rc)), qPrintable(saved.displayCommandLine));
    }
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QVERIFY(!(QFile::permissions(m_defaultsFile) & others));
    // In front of the command, after the folder a script starts from.
    const QString assignments = LaunchEnvironment::assignmentText(given);
    QVERIFY2(saved.displayCommandLine.startsWith(assignments) ||
                 saved.displayCommandLine.contains(u" && "_s + assignments + u'/'),
             qPrintable(saved.displayCommandLine));
    QCOMPARE(saved.displayCommandLine.contains(u"PORT="_s), portGiven);

    startAgain(*store, saved, restarted->pid, expected);
    if (!row.runs.isEmpty())
        QCOMPARE(runs(), ranBefore + 2);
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

    const std::optional<LocalServer> restarted = restartAndCheck(*store, *seen, expected);
    QVERIFY(restarted);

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
    auto zshStore = makeStore(u"/usr/bin/zsh"_s, observation);
    awaitTask(zshStore->refresh(), actionTimeout);
    awaitTask(zshStore->startRememberedProject(project), actionTimeout);
    QCOMPARE(zshStore->projectErrors().value(folder), u"Launch failed (127) \u2014 open logs for details"_s);
}

void TestLaunchReplay::commandsThatCannotRunAgainExactlyAreRefused_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("command");
    // Whether the project has a dev script, which must not run in the server's place.
    QTest::addColumn<bool>("devScript");

    // An argument that is no UTF-8 leaves the exact arguments unread: the listed line, which shows the other
    // arguments as text, is never run through the shell, and nothing in it runs as code.
    QTest::newRow("typed: an argument that is no text")
        << Form::Typed << u"node server.js --port={P} $'\\xff' '$(touch {M})' '`touch {M}`'"_s << false;
    QTest::newRow("bash -c: an argument that is no text")
        << Form::BashC << u"node server.js --port={P} $'\\xff' '$(touch {M})'"_s << true;
    // Its title written over its arguments, a tool's command is gone.
    QTest::newRow("typed: a self-titled tool") << Form::Typed << u"mytool --port {P}"_s << true;
    QTest::newRow("bash -c: a self-titled tool") << Form::BashC << u"mytool --port {P}"_s << true;
}

// Whatever started it, a server whose command cannot be read exactly is not restarted as anything else: the
// restart is refused before anything is stopped, and the server is not remembered.
void TestLaunchReplay::commandsThatCannotRunAgainExactlyAreRefused()
{
    QFETCH(Form, form);
    QFETCH(QString, command);
    QFETCH(bool, devScript);
    const qint64 port = m_nextPort++;
    const qint64 defaultPort = m_nextPort++;
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u':');
    const QString folder = makeProject(name, devScript ? "node server.js" : QByteArray(), defaultPort);
    QVERIFY(!folder.isEmpty());
    const QString marker = m_projects.filePath(u"PWNED-"_s + name);
    command.replace(u"{P}"_s, QString::number(port)).replace(u"{M}"_s, marker);
    startAsUser(folder, command, {}, form);
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);

    auto store = makeStore();
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server is not listed");
    QCOMPARE(seen->rawCommandLine, QString());
    QVERIFY(std::none_of(store->rememberedProjects().cbegin(), store->rememberedProjects().cend(),
                         [&](const RememberedProject& project) { return project.projectPath == folder; }));

    awaitTask(store->restartServer(*seen), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::failed(ActionError::commandNotReplayable().description()));
    QVERIFY(!QFile::exists(marker));
    // Nothing was stopped, and nothing started in its place.
    QVERIFY(!isGone(seen->pid));
    QVERIFY(report(port).has_value());
    QVERIFY(!report(defaultPort).has_value());
    QVERIFY(store->logSessionsByProjectPath().isEmpty());
}

void TestLaunchReplay::failedRelaunchDropsTheStoppedServer()
{
    const qint64 port = m_nextPort++;
    const QString folder = makeProject(u"relaunch-fails"_s, "node server.js", port);
    QVERIFY(!folder.isEmpty());
    startAsUser(folder, u"node server.js"_s);
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);
    auto store = makeStore(u"/bin/bash"_s, observation);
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
    ProcessActionService service(logService, nullptr, shortObservation, setup);

    const LaunchOutcome outcome = awaitTask(
        service.startProject(RememberedProject{folder, u"node chatty.js"_s, {}, RuntimeKind::Node, {}}), actionTimeout);
    QVERIFY(outcome.succeeded());
    const QString log = outcome.session->fileURL.toLocalFile();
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
    // Its last relaunch fails, which the watch must see.
    auto store = makeStore(u"/bin/bash"_s, observation);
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
        (stored = SettingsUserDefaults(m_defaultsFile).value(RememberedProjectStorage::key).toByteArray())
            .contains("hunter2"),
        settleTimeout);
    const auto projects = storedProjects(stored);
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
        .setValue(RememberedProjectStorage::key, QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact));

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
        !SettingsUserDefaults(m_defaultsFile).value(RememberedProjectStorage::key).toByteArray().contains("touch"),
        settleTimeout);
}

// Debian's stock ~/.bashrc in a real terminal: dircolors sets LS_COLORS by the terminal's TERM, and a line the user
// added sets GPG_TTY to the terminal's name. Both are the start-up files' own; what was typed is given.
void TestLaunchReplay::stockBashrcInATerminal()
{
    if (!QFileInfo(u"/etc/skel/.bashrc"_s).isFile() || QStandardPaths::findExecutable(u"script"_s).isEmpty())
        QSKIP("needs Debian's /etc/skel/.bashrc and script(1)");
    QVERIFY(
        writeFile(QDir::homePath() + u"/.bashrc"_s, readFile(u"/etc/skel/.bashrc"_s) + "\nexport GPG_TTY=$(tty)\n"));
    const qint64 port = m_nextPort++;
    const QString p = QString::number(port);
    const QString folder = makeProject(u"stock-bashrc"_s, "node server.js", m_nextPort++);
    QVERIFY(!folder.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TERM"_s, u"xterm-256color"_s);
    // An interactive bash in a pseudo-terminal of its own, as a terminal window gives it.
    QVERIFY(startShell(folder, u"script"_s, {u"-q"_s, u"-f"_s, u"-c"_s, u"bash -i"_s, u"/dev/null"_s},
                       "export FOO=1\nPORT=" + p.toUtf8() + " npm run dev\n", environment));
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);

    auto store = makeStore();
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server the user started is not listed");
    // The terminal gave the server both, so there was something to tell apart.
    const QList<QByteArray> ran = environmentOf(seen->pid);
    QVERIFY(std::any_of(ran.cbegin(), ran.cend(), [](const QByteArray& e) { return e.startsWith("GPG_TTY=/dev/"); }));
    QVERIFY(std::any_of(ran.cbegin(), ran.cend(), [](const QByteArray& e) { return e.startsWith("LS_COLORS=rs"); }));
    const LaunchEnvironment::Variables given{{u"FOO"_s, u"1"_s}, {u"PORT"_s, p}};
    QCOMPARE(seen->launchEnvironment, given);
    QCOMPARE(seen->displayCommandLine, u"FOO=1 PORT=%1 npm run dev"_s.arg(p));
    const Expected expected{{}, port, p};

    const std::optional<LocalServer> restarted = restartAndCheck(*store, *seen, expected);
    QVERIFY(restarted);
    QCOMPARE(restarted->launchEnvironment, given);

    const std::optional<RememberedProject> saved = killToSaved(*store, *restarted);
    QVERIFY(saved);
    QCOMPARE(saved->displayCommandLine, u"FOO=1 PORT=%1 npm run dev"_s.arg(p));
    QTRY_COMPARE_WITH_TIMEOUT(storedEnvironment(folder), std::optional(QJsonObject{{u"FOO"_s, u"1"_s}, {u"PORT"_s, p}}),
                              settleTimeout);
    const QByteArray settings = readFile(m_defaultsFile);
    QVERIFY(!settings.contains("LS_COLORS") && !settings.contains("GPG_TTY"));
    startAgain(*store, *saved, restarted->pid, expected);
}

// The user's start-up files change while Porthive runs: a server typed in a new terminal is told apart from the new
// values, and Start gives the value the files hold then.
void TestLaunchReplay::startupFilesEditedWhilePorthiveRuns()
{
    const QString rc = QDir::homePath() + u"/.bashrc"_s;
    const auto writeRc = [&](const QByteArray& version) {
        return writeFile(rc, "case $- in *i*) ;; *) return;; esac\nexport MYTOOL_DIR=/opt/mytool/" + version + '\n');
    };
    QVERIFY(writeRc("v2"));
    const qint64 first = m_nextPort++;
    const QString before = makeProject(u"before-edit"_s, "node server.js", m_nextPort++);
    startAsUser(before, u"PORT=%1 npm run dev"_s.arg(first), {}, Form::Interactive);
    QTRY_VERIFY_WITH_TIMEOUT(report(first).has_value(), settleTimeout);
    auto store = makeStore();
    const std::optional<LocalServer> old = awaitServer(*store, before);
    QVERIFY2(old, "the first server is not listed");
    QCOMPARE(old->launchEnvironment.keys(), (QStringList{u"FOO"_s, u"PORT"_s}));

    QVERIFY(writeRc("v3"));
    const qint64 port = m_nextPort++;
    const QString p = QString::number(port);
    const QString folder = makeProject(u"after-edit"_s, "node server.js", m_nextPort++);
    startAsUser(folder, u"PORT=%1 npm run dev"_s.arg(port), {}, Form::Interactive);
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server typed after the edit is not listed");
    QVERIFY(environmentOf(seen->pid).contains("MYTOOL_DIR=/opt/mytool/v3"));
    const LaunchEnvironment::Variables given{{u"FOO"_s, u"1"_s}, {u"PORT"_s, p}};
    QCOMPARE(seen->launchEnvironment, given);

    QVERIFY(writeRc("v4"));
    const std::optional<RememberedProject> saved = killToSaved(*store, *seen);
    QVERIFY(saved);
    QCOMPARE(saved->launchEnvironment, given);
    QVERIFY(!readFile(m_defaultsFile).contains("MYTOOL_DIR"));
    const std::optional<LocalServer> started = startAgain(*store, *saved, seen->pid, Expected{{}, port, p});
    QVERIFY(started);
    QVERIFY(environmentOf(started->pid).contains("MYTOOL_DIR=/opt/mytool/v4"));
}

// A user whose login shell is zsh: the relaunch runs through it, and the marker it leaves reads as written (zsh reads
// "$$:P" as a modifier), so PORT stays given even once the start-up files export the same value.
void TestLaunchReplay::zshUser()
{
    const QString zsh = u"/usr/bin/zsh"_s;
    if (!QFileInfo(zsh).isExecutable())
        QSKIP("zsh is not installed here");
    const qint64 port = m_nextPort++;
    const QString p = QString::number(port);
    const QString folder = makeProject(u"zsh-user"_s, "node server.js", m_nextPort++);
    QVERIFY(startShell(folder, zsh, {u"-f"_s}, "PORT=" + p.toUtf8() + " npm run dev\n"));
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);
    auto store = makeStore(zsh);
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server the user started is not listed");
    const LaunchEnvironment::Variables given{{u"PORT"_s, p}};
    QCOMPARE(seen->launchEnvironment, given);
    const Expected expected{{}, port, p};

    const std::optional<LocalServer> restarted = restartAndCheck(*store, *seen, expected);
    QVERIFY(restarted);
    const QList<QByteArray> ran = environmentOf(restarted->managedProcessIDs.first());
    const auto marker = std::find_if(ran.cbegin(), ran.cend(), [](const QByteArray& entry) {
        return entry.startsWith("PORTHIVE_LAUNCH_ENVIRONMENT=");
    });
    QVERIFY(marker != ran.cend());
    QVERIFY2(
        QRegularExpression(u"^PORTHIVE_LAUNCH_ENVIRONMENT=[0-9]+:PORT$"_s).match(QString::fromUtf8(*marker)).hasMatch(),
        marker->constData());

    // Now the start-up files export the same PORT: the marker still says the user gave it.
    QVERIFY(writeFile(QDir::homePath() + u"/.zshenv"_s, "export PORT=" + p.toUtf8() + '\n'));
    awaitTask(store->restartServer(*restarted), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::idle());
    const std::optional<LocalServer> again = awaitServer(*store, folder, restarted->pid);
    QVERIFY2(again, "not listed after the second restart");
    QCOMPARE(again->launchEnvironment, given);
    QVERIFY(QFile::remove(QDir::homePath() + u"/.zshenv"_s));

    const std::optional<RememberedProject> saved = killToSaved(*store, *again);
    QVERIFY(saved);
    QTRY_COMPARE_WITH_TIMEOUT(storedEnvironment(folder), std::optional(QJsonObject{{u"PORT"_s, p}}), settleTimeout);
    startAgain(*store, *saved, again->pid, expected);
}

void TestLaunchReplay::startupFilesThatNeverReachTheCommand_data()
{
    QTest::addColumn<QByteArray>("line");
    // Whether a relaunch still gets to the command, later.
    QTest::addColumn<bool>("reaches");
    QTest::newRow("runs another shell") << QByteArray("exec /bin/sh") << false;
    QTest::newRow("exits") << QByteArray("exit 0") << false;
    QTest::newRow("sleeps past the limit") << QByteArray("sleep 3") << true;
}

// Start-up files that keep the login environment from being read: nothing of a launch's variables counts as given
// on that evidence (no token goes into the settings file), its restart is refused before anything stops, a start
// that never reaches the command fails, and once the files are mended it all comes back.
void TestLaunchReplay::startupFilesThatNeverReachTheCommand()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, reaches);
    const QString rc = QDir::homePath() + u"/.bashrc"_s;
    const QByteArray mended = "case $- in *i*) ;; *) return;; esac\nexport GITHUB_TOKEN=ghp_notarealtoken\n";
    QVERIFY(writeFile(rc, mended + line + '\n'));
    const qint64 port = m_nextPort++;
    const QString p = QString::number(port);
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString folder = makeProject(name, "node server.js", m_nextPort++);
    // Typed into a shell that read the files before they broke.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GITHUB_TOKEN"_s, u"ghp_notarealtoken"_s);
    QVERIFY(startShell(folder, u"/bin/bash"_s, {u"--norc"_s}, "PORT=" + p.toUtf8() + " node server.js\n", environment));
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);

    // A saved project the user started before, on a port of its own.
    const qint64 savedPort = m_nextPort++;
    const QString savedFolder = makeProject(name + u"-saved"_s, "node server.js", savedPort);
    const QJsonObject entry{{u"projectPath"_s, savedFolder},
                            {u"launchCommand"_s, u"node server.js"_s},
                            {u"displayCommandLine"_s, u"node server.js"_s},
                            {u"runtimeKind"_s, u"node"_s},
                            {u"lastSeenAt"_s, ReferenceDate::secondsSinceReference(QDateTime::currentDateTimeUtc())}};
    SettingsUserDefaults(m_defaultsFile)
        .setValue(RememberedProjectStorage::key, QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact));

    auto store = makeStore(u"/bin/bash"_s, observation, std::chrono::seconds(1));
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server is not listed");
    QCOMPARE(seen->rawCommandLine, QString());
    QCOMPARE(seen->launchEnvironment, LaunchEnvironment::Variables{});
    QVERIFY(!remembered(*store, folder));
    awaitTask(store->restartServer(*seen), actionTimeout);
    QCOMPARE(store->refreshState(), RefreshState::failed(ActionError::commandNotReplayable().description()));
    QVERIFY(report(port).has_value());

    const std::optional<RememberedProject> saved = remembered(*store, savedFolder);
    QVERIFY(saved);
    awaitTask(store->startRememberedProject(*saved), actionTimeout);
    if (reaches) {
        QVERIFY2(store->projectErrors().isEmpty(), qPrintable(store->projectErrors().value(savedFolder)));
        // Listed, so the test stops it when it ends.
        QVERIFY(awaitServer(*store, savedFolder));
    } else {
        QCOMPARE(store->projectErrors().value(savedFolder),
                 u"Launch failed \u2014 the login shell ended before it ran the command"_s);
        QVERIFY(!report(savedPort).has_value());
    }
    QVERIFY(!readFile(m_defaultsFile).contains("ghp_"));

    // Mended, the files are read again at once.
    QVERIFY(writeFile(rc, mended));
    const std::optional<LocalServer> told = [&]() -> std::optional<LocalServer> {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            awaitTask(store->refresh(), actionTimeout);
            for (const LocalServer& server : store->servers()) {
                if (server.projectPath == folder && !server.rawCommandLine.isEmpty())
                    return server;
            }
        }
        return std::nullopt;
    }();
    QVERIFY2(told, "the server is not told apart once the files are mended");
    QCOMPARE(told->launchEnvironment, (LaunchEnvironment::Variables{{u"PORT"_s, p}}));
    const std::optional<LocalServer> restarted = restartAndCheck(*store, *told, Expected{{}, port, p});
    QVERIFY(restarted);
    QVERIFY(!readFile(m_defaultsFile).contains("ghp_"));
}

// A container's entrypoint script adopts what its children leave behind: it is no part of the server's launch, and a
// restart runs the server's own command, never the entrypoint again.
void TestLaunchReplay::adoptedByAContainersEntrypoint()
{
    QStringList unshare{u"unshare"_s, u"--pid"_s, u"--fork"_s, u"--kill-child"_s};
    QProcess probe;
    probe.start(unshare.first(), unshare.sliced(1) + QStringList{u"true"_s});
    if (!probe.waitForFinished() || probe.exitCode() != 0) {
        unshare.insert(1, u"--map-root-user"_s);
        unshare.insert(1, u"--user"_s);
        probe.start(unshare.first(), unshare.sliced(1) + QStringList{u"true"_s});
        if (!probe.waitForFinished() || probe.exitCode() != 0)
            QSKIP("no process-id namespace can be made here");
    }
    const qint64 port = m_nextPort++;
    const QString p = QString::number(port);
    const QString folder = makeProject(u"adopted"_s, "node server.js", m_nextPort++);
    QVERIFY(writeFile(folder + u"/entrypoint.sh"_s, "echo ran >> entrypoint.log\n"
                                                    "( PORT=" +
                                                        p.toUtf8() +
                                                        " node server.js & )\n"
                                                        "while :; do sleep 1; done\n"));
    QVERIFY(startShell(folder, unshare.first(), unshare.sliced(1) + QStringList{u"bash"_s, u"entrypoint.sh"_s}, {}));
    QTRY_VERIFY_WITH_TIMEOUT(report(port).has_value(), settleTimeout);

    auto store = makeStore();
    const std::optional<LocalServer> seen = awaitServer(*store, folder);
    QVERIFY2(seen, "the server is not listed");
    QCOMPARE(seen->rawCommandLine, u"node server.js"_s);
    QCOMPARE(seen->managedProcessIDs, QList<qint32>{seen->pid});
    const std::optional<LocalServer> restarted = restartAndCheck(*store, *seen, Expected{{}, port, p});
    QVERIFY(restarted);
    QCOMPARE(readFile(folder + u"/entrypoint.log"_s), QByteArray("ran\n"));
}

PORTHIVE_TEST_MAIN(TestLaunchReplay)
#include "tst_launchreplay.moc"
