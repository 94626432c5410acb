/*
 * Tests the text parsers that turn ps and lsof output into rows, the port and socket
 * classification built on them, the argument lists passed to those tools, and the filter that
 * keeps only existing working folders. Inline inputs are built with lines(), which ends every line
 * with a newline as tool output would. Captures taken on Linux are read as fixtures through
 * TestHome. LsofSocket is registered as a meta-type and given a toString overload, so it can be a
 * QTest column and be printed when a comparison fails.
 */
#include "base/snapshotrows.h"
#include "discovery/snapshotservice.h"
#include "discovery/toolsnapshot.h"
#include "support/discoveryprinting.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using ToolSnapshot::LsofSocket;
Q_DECLARE_METATYPE(LsofSocket)

namespace {

// Reads a named fixture as UTF-8. A missing file ends the whole test run through qFatal instead of
// failing a single test.
QString fixture(const QString& name)
{
    QFile file(TestHome::dataFile(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// A newline follows every line, including the last. Rows that need unterminated text write the
// string directly.
QString lines(const QStringList& list)
{
    return list.join(u'\n') + u'\n';
}

// A nullopt state means no TST line applied to that name.
LsofSocket row(qint32 pid, const QString& command, const QString& name, std::optional<QString> state)
{
    return LsofSocket{pid, command, name, std::move(state)};
}

} // namespace

// QTest picks up this overload when a QCOMPARE of LsofSocket values fails and prints pid, command,
// name and state. QTest::toString returns a newly allocated string that QTest itself frees.
char* toString(const LsofSocket& row)
{
    return QTest::toString(QStringLiteral("LsofSocket(%1, \"%2\", \"%3\", %4)")
                               .arg(row.pid)
                               .arg(row.command, row.name, optionalText(row.state)));
}

class TestSnapshotParsers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsePsLine_data();
    void parsePsLine();
    void parsePsOutputKeepsOrderAndSkipsNoise();
    void parsePsCaptureOfThisPlatform();
    void parseLsofOutput_data();
    void parseLsofOutput();
    void parseLsofCaptureOfThisPlatform();
    void parseWorkingDirectoryOutput_data();
    void parseWorkingDirectoryOutput();
    void endpointPort_data();
    void endpointPort();
    void socketRows_data();
    void socketRows();
    void toolArguments();
    void keepExistingFolders();
};

// A ps line holds pid, parent pid, state, executable and command line. Fields are separated by
// blanks or tabs, and the last field takes the rest of the line. A state starting with upper-case
// T marks the process stopped, as T and T+ show; lower-case t, R+, S+ and Ss do not. Both ids must
// fit a signed 32-bit integer: 2147483647 passes, while 2147483648 and eleven digits fail. A
// negative id, a header, an empty line or a missing command line give no row.
void TestSnapshotParsers::parsePsLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<ProcessRow>>("expected");
    QTest::newRow("node server") << u"  123     1 S+   /usr/local/bin/node node server.js --port 3000"_s
                                 << std::optional(ProcessRow{123, 1, false, u"/usr/local/bin/node"_s,
                                                             u"node server.js --port 3000"_s});
    QTest::newRow("stopped") << u"77 76 T zsh -zsh"_s << std::optional(ProcessRow{77, 76, true, u"zsh"_s, u"-zsh"_s});
    QTest::newRow("stopped in the foreground")
        << u"78 76 T+ node node a.js"_s << std::optional(ProcessRow{78, 76, true, u"node"_s, u"node a.js"_s});
    QTest::newRow("running in the foreground")
        << u"79 76 R+ node node a.js"_s << std::optional(ProcessRow{79, 76, false, u"node"_s, u"node a.js"_s});
    QTest::newRow("traced, lower case") << u"80 76 t node node a.js"_s
                                        << std::optional(ProcessRow{80, 76, false, u"node"_s, u"node a.js"_s});
    QTest::newRow("tabs") << u"\t9\t1\tSs\tlaunchd\t/sbin/launchd"_s
                          << std::optional(ProcessRow{9, 1, false, u"launchd"_s, u"/sbin/launchd"_s});
    // The executable ends at the first blank, so a path with a space is split between executable
    // and command line.
    QTest::newRow("path with a space is cut")
        << u"501 1 S /Applications/Visual Studio Code.app/Contents/MacOS/Electron --type=utility"_s
        << std::optional(ProcessRow{501, 1, false, u"/Applications/Visual"_s,
                                    u"Studio Code.app/Contents/MacOS/Electron --type=utility"_s});
    QTest::newRow("largest pid") << u"2147483647 1 S a b"_s
                                 << std::optional(ProcessRow{2147483647, 1, false, u"a"_s, u"b"_s});
    QTest::newRow("eleven-digit pid") << u"12345678901 1 S node node x"_s << std::optional<ProcessRow>();
    QTest::newRow("parent too large") << u"5 2147483648 S node node x"_s << std::optional<ProcessRow>();
    QTest::newRow("four columns") << u"123 1 S node"_s << std::optional<ProcessRow>();
    QTest::newRow("header") << u"  PID  PPID STAT COMM             COMMAND"_s << std::optional<ProcessRow>();
    QTest::newRow("negative pid") << u"-5 1 S node node x"_s << std::optional<ProcessRow>();
    QTest::newRow("empty") << QString() << std::optional<ProcessRow>();
    // "." matches no line break of any kind.
    QTest::newRow("final carriage return")
        << u"20 1 S node node a.js\r"_s << std::optional(ProcessRow{20, 1, false, u"node"_s, u"node a.js"_s});
    QTest::newRow("carriage return inside") << u"20 1 S node node a\rb"_s << std::optional<ProcessRow>();
    QTest::newRow("line separator inside") << u"20 1 S node node a\u2028b"_s << std::optional<ProcessRow>();
}

void TestSnapshotParsers::parsePsLine()
{
    QFETCH(QString, line);
    QFETCH(std::optional<ProcessRow>, expected);
    QCOMPARE(ToolSnapshot::parsePsLine(line), expected);
}

// Each line is parsed on its own: the header, the blank line and the junk give no row and are
// skipped. The rest keep input order rather than being sorted by pid, so 20 stays before 10.
void TestSnapshotParsers::parsePsOutputKeepsOrderAndSkipsNoise()
{
    const QString text = u"  PID  PPID STAT COMM COMMAND\n\n  20 1 S node node a.js\nnonsense\n  10 1 R+ vite vite\n"_s;
    const QList<ProcessRow> expected{{20, 1, false, u"node"_s, u"node a.js"_s}, {10, 1, false, u"vite"_s, u"vite"_s}};
    QCOMPARE(ToolSnapshot::parsePsOutput(text), expected);
}

void TestSnapshotParsers::parsePsCaptureOfThisPlatform()
{
    // procps' "comm" is the 15-character kernel name, which may hold spaces: a Next.js server's row is cut in
    // the wrong place (the reason Linux reads /proc instead).
    const QList<ProcessRow> rows = ToolSnapshot::parsePsOutput(fixture(u"ps-linux.txt"_s));
    // Besides the count, the rows fix pid 1 first, a kernel thread whose parent is 0, and the
    // next-server row exactly as the split leaves it.
    QCOMPARE(rows.size(), 13);
    QCOMPARE(rows.first().pid, 1);
    QCOMPARE(rows.first().stopped, false);
    QCOMPARE(rows.at(1), (ProcessRow{2, 0, false, u"kthreadd"_s, u"[kthreadd]"_s}));
    QCOMPARE(rows.at(8).executable, u"node"_s);
    QVERIFY(rows.at(8).commandLine.startsWith(u"node -e const s=require(\"http\")"_s));
    QCOMPARE(rows.at(11), (ProcessRow{12811, 12805, false, u"next-server"_s, u"(v1 next-server (v15.0.0)"_s}));
}

// In lsof field output each line starts with a letter: p a process id, c its command, f a file
// descriptor, n a name, T a TCP detail. Each name becomes one socket with the current pid and
// command. Its state comes from TST lines after it, until the next f or n line. A new process
// starts with no command, and everything under an unreadable id is dropped.
void TestSnapshotParsers::parseLsofOutput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<LsofSocket>>("expected");
    QTest::newRow("listener and connection")
        << lines({u"p42"_s, u"cnode"_s, u"f23"_s, u"n*:3000"_s, u"TST=LISTEN"_s, u"TQR=0"_s, u"TQS=0"_s, u"f24"_s,
                  u"n[::1]:3000->[::1]:50000"_s, u"TST=ESTABLISHED"_s})
        << QList<LsofSocket>{row(42, u"node"_s, u"*:3000"_s, u"LISTEN"_s),
                             row(42, u"node"_s, u"[::1]:3000->[::1]:50000"_s, u"ESTABLISHED"_s)};
    QTest::newRow("no state line") << lines({u"p7"_s, u"cvite"_s, u"f3"_s, u"n127.0.0.1:5173"_s})
                                   << QList<LsofSocket>{row(7, u"vite"_s, u"127.0.0.1:5173"_s, std::nullopt)};
    QTest::newRow("state does not carry to the next file")
        << lines({u"p7"_s, u"cnode"_s, u"f3"_s, u"n*:1"_s, u"TST=LISTEN"_s, u"f4"_s, u"n*:2"_s})
        << QList<LsofSocket>{row(7, u"node"_s, u"*:1"_s, u"LISTEN"_s), row(7, u"node"_s, u"*:2"_s, std::nullopt)};
    // Output without a final newline still yields the last socket.
    QTest::newRow("ends right after the name")
        << u"p5\ncnode\nf9\nn*:8080"_s << QList<LsofSocket>{row(5, u"node"_s, u"*:8080"_s, std::nullopt)};
    QTest::newRow("process without sockets") << lines({u"p5"_s, u"cnode"_s}) << QList<LsofSocket>{};
    QTest::newRow("command of each process")
        << lines(
               {u"p1"_s, u"cnode"_s, u"f3"_s, u"n*:1"_s, u"TST=LISTEN"_s, u"p2"_s, u"f4"_s, u"n*:2"_s, u"TST=LISTEN"_s})
        << QList<LsofSocket>{row(1, u"node"_s, u"*:1"_s, u"LISTEN"_s), row(2, QString(), u"*:2"_s, u"LISTEN"_s)};
    // TQR, TSO and the lower-case Tst are ignored; only a line starting with exactly TST= sets the
    // state.
    QTest::newRow("other tcp information ignored")
        << lines({u"p1"_s, u"cnode"_s, u"f3"_s, u"n*:1"_s, u"TQR=0"_s, u"TSO=x"_s, u"Tst=LISTEN"_s})
        << QList<LsofSocket>{row(1, u"node"_s, u"*:1"_s, std::nullopt)};
    // A name before any process is kept and goes to the process that follows.
    QTest::newRow("name before any process")
        << lines({u"n*:9"_s, u"p1"_s, u"cnode"_s, u"f3"_s, u"n*:1"_s})
        << QList<LsofSocket>{row(1, u"node"_s, u"*:9"_s, std::nullopt), row(1, u"node"_s, u"*:1"_s, std::nullopt)};
    QTest::newRow("bad process id") << lines({u"pabc"_s, u"cnode"_s, u"f3"_s, u"n*:1"_s, u"TST=LISTEN"_s})
                                    << QList<LsofSocket>{};
    QTest::newRow("two names of one file")
        << lines({u"p1"_s, u"f3"_s, u"n*:1"_s, u"TST=LISTEN"_s, u"n*:2"_s, u"TST=CLOSE"_s})
        << QList<LsofSocket>{row(1, QString(), u"*:1"_s, u"LISTEN"_s), row(1, QString(), u"*:2"_s, u"CLOSE"_s)};
    QTest::newRow("empty") << QString() << QList<LsofSocket>{};
}

