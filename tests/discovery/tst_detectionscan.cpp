/*
 * Runs whole detection scans of this machine against real node, npm and python servers started in
 * temporary folders, and checks what LocalServerDetector makes of them. ReportingProcess starts a
 * program and collects the "devproject pid= ppid= port=" lines it prints, while ChildGuard tracks
 * every pid involved so it can be killed. scan() builds a detector from a SnapshotService, an
 * OwnServersProbe limited to this test's ports and a ManualClock. serversOf then keeps only the
 * test's own pids, since other tests run servers at the same time. cleanup kills everything
 * tracked before it frees sockets, processes and folders.
 */
#include "discovery/commandrunner.h"
#include "discovery/launchcommand.h"
#include "discovery/localserverdetector.h"
#include "discovery/snapshotservice.h"
#include "platform/listings/processidentity.h"
#include "platform/listings/systemtools.h"
#include "support/awaittask.h"
#include "support/childguard.h"
#include "support/discoveryprinting.h"
#include "support/manualclock.h"
#include "support/nodeserver.h"
#include "support/testhome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets SnapshotSource be used as a QTest data column.
Q_DECLARE_METATYPE(SnapshotSource)

namespace {

// One listening server a test process reported: "devproject pid=<pid> ppid=<ppid> port=<port>".
struct ReportedServer
{
    // All three are parsed from one report line; 0 means nothing has been parsed.
    qint32 pid = 0;
    qint32 parentPid = 0;
    quint16 port = 0;
};

// A program the test starts that runs one or more servers and reports each on its standard output. Every process
// it reported, their parents and the program itself are killed by pid when it stops.
class ReportingProcess
{
public:
    // Standard input is the null device, so a child that reads it sees end of file and never
    // shares the test's input.
    ReportingProcess() { m_process.setStandardInputFile(QProcess::nullDevice()); }
    ~ReportingProcess() { stop(); }

    bool start(const QString& program, const QStringList& arguments, const QString& workingDirectory,
               const QProcessEnvironment& environment, int serverCount)
    {
        m_process.setWorkingDirectory(workingDirectory);
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        // Waits 30 s for the launch; on failure, errorText gives Qt's reason.
        if (!m_process.waitForStarted(30000)) {
            m_error = m_process.errorString();
            return false;
        }
        m_pid = qint32(m_process.processId());
        // Tracked at once, so it is killed even if the test aborts before stop.
        ChildGuard::track(m_pid);
        // Not anchored, so a report still matches when npm or a shell adds text around it.
        static const QRegularExpression report(u"devproject pid=(\\d+) ppid=(\\d+) port=(\\d+)"_s);
        const QDeadlineTimer deadline(60s);
        QString output;
        // Reads lines until serverCount reports have arrived or the 60 s deadline passes.
        while (m_servers.size() < serverCount) {
            if (!m_process.canReadLine()) {
                // A program that has ended or a deadline that has passed fails with everything
                // read so far plus its standard error.
                if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
                    m_error = u"no report from "_s + program + u": "_s + output +
                              QString::fromUtf8(m_process.readAllStandardError());
                    return false;
                }
                // At least 1 ms, because a negative wait in QProcess means waiting with no
                // timeout.
                m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
                continue;
            }
            const QString line = QString::fromUtf8(m_process.readLine());
            output += line;
            const QRegularExpressionMatch match = report.match(line);
            // Lines that are not reports are kept only for the error text.
            if (!match.hasMatch())
                continue;
            const ReportedServer server{match.captured(1).toInt(), match.captured(2).toInt(),
                                        quint16(match.captured(3).toUInt())};
            ChildGuard::track(server.pid);
            // The parent is tracked unless it is the program itself, which is already tracked, or
            // the test process, which must never be killed.
            if (server.parentPid != m_pid && server.parentPid != qint32(QCoreApplication::applicationPid()))
                ChildGuard::track(server.parentPid);
            m_servers.append(server);
        }
        return true;
    }