void TestSnapshotParsers::parseLsofOutput()
{
    QFETCH(QString, text);
    QFETCH(QList<LsofSocket>, expected);
    QCOMPARE(ToolSnapshot::parseLsofOutput(text), expected);
}

void TestSnapshotParsers::parseLsofCaptureOfThisPlatform()
{
    // Debian's lsof 4.95 with node servers on 127.0.0.1, [::1] and ::, and a client connected to each.
    const QList<LsofSocket> rows = ToolSnapshot::parseLsofOutput(fixture(u"lsof-tcp-linux.txt"_s));
    const QList<LsofSocket> expected{
        row(11877, u"tst_analyticscl"_s, u"127.0.0.1:45181"_s, u"LISTEN"_s),
        row(12808, u"node"_s, u"127.0.0.1:3000"_s, u"LISTEN"_s),
        row(12808, u"node"_s, u"127.0.0.1:3000->127.0.0.1:50390"_s, u"ESTABLISHED"_s),
        row(12809, u"node"_s, u"[::1]:5173"_s, u"LISTEN"_s),
        row(12809, u"node"_s, u"[::1]:5173->[::1]:46162"_s, u"ESTABLISHED"_s),
        row(12810, u"node"_s, u"*:8080"_s, u"LISTEN"_s),
        row(12810, u"node"_s, u"127.0.0.1:8080->127.0.0.1:58972"_s, u"ESTABLISHED"_s),
        row(12837, u"node"_s, u"127.0.0.1:50390->127.0.0.1:3000"_s, u"ESTABLISHED"_s),
        row(12837, u"node"_s, u"[::1]:46162->[::1]:5173"_s, u"ESTABLISHED"_s),
        row(12837, u"node"_s, u"127.0.0.1:58972->127.0.0.1:8080"_s, u"ESTABLISHED"_s),
    };
    QCOMPARE(rows, expected);
    const SocketRows typed{
        {{11877, u"127.0.0.1"_s, 45181}, {12808, u"127.0.0.1"_s, 3000}, {12809, u"::1"_s, 5173}, {12810, u"*"_s, 8080}},
        {{12808, u"node"_s, 3000, 50390},
         {12809, u"node"_s, 5173, 46162},
         {12810, u"node"_s, 8080, 58972},
         {12837, u"node"_s, 50390, 3000},
         {12837, u"node"_s, 46162, 5173},
         {12837, u"node"_s, 58972, 8080}}};
    QCOMPARE(ToolSnapshot::socketRows(rows), typed);
}

// Each pid maps to the absolute path from its n line, and a name not starting with / is ignored. A
// later name for the same pid replaces the earlier one. Unlike the socket parser, a name before
// any p line is dropped. After an unreadable id such as px, following names are not given to the
// previous pid. Paths are kept whole, spaces and non-ASCII letters included.
void TestSnapshotParsers::parseWorkingDirectoryOutput_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<WorkingDirectories>("expected");
    QTest::newRow("one process") << lines({u"p501"_s, u"fcwd"_s, u"n/Users/me/app"_s})
                                 << WorkingDirectories{{501, u"/Users/me/app"_s}};
    QTest::newRow("relative name ignored") << lines({u"p501"_s, u"fcwd"_s, u"nrelative/app"_s}) << WorkingDirectories{};
    QTest::newRow("later entry replaces")
        << lines({u"p1"_s, u"n/a"_s, u"p1"_s, u"n/b"_s}) << WorkingDirectories{{1, u"/b"_s}};
    QTest::newRow("name before any process")
        << lines({u"n/a"_s, u"p2"_s, u"n/b"_s}) << WorkingDirectories{{2, u"/b"_s}};
    QTest::newRow("bad id") << lines({u"p1"_s, u"n/a"_s, u"px"_s, u"n/b"_s}) << WorkingDirectories{{1, u"/a"_s}};
    QTest::newRow("path with spaces and umlauts")
        << lines({u"p3"_s, u"n/home/jö rg/my app"_s}) << WorkingDirectories{{3, u"/home/jö rg/my app"_s}};
    // lsof lists the processes it found and exits 1 for the one that has gone.
    QTest::newRow("capture with a vanished process")
        << fixture(u"lsof-cwd-linux.txt"_s) << WorkingDirectories{{12808, u"/tmp"_s}, {12809, u"/tmp"_s}};
}