    void stop()
    {
        // A no-op when start never got a pid or stop already ran, so the destructor's second call
        // does nothing.
        if (m_pid <= 0)
            return;
        const qint32 self = qint32(QCoreApplication::applicationPid());
        for (const ReportedServer& server : std::as_const(m_servers)) {
            ::kill(pid_t(server.pid), SIGKILL);
            // Pids 0 and 1 are skipped: kill(0) would signal the test's whole process group and 1
            // is init.
            if (server.parentPid > 1 && server.parentPid != self)
                ::kill(pid_t(server.parentPid), SIGKILL);
        }
        ::kill(pid_t(m_pid), SIGKILL);
        // Reaps the program so it does not stay a zombie under its pid.
        m_process.waitForFinished(30000);
        m_pid = 0;
    }

    qint32 pid() const { return m_pid; }
    const QList<ReportedServer>& servers() const { return m_servers; }
    QString errorText() const { return m_error; }

private:
    QProcess m_process;
    qint32 m_pid = 0;
    QList<ReportedServer> m_servers;
    QString m_error;
};

// The real probe for the test's own servers, with room for a loaded machine; nothing for the servers that other
// tests run at the same time, which may be paused or slow on purpose.
class OwnServersProbe : public ServerProbeService
{
public:
    // A 20 s timeout allows for a loaded machine.
    OwnServersProbe()
        : ServerProbeService(20s, standardByteLimit)
    {}

    // Set by scan before each detection; only these ports get a real probe.
    QSet<int> ports;

    // Ports from other tests get an empty ProbeResult at once, so their paused or slow servers
    // never delay this test's scan.
    QCoro::Task<ProbeResult> probe(const QUrl& url) const override
    {
        if (ports.contains(url.port()))
            return ServerProbeService::probe(url);
        return nothing();
    }

private:
    static QCoro::Task<ProbeResult> nothing() { co_return ProbeResult{}; }
};

QList<LocalServer> serversOf(const QList<LocalServer>& servers, const QSet<qint32>& pids)
{
    QList<LocalServer> mine;
    // Keeps the order of the scan.
    std::copy_if(servers.cbegin(), servers.cend(), std::back_inserter(mine),
                 [&](const LocalServer& server) { return pids.contains(server.pid); });
    return mine;
}

// What every listing must agree on. ps names a process by its kernel name where /proc names its executable, so the
// executable, the parent's summary and what follows from them are left to the listings that read /proc.
QStringList listedFacts(const QList<LocalServer>& servers)
{
    QStringList facts;
    for (const LocalServer& server : servers) {
        // Clients are sorted, so listings that name them in another order still give the same
        // line.
        QStringList clients = server.activeConnectionClients;
        std::sort(clients.begin(), clients.end());
        facts.append(u"%1 %2 paused %3, connections %4 (%5), project %6, command \"%7\", ids %8"_s.arg(
            server.id(), server.url.toString(), server.isPaused ? u"yes"_s : u"no"_s,
            QString::number(server.activeConnectionCount), clients.join(u", "_s), optionalText(server.projectPath),
            server.rawCommandLine, idList(server.managedProcessIDs)));
    }
    return facts;
}

QString canonical(const QString& path)
{
    // Resolves symlinks and dot segments, so a path compares equal to a resolved path; empty if
    // the path does not exist.
    return QFileInfo(path).canonicalFilePath();
}

bool copyFile(const QString& from, const QString& to)
{
    // Creates the destination folders first; QFile::copy fails if the target file already exists.
    return QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to);
}

} // namespace

// Whole scans of this machine, with real servers in temporary project folders. Other tests run servers of their
// own meanwhile, so every check looks at this test's servers only.
class TestDetectionScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void npmDevProject_data();
    void npmDevProject();
    void nextServerByTitle();
    void viteCommandLine();
    void exactArgumentsOfTheLaunchProcess_data();
    void exactArgumentsOfTheLaunchProcess();
    void listenersThatAreNoDevelopmentServers();
    void oneProjectOnTwoPortsIsOneServer();
    void clientConnectionsCounted();
    void sameServersThroughEveryListing();