void TestSnapshotParsers::parseWorkingDirectoryOutput()
{
    QFETCH(QString, text);
    QFETCH(WorkingDirectories, expected);
    QCOMPARE(ToolSnapshot::parseWorkingDirectoryOutput(text), expected);
}

// The port is the text after the last colon and must be all digits, with no blank, so empty, *,
// http and " 80" give none. For a connection that is the peer's port, 51234. A bare ::1 yields 1
// because only the last colon counts.
void TestSnapshotParsers::endpointPort_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<std::optional<qint64>>("port");
    QTest::newRow("ipv4") << u"127.0.0.1:3000"_s << std::optional<qint64>(3000);
    QTest::newRow("wildcard") << u"*:5173"_s << std::optional<qint64>(5173);
    QTest::newRow("ipv6") << u"[::1]:8080"_s << std::optional<qint64>(8080);
    QTest::newRow("connection takes the remote port")
        << u"127.0.0.1:3000->127.0.0.1:51234"_s << std::optional<qint64>(51234);
    QTest::newRow("no colon") << u"localhost"_s << std::optional<qint64>();
    QTest::newRow("empty port") << u"127.0.0.1:"_s << std::optional<qint64>();
    QTest::newRow("wildcard port") << u"*:*"_s << std::optional<qint64>();
    QTest::newRow("not a number") << u"host:http"_s << std::optional<qint64>();
    QTest::newRow("blank") << u"host: 80"_s << std::optional<qint64>();
    QTest::newRow("bare ipv6 takes the last group") << u"::1"_s << std::optional<qint64>(1);
}