private:
    QString makeFolder();
    // A copy of the development project fixture in a fresh folder.
    QString makeProject();
    ReportingProcess* startNpmDev(const QString& project, int serverCount);
    ReportingProcess* start(const QString& program, const QStringList& arguments, const QString& folder,
                            int serverCount = 1);
    NodeServer* startNode(NodeServer::Options options);
    // A node server in a folder of its own with three clients: a node process and two sockets of the test's own.
    std::pair<NodeServer*, NodeServer*> startServerWithClients();
    // A whole scan through the platform's own listings, or through the given ones.
    QList<LocalServer> scan(const QList<int>& ports, std::optional<SnapshotSource> source = std::nullopt);

    QString m_npm;
    // Declared before m_snapshots, so it is constructed first and m_snapshots gets a live runner.
    CommandRunner m_runner;
    SnapshotService m_snapshots{&m_runner};
    OwnServersProbe m_probe;
    // Fixed time, so lastSeenAt can be compared with now exactly.
    ManualClock m_clock;
    // Each owner keeps its object at a fixed address, so pointers handed out by the start helpers
    // stay valid until cleanup.
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
    std::vector<std::unique_ptr<ReportingProcess>> m_processes;
    std::vector<std::unique_ptr<NodeServer>> m_nodeServers;
    std::vector<std::unique_ptr<QTcpSocket>> m_clients;
};

void TestDetectionScan::initTestCase()
{
    // Called once for the whole run, before any process is started.
    ChildGuard::installTerminateHandler();
    QVERIFY2(!NodeServer::nodePath().isEmpty(), "node is needed");
    m_npm = QStandardPaths::findExecutable(u"npm"_s);
    QVERIFY2(!m_npm.isEmpty(), "npm is needed");
    // npm stays quiet in every process the test starts; set here, the variables are the test's own and no
    // process is given them.
    qputenv("npm_config_update_notifier", "false");
    qputenv("npm_config_fund", "false");
    qputenv("npm_config_audit", "false");
}

void TestDetectionScan::cleanup()
{
    // Killed before anything reaps them, so no id can have passed to another process yet.
    ChildGuard::killAll();
    // Sockets go first, then processes and servers; the folders go last, since they are the
    // processes' working directories.
    m_clients.clear();
    m_processes.clear();
    m_nodeServers.clear();
    m_folders.clear();
    // Emptied so the next scan probes no port left over from this test.
    m_probe.ports.clear();
}

QString TestDetectionScan::makeFolder()
{
    auto folder = std::make_unique<QTemporaryDir>();
    // qFatal ends the whole run, since no test can work without folders.
    if (!folder->isValid())
        qFatal("cannot create a temporary folder");
    // The canonical path is returned, so it matches resolved working directories; the folder stays
    // alive in m_folders until cleanup.
    const QString path = canonical(folder->path());
    m_folders.push_back(std::move(folder));
    return path;
}

QString TestDetectionScan::makeProject()
{
    const QString path = makeFolder();
    for (const QString& file : {u"package.json"_s, u"server.js"_s}) {
        // Only package.json and server.js are copied; the project needs no installed packages.
        if (!copyFile(TestHome::dataFile(u"devproject/"_s + file), path + u'/' + file))
            qFatal("cannot copy the project fixture");
    }
    return path;
}

ReportingProcess* TestDetectionScan::start(const QString& program, const QStringList& arguments, const QString& folder,
                                           int serverCount)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The server count reaches the program through DEVPROJECT_PORTS only when it is above one.
    if (serverCount > 1)
        environment.insert(u"DEVPROJECT_PORTS"_s, QString::number(serverCount));
    auto process = std::make_unique<ReportingProcess>();
    // On failure the process is destroyed on return, and its destructor calls stop, killing
    // whatever it had reported.
    if (!process->start(program, arguments, folder, environment, serverCount)) {
        qWarning("%s", qPrintable(process->errorText()));
        return nullptr;
    }
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

ReportingProcess* TestDetectionScan::startNpmDev(const QString& project, int serverCount)
{
    return start(m_npm, {u"run"_s, u"dev"_s}, project, serverCount);
}

NodeServer* TestDetectionScan::startNode(NodeServer::Options options)
{
    auto server = std::make_unique<NodeServer>(std::move(options));
    // Waits up to 60 s for the server to start.
    if (!server->start(60s)) {
        qWarning("%s", qPrintable(server->errorText()));
        return nullptr;
    }
    // Tracked so that cleanup's killAll reaches it.
    ChildGuard::track(qint32(server->pid()));
    m_nodeServers.push_back(std::move(server));
    return m_nodeServers.back().get();
}