void TestSnapshotParsers::endpointPort()
{
    QFETCH(QString, endpoint);
    QFETCH(std::optional<qint64>, port);
    QCOMPARE(ToolSnapshot::endpointPort(endpoint), port);
}

// Only the exact states LISTEN and ESTABLISHED count, so lower-case listen, a missing state,
// CLOSE_WAIT and TIME_WAIT are left out. A listener's host loses its IPv6 brackets and an empty
// host becomes *, as ":3000" shows. A listener named as a pair uses its local side. A connection
// needs numeric ports on both ends within the TCP range up to 65535, so *, http and 70000 are
// rejected.
void TestSnapshotParsers::socketRows_data()
{
    QTest::addColumn<QList<LsofSocket>>("sockets");
    QTest::addColumn<SocketRows>("expected");
    QTest::newRow("hosts")
        << QList<LsofSocket>{row(1, {}, u"*:3000"_s, u"LISTEN"_s), row(2, {}, u"[::1]:5173"_s, u"LISTEN"_s),
                             row(3, {}, u"127.0.0.1:8080"_s, u"LISTEN"_s), row(4, {}, u":3000"_s, u"LISTEN"_s)}
        << SocketRows{{{1, u"*"_s, 3000}, {2, u"::1"_s, 5173}, {3, u"127.0.0.1"_s, 8080}, {4, u"*"_s, 3000}}, {}};
    QTest::newRow("only listening and established sockets")
        << QList<LsofSocket>{row(1, u"node"_s, u"127.0.0.1:3000->127.0.0.1:5000"_s, u"ESTABLISHED"_s),
                             row(1, {}, u"*:3000"_s, std::nullopt),
                             row(1, {}, u"*:3001"_s, u"listen"_s),
                             row(1, {}, u"127.0.0.1:3000->127.0.0.1:51234"_s, u"CLOSE_WAIT"_s),
                             row(1, {}, u"127.0.0.1:51234->127.0.0.1:3000"_s, std::nullopt),
                             row(1, {}, u"127.0.0.1:51235->127.0.0.1:3000"_s, u"TIME_WAIT"_s)}
        << SocketRows{{}, {{1, u"node"_s, 3000, 5000}}};
    QTest::newRow("local side of a listening pair")
        << QList<LsofSocket>{row(5, {}, u"[::1]:3000->[::1]:50000"_s, u"LISTEN"_s)}
        << SocketRows{{{5, u"::1"_s, 3000}}, {}};
    // Neither a name without a colon nor a * port gives a listener.
    QTest::newRow("no colon or no port") << QList<LsofSocket>{row(1, {}, u"localhost"_s, u"LISTEN"_s),
                                                              row(2, {}, u"*:*"_s, u"LISTEN"_s)}
                                         << SocketRows{};
    // Both ends name their ports: a bare name is no connection, nor a side without a port.
    QTest::newRow("connections without both ports")
        << QList<LsofSocket>{row(812, u"chrome"_s, u"127.0.0.1:3000"_s, u"ESTABLISHED"_s),
                             row(812, u"chrome"_s, u"127.0.0.1:*->127.0.0.1:3000"_s, u"ESTABLISHED"_s),
                             row(812, u"chrome"_s, u"127.0.0.1:51000->127.0.0.1:http"_s, u"ESTABLISHED"_s),
                             row(812, u"chrome"_s, u"127.0.0.1:51000->127.0.0.1:70000"_s, u"ESTABLISHED"_s)}
        << SocketRows{};
}