std::pair<NodeServer*, NodeServer*> TestDetectionScan::startServerWithClients()
{
    NodeServer::Options options;
    options.workingDirectory = makeFolder();
    NodeServer* server = startNode(options);
    // A pair of null pointers on any failure; whatever started earlier stays owned and is cleaned
    // up later.
    if (!server)
        return {};
    NodeServer::Options clientOptions;
    clientOptions.script = NodeServer::clientScript(server->host(), server->port());
    NodeServer* client = startNode(clientOptions);
    if (!client)
        return {};
    // Two sockets from the test itself, plus the node client process, make three connections.
    for (int i = 0; i < 2; ++i) {
        auto& socket = m_clients.emplace_back(std::make_unique<QTcpSocket>());
        socket->connectToHost(server->host(), server->port());
        if (!socket->waitForConnected(30000))
            return {};
    }
    return {server, client};
}

QList<LocalServer> TestDetectionScan::scan(const QList<int>& ports, std::optional<SnapshotSource> source)
{
    // Set before detection starts, so the probe answers only for the ports given.
    m_probe.ports = QSet<int>(ports.cbegin(), ports.cend());
    // With no source, the member service uses the platform's default listings.
    if (!source) {
        LocalServerDetector detector(&m_snapshots, &m_probe, &m_clock);
        return awaitTask(detector.detectServers(), 120s);
    }
    // A temporary service with the chosen source, sharing the same runner.
    SnapshotService snapshots(&m_runner, *source);
    LocalServerDetector detector(&snapshots, &m_probe, &m_clock);
    return awaitTask(detector.detectServers(), 120s);
}

void TestDetectionScan::npmDevProject_data()
{
    QTest::addColumn<SnapshotSource>("source");
    QTest::newRow("/proc") << SnapshotSource::ProcFileSystem;
    QTest::newRow("ps and lsof") << SnapshotSource::SystemTools;
}

void TestDetectionScan::npmDevProject()
{
    QFETCH(SnapshotSource, source);
    // The /proc row is skipped where there is no /proc.
    if (source == SnapshotSource::ProcFileSystem && !QFileInfo(u"/proc/self/stat"_s).exists())
        QSKIP("no /proc file system");
    const QString project = makeProject();
    ReportingProcess* npm = startNpmDev(project, 1);
    QVERIFY(npm);
    const ReportedServer node = npm->servers().first();

    // npm and the shell are in the pid filter too, so an extra server detected for either shows up
    // as a second entry.
    const QList<LocalServer> found = serversOf(scan({node.port}, source), {node.pid, npm->pid(), node.parentPid});
    QCOMPARE(found.size(), 1);
    const LocalServer& server = found.first();

    // npm runs the script through a shell, unless the shell replaced itself with node.
    QList<qint32> chain{npm->pid()};
    // Example: npm 100 runs sh 101, which starts node 102, so the chain is 100, 101, 102; if sh
    // exec'd node, the parent is npm and the chain is 100, 102.
    if (node.parentPid != npm->pid())
        chain.append(node.parentPid);
    chain.append(node.pid);

    QCOMPARE(server.pid, node.pid);
    QCOMPARE(server.port, qint64(node.port));
    QCOMPARE(server.url, QUrl(u"http://127.0.0.1:"_s + QString::number(node.port)));
    QCOMPARE(server.runtimeKind, RuntimeKind::Node);
    QCOMPARE(server.projectPath, project);
    QCOMPARE(server.processWorkingDirectory, project);
    QCOMPARE(server.rawCommandLine, u"npm run dev"_s);
    QCOMPARE(server.displayCommandLine, u"npm run dev"_s);
    QCOMPARE(server.managedProcessIDs, chain);
    QCOMPARE(server.httpStatus, 200);
    QCOMPARE(server.pageTitle, u"Dev project"_s);
    QVERIFY(!server.isPaused);
    QCOMPARE(QFileInfo(server.processExecutable).fileName(), QFileInfo(NodeServer::nodePath()).fileName());
    QVERIFY2(server.parentProcessSummary &&
                 server.parentProcessSummary->endsWith(u" pid "_s + QString::number(node.parentPid)),
             qPrintable(optionalText(server.parentProcessSummary)));
    QCOMPARE(server.lastSeenAt, m_clock.now());
    QCOMPARE(server.displayTitle(), QFileInfo(project).fileName());
    // Who each managed process is, so that a later action never reaches another process under the same id.
    for (const qint32 pid : std::as_const(chain))
        QCOMPARE(server.processStartTimes.value(pid), ProcessIdentity::startTime(pid).value_or(0));
    // The size check rules out start times stored for processes outside the chain; an unknown
    // start time compares as 0.
    QCOMPARE(server.processStartTimes.size(), chain.size());
}

void TestDetectionScan::nextServerByTitle()
{
    NodeServer::Options options;
    options.title = u"next-server (v15.0.0)"_s;
    options.workingDirectory = makeFolder();
    NodeServer* next = startNode(options);
    QVERIFY(next);

    // No source is given, so only the platform's default listing is used here.
    const QList<LocalServer> found = serversOf(scan({next->port()}), {qint32(next->pid())});
    QCOMPARE(found.size(), 1);
    // The process title alone makes it Next, and the display command is that title.
    QCOMPARE(found.first().runtimeKind, RuntimeKind::Next);
    QCOMPARE(found.first().displayCommandLine, u"next-server (v15.0.0)"_s);
    QCOMPARE(found.first().projectPath, options.workingDirectory);
    QCOMPARE(found.first().httpStatus, 200);
    // The page title is the fixture's HTML title, not the process title.
    QCOMPARE(found.first().pageTitle, u"Node test server"_s);
}

void TestDetectionScan::viteCommandLine()
{
    const QString project = makeFolder();
    // The fixture is copied under node_modules/.bin/vite, so only the script's path marks it as
    // Vite.
    const QString vite = project + u"/node_modules/.bin/vite"_s;
    QVERIFY(copyFile(TestHome::dataFile(u"devproject/server.js"_s), vite));
    ReportingProcess* server = start(NodeServer::nodePath(), {vite}, project);
    QVERIFY(server);

    const QList<LocalServer> found = serversOf(scan({server->servers().first().port}), {server->pid()});
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().runtimeKind, RuntimeKind::Vite);
    QCOMPARE(found.first().projectPath, project);
    // node was started directly with no shell, so the raw command is just the two paths joined by
    // a space.
    QCOMPARE(found.first().rawCommandLine, NodeServer::nodePath() + u' ' + vite);
    // The test process started node, so the chain is node alone and the test's pid is not part of
    // it.
    QCOMPARE(found.first().managedProcessIDs, QList<qint32>{server->pid()});
    QCOMPARE(found.first().httpStatus, 200);
}

void TestDetectionScan::exactArgumentsOfTheLaunchProcess_data()
{
    QTest::addColumn<SnapshotSource>("source");
    QTest::newRow("/proc") << SnapshotSource::ProcFileSystem;
    QTest::newRow("ps and lsof") << SnapshotSource::SystemTools;
}

void TestDetectionScan::exactArgumentsOfTheLaunchProcess()
{
    QFETCH(SnapshotSource, source);
    const QString project = makeProject();
    const QString marker = makeFolder() + u"/marker"_s;
    // The arguments hold a space and shell syntax, so the command only comes back intact if every
    // argument is quoted.
    const QStringList arguments{project + u"/server.js"_s, u"$(touch "_s + marker + u')', u"--name=My App"_s};
    ReportingProcess* node = start(NodeServer::nodePath(), arguments, project);
    QVERIFY(node);

    const QList<LocalServer> found = serversOf(scan({node->servers().first().port}, source), {node->pid()});
    QCOMPARE(found.size(), 1);
    const QStringList argv = QStringList{NodeServer::nodePath()} + arguments;
    // Replayed, the command gives back these very arguments; the window shows that command, where each argument
    // begins and ends.
    QCOMPARE(found.first().rawCommandLine, shellCommandLine(argv));
    QCOMPARE(found.first().displayCommandLine, shellCommandLine(argv));
}