void TestSnapshotParsers::socketRows()
{
    QFETCH(QList<LsofSocket>, sockets);
    QFETCH(SocketRows, expected);
    QCOMPARE(ToolSnapshot::socketRows(sockets), expected);
}

// ps is asked for every process at unlimited width (axww), with five columns whose headers are
// left empty after =, so its output has no header line. lsof gets numeric hosts and ports (-nP),
// TCP sockets only, and field output for the p, c, f, n and T fields the socket parser reads.
void TestSnapshotParsers::toolArguments()
{
    QCOMPARE(ToolSnapshot::processListArguments(),
             (QStringList{u"axww"_s, u"-o"_s, u"pid="_s, u"-o"_s, u"ppid="_s, u"-o"_s, u"stat="_s, u"-o"_s, u"comm="_s,
                          u"-o"_s, u"command="_s}));
    QCOMPARE(ToolSnapshot::socketListArguments(), (QStringList{u"-nP"_s, u"-iTCP"_s, u"-FpcfnT"_s}));
    // Pids are deduplicated and sorted into one comma list, so 502, 501, 502 becomes 501,502. -a
    // makes lsof require both the -p and the -d cwd selection, and -Fpn gives only the p and n
    // lines the working-directory parser reads.
    QCOMPARE(ToolSnapshot::workingDirectoryArguments({502, 501, 502}),
             (QStringList{u"-a"_s, u"-p"_s, u"501,502"_s, u"-d"_s, u"cwd"_s, u"-Fpn"_s}));
}

// Only entries whose path is an existing directory survive. A " (deleted)" suffix, an error text
// in place of a path, a path that was never created and a regular file are dropped. A folder with
// a space and a non-ASCII letter, and / itself, are kept.
void TestSnapshotParsers::keepExistingFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(u"app ä"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString file = dir.filePath(u"file"_s);
    QFile plain(file);
    // Opening for writing creates the regular file, which must be rejected because it is not a
    // folder.
    QVERIFY(plain.open(QIODevice::WriteOnly));

    const WorkingDirectories kept = SnapshotService::keepExistingFolders({
        {1, folder},
        {2, folder + u" (deleted)"_s},
        {3, u"/proc/3/cwd (readlink: Permission denied)"_s},
        {4, dir.filePath(u"gone"_s)},
        {5, file},
        {6, u"/"_s},
    });
    QCOMPARE(kept, (WorkingDirectories{{1, folder}, {6, u"/"_s}}));
}

PORTHIVE_TEST_MAIN(TestSnapshotParsers)
#include "tst_snapshotparsers.moc"