void TestDetectionScan::listenersThatAreNoDevelopmentServers()
{
    NodeServer::Options elsewhere;
    // A loopback address other than 127.0.0.1.
    elsewhere.host = u"127.0.0.2"_s;
    elsewhere.workingDirectory = makeFolder();
    NodeServer* outside = startNode(elsewhere);
    QVERIFY(outside);
    // The test itself is a listener with no development tool in its chain.
    QTcpServer own;
    // Port 0 lets the system choose a free port.
    QVERIFY(own.listen(QHostAddress::LocalHost, 0));
    const qint32 self = qint32(QCoreApplication::applicationPid());

    QList<ListenerRow> expected{{qint32(outside->pid()), u"127.0.0.2"_s, outside->port()},
                                {self, u"127.0.0.1"_s, own.serverPort()}};
    // python3 is optional; without it, that case is left out and the others still run.
    QString python = u"/usr/bin/python3"_s;
    if (!QFileInfo(python).isExecutable())
        python = QStandardPaths::findExecutable(u"python3"_s);
    if (!python.isEmpty()) {
        // One line, with no development word in it.
        const QString script = u"import http.server, os; s = http.server.HTTPServer(('127.0.0.1', 0), "_s
                               u"http.server.SimpleHTTPRequestHandler); "_s
                               u"print(f'devproject pid={os.getpid()} ppid={os.getppid()} port={s.server_port}', "_s
                               u"flush=True); s.serve_forever()"_s;
        ReportingProcess* plain = start(python, {u"-c"_s, script}, makeFolder());
        QVERIFY(plain);
        // The http.server script prints the same report line, so ReportingProcess can read its pid
        // and port.
        const ReportedServer httpServer = plain->servers().first();
        expected.append({httpServer.pid, u"127.0.0.1"_s, httpServer.port});
    }

    // They all listen where the listing sees them, so leaving them out is the detector's doing.
    const Listing listing = awaitTask(m_snapshots.listing());
    // The platform's default listing, taken before the scan.
    const QList<ListenerRow>& listening = listing.sockets.listeners;
    QSet<qint32> listed;
    for (const ProcessRow& row : listing.processes)
        listed.insert(row.pid);
    QList<int> ports;
    QSet<qint32> pids;
    for (const ListenerRow& listener : std::as_const(expected)) {
        // On failure the message names the port of the missing listener.
        QVERIFY2(listening.contains(listener), qPrintable(QString::number(listener.port)));
        QVERIFY(listed.contains(listener.pid));
        ports.append(int(listener.port));
        pids.insert(listener.pid);
    }

    // Every listener is listed and probed, yet none of them may come out as a server.
    QCOMPARE(describeServers(serversOf(scan(ports), pids)), QStringList{});
}

void TestDetectionScan::oneProjectOnTwoPortsIsOneServer()
{
    const QString project = makeProject();
    ReportingProcess* npm = startNpmDev(project, 2);
    QVERIFY(npm);
    // The first server started the second.
    ReportedServer first = npm->servers().at(0);
    // The reports may arrive in either order, so the pair is swapped until first is the parent.
    ReportedServer second = npm->servers().at(1);
    if (first.parentPid == second.pid)
        std::swap(first, second);
    QCOMPARE(second.parentPid, first.pid);

    const QList<LocalServer> found = serversOf(scan({first.port, second.port}), {first.pid, second.pid});
    QCOMPARE(found.size(), 1);
    const LocalServer& server = found.first();
    // The two ports are merged into one server, which is reported under the lower port.
    QCOMPARE(server.port, qint64(std::min(first.port, second.port)));
    QCOMPARE(server.rawCommandLine, u"npm run dev"_s);
    QCOMPARE(server.projectPath, project);
    QList<qint32> chain{npm->pid()};
    if (first.parentPid != npm->pid())
        chain.append(first.parentPid);
    // The chain runs npm, then the shell if there is one, then the parent server and then the
    // child.
    chain.append({first.pid, second.pid});
    QCOMPARE(server.managedProcessIDs, chain);
}

void TestDetectionScan::clientConnectionsCounted()
{
    const auto [server, client] = startServerWithClients();
    QVERIFY(server && client);

    // Clients are named as the socket listing names their processes.
    const qint32 self = qint32(QCoreApplication::applicationPid());
    QStringList expectedClients;
    // The expected names come from the listing's own connection rows, so they match how the
    // detector names clients.
    for (const ConnectionRow& row : awaitTask(m_snapshots.listing()).sockets.connections) {
        if ((row.pid == self || row.pid == qint32(client->pid())) &&
            !expectedClients.contains(row.command + u" pid "_s + QString::number(row.pid)))
            expectedClients.append(row.command + u" pid "_s + QString::number(row.pid));
    }
    // The test's two sockets give the same name, so the list holds one name for the test and one
    // for the node client.
    QCOMPARE(expectedClients.size(), 2);
    std::sort(expectedClients.begin(), expectedClients.end());

    // The server takes its accepted connections over in its own time, and another test's scan may probe it for
    // a moment: wait for a scan that shows just these three.
    QString last;
    const auto showsTheClients = [&] {
        // Each try is a full scan, and it passes only with one server that has exactly three
        // connections from these clients.
        const QList<LocalServer> found = serversOf(scan({server->port()}), {qint32(server->pid())});
        if (found.size() != 1) {
            last = describeServers(found).join(u'\n');
            return false;
        }
        QStringList clients = found.first().activeConnectionClients;
        std::sort(clients.begin(), clients.end());
        last = describeServer(found.first());
        // last keeps the latest result, so a timeout reports what the scan last saw.
        return found.first().activeConnectionCount == 3 && clients == expectedClients;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(showsTheClients(), qPrintable(last), 60000);
}

// The kernel's listing, the whole /proc and ps with lsof find the same servers on the same machine: the same
// ports and URLs, the same folders, commands and processes, the same connections and clients, the same pause.
void TestDetectionScan::sameServersThroughEveryListing()
{
    if (!QFileInfo(u"/proc/self/stat"_s).exists())
        QSKIP("no /proc file system");
    // ps and lsof are optional; without them only the kernel listing and /proc are compared.
    const bool tools = QFileInfo(SystemTools::processListTool()).isExecutable() &&
                       QFileInfo(SystemTools::socketListTool()).isExecutable();
    const QString project = makeProject();
    ReportingProcess* npm = startNpmDev(project, 1);
    QVERIFY(npm);
    const ReportedServer node = npm->servers().first();
    // Only the server is kept; its client stays alive, owned by m_nodeServers, until cleanup.
    const NodeServer* server = startServerWithClients().first;
    QVERIFY(server);
    NodeServer::Options pausedOptions;
    pausedOptions.workingDirectory = makeFolder();
    NodeServer* paused = startNode(pausedOptions);
    QVERIFY(paused);
    // SIGSTOP must succeed, so exactly one of the three servers is paused.
    QCOMPARE(::kill(pid_t(paused->pid()), SIGSTOP), 0);
    // The client process is left out of the filter, so only the three servers count.
    const QSet<qint32> pids{node.pid, qint32(server->pid()), qint32(paused->pid())};

    QList<LocalServer> kernel;
    QList<LocalServer> proc;
    QStringList withTools;
    // The server takes its accepted connections over in its own time, and the paused one shows once it has
    // stopped.
    const auto agree = [&] {
        // Ports are empty, so no server is probed in any listing, and the three listings can be
        // compared without HTTP results.
        kernel = serversOf(scan({}, SnapshotSource::SocketDiagnostics), pids);
        proc = serversOf(scan({}, SnapshotSource::ProcFileSystem), pids);
        // Without tools, withTools is the kernel's own facts, so that condition always holds.
        withTools = tools ? listedFacts(serversOf(scan({}, SnapshotSource::SystemTools), pids)) : listedFacts(kernel);
        const auto pausedCount =
            std::count_if(kernel.cbegin(), kernel.cend(), [](const LocalServer& s) { return s.isPaused; });
        const auto served = std::find_if(kernel.cbegin(), kernel.cend(),
                                         [&](const LocalServer& s) { return s.pid == qint32(server->pid()); });
        // Kernel and /proc must agree on every field; for ps and lsof, only the facts that
        // listedFacts keeps must agree.
        return kernel.size() == 3 && pausedCount == 1 && served != kernel.cend() &&
               served->activeConnectionCount == 3 && kernel == proc && listedFacts(kernel) == withTools;
    };
    // Runs agree repeatedly for up to 60 s; if it never passes, the comparisons below report the
    // last differences.
    if (!QTest::qWaitFor(agree, 60000)) {
        QCOMPARE(describeServers(proc), describeServers(kernel));
        QCOMPARE(withTools, listedFacts(kernel));
    }
    ::kill(pid_t(paused->pid()), SIGCONT);
    // Skipped only after the /proc comparison has passed, to show that ps and lsof were never
    // compared.
    if (!tools)
        QSKIP("ps or lsof is not installed: the kernel's listing and /proc agree");
}

PORTHIVE_TEST_MAIN(TestDetectionScan)
#include "tst_detectionscan.moc"
