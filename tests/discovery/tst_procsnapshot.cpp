/*
 * Exercises the Linux /proc reader in two ways. Pure parser tests feed ProcFileSystem and
 * ProcessIdentity with fixture files or hand-built bytes for stat lines, command lines, command
 * names, /proc/net/tcp tables and /proc/net/snmp counts. Live tests start node servers, shells and
 * sockets, then read listings through the SnapshotService that initLive creates. The live tests
 * must pass requireProc and then call initLive before processes() or sockets(), because
 * m_snapshots stays null until then. Servers accept connections in their own time, so the socket
 * checks poll with QTRY until the expected rows show up.
 */
#include "discovery/commandrunner.h"
#include "discovery/snapshotservice.h"
#include "platform/listings/processidentity.h"
#include "platform/listings/procfilesystem.h"
#include "platform/listings/systemtools.h"
#include "support/awaittask.h"
#include "support/discoveryprinting.h"
#include "support/nodeserver.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <arpa/inet.h>
#include <memory>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets the optional ProcessStat serve as a data column in parseStat_data and be read back with
// QFETCH.
Q_DECLARE_METATYPE(std::optional<ProcFileSystem::ProcessStat>)

namespace {

// A socket of /proc/net/tcp as a table reads it: its inode, its sides as lsof names them, its state.
struct ReadSocket
{
    // The socket's inode as the table gives it; the capture test shows that rows without an inode
    // are dropped before they reach here.
    quint64 inode = 0;
    QString sides;
    // The raw state number from the table, compared either against TcpState constants or against
    // plain numbers such as 7 and 13.
    int state = 0;

    // Compares all three fields, which QCOMPARE on lists of ReadSocket needs.
    friend bool operator==(const ReadSocket&, const ReadSocket&) = default;
};

// QTest finds this overload for ReadSocket, so a failed comparison prints the inode, sides and
// state of each row.
char* toString(const ReadSocket& socket)
{
    return QTest::toString(u"ReadSocket(%1, \"%2\", %3)"_s.arg(socket.inode).arg(socket.sides).arg(socket.state));
}

// "127.0.0.1:3000->127.0.0.1:42302", "*:4000", "[::1]:5173": a side without a peer stands alone.
QList<ReadSocket> readSockets(const QList<TcpSocket>& sockets)
{
    // Brackets an IPv6 host unless it is the any-address, and writes port 0 as "*". For example,
    // an all-zero IPv4 end on port 0 reads "*:*", as in the odd-lines test.
    const auto side = [](const SocketEnd& end) -> QString {
        const QString host = end.ipv6 && !end.isAnyAddress() ? u'[' + end.host() + u']' : end.host();
        return host + u':' + (end.port == 0 ? u"*"_s : QString::number(end.port));
    };
    QList<ReadSocket> read;
    for (const TcpSocket& socket : sockets) {
        const bool peer = !socket.remote.isAnyAddress() || socket.remote.port != 0;
        const QString sides = peer ? side(socket.local) + u"->"_s + side(socket.remote) : side(socket.local);
        read.append({socket.inode, sides, socket.state});
    }
    return read;
}

// A missing fixture stops the whole test run through qFatal instead of failing just one test.
QByteArray fixture(const QString& name)
{
    QFile file(TestHome::dataFile(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A /proc/<pid>/stat line with the given command name and fields.
QByteArray statLine(const QByteArray& comm, char state, int ppid, int pgrp, int session, int tpgid, int nice,
                    int threads)
{
    // The fields after the name, in order: state, ppid, pgrp, session, tty 34816, tpgid, then
    // fixed values up to the start time 98765 at field 22. An expected Stat is therefore {state,
    // ppid, 98765, 34816}.
    return QByteArray("4242 (") + comm + ") " + state + ' ' + QByteArray::number(ppid) + ' ' +
           QByteArray::number(pgrp) + ' ' + QByteArray::number(session) + " 34816 " + QByteArray::number(tpgid) +
           " 4194560 1200 0 3 0 25 7 0 0 20 " + QByteArray::number(nice) + ' ' + QByteArray::number(threads) +
           " 0 98765 1048576000 12000 18446744073709551615 1 1 0 0 0 0 0 16781312 0 0 0 17 3 0 0 0 0 0\n";
}

// Gives an empty string when the file can't be opened; trimmed drops the line feed that ends comm.
QString ownCommandName()
{
    QFile comm(u"/proc/self/comm"_s);
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll().trimmed());
}

// Works on a copy and keeps only the listener and connection rows of the given pids, so rows of
// unrelated processes on the machine can't upset a comparison.
SocketRows rowsOf(const SocketRows& rows, const QList<qint64>& pids)
{
    SocketRows kept = rows;
    kept.listeners.removeIf([&](const ListenerRow& row) { return !pids.contains(row.pid); });
    kept.connections.removeIf([&](const ConnectionRow& row) { return !pids.contains(row.pid); });
    return kept;
}

} // namespace

// The Linux /proc layer: its parsers on fixtures, and the whole reader against real node servers and sockets.
class TestProcSnapshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseStat_data();
    void parseStat();
    void terminalsAndNamespaceInits();
    void commandLineFromBytes_data();
    void commandLineFromBytes();
    void commandNames_data();
    void commandNames();
    void parseNetTcpCapture();
    void parseNetTcp6Capture();
    void parseNetTcpOddLines();
    void socketAddressesAsInetNtopWritesThem_data();
    void socketAddressesAsInetNtopWritesThem();
    void parseTcpOpenings_data();
    void parseTcpOpenings();

    // Each live test calls this only after requireProc passes, so m_snapshots is never created on
    // a system without /proc.
    void initLive();
    void processRowsOfRealServers();
    void stoppedProcessShowsT();
    void connectionRowsOfRealSockets();
    void sameRowsAsLsof();
    void workingDirectories();
    void commandNameOfOddlyNamedProcess();
    void longCommandLineReadWhole();
    void keptFilesFollowTheirProcess();

private:
    QList<ProcessRow> processes();
    SocketRows sockets();
    bool requireProc();

    // Null until initLive runs; every live test replaces it with a fresh service.
    std::unique_ptr<SnapshotService> m_snapshots;
};

void TestProcSnapshot::parseStat_data()
{
    using Stat = ProcFileSystem::ProcessStat;
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<Stat>>("expected");
    QTest::newRow("node") << statLine("node", 'S', 1, 4242, 4242, -1, 0, 11)
                          << std::optional(Stat{'S', 1, 98765, 34816});
    // The kernel name holds spaces and an unbalanced "(": the fields start after the last ")".
    QTest::newRow("next-server") << statLine("next-server (v1", 'R', 77, 70, 60, 70, 0, 1)
                                 << std::optional(Stat{'R', 77, 98765, 34816});
    // The name holds a false ") S 9 (" field run. Splitting at the first ")" would read state S
    // and parent 9, but the expected row is T with parent 5.
    QTest::newRow("parentheses in the name")
        << statLine("a) S 9 (b", 'T', 5, 5, 5, 5, -5, 2) << std::optional(Stat{'T', 5, 98765, 34816});
    // A lowercase 't', the traced stop, is kept as it is and not folded into 'T'.
    QTest::newRow("traced") << statLine("node", 't', 5, 5, 5, 5, 0, 2) << std::optional(Stat{'t', 5, 98765, 34816});
    // Before the start time: the row without it.
    QTest::newRow("no start time") << statLine("node", 'S', 1, 9, 9, -1, 0, 1).left(66)
                                   << std::optional(Stat{'S', 1, std::nullopt, 34816});
    // Ends after the process group, before the fields the Stat needs, so the whole parse gives
    // nullopt.
    QTest::newRow("cut short") << QByteArray("4242 (node) S 1 4242") << std::optional<Stat>();
    // Without parentheses there is no name to skip past, and the line is refused.
    QTest::newRow("no name") << QByteArray("4242 node S 1") << std::optional<Stat>();
    // A parent field that is not a number makes the whole parse fail instead of giving a zero
    // parent.
    QTest::newRow("bad parent") << statLine("node", 'S', 1, 1, 1, 1, 0, 1).replace(" S 1 ", " S x ")
                                << std::optional<Stat>();
}

void TestProcSnapshot::parseStat()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<ProcFileSystem::ProcessStat>, expected);
    // Compares the whole optional, so a line that must be refused has to give nullopt and not a
    // partly filled Stat.
    QVERIFY(ProcFileSystem::parseStat(text) == expected);
}

// The terminal a process runs in, by the kernel's number for it; and whether it is the first process of a
// process-id namespace, which adopts the orphans in it.
void TestProcSnapshot::terminalsAndNamespaceInits()
{
    // 34816 is 136 << 8 with minor 0, so it is the first pseudo-terminal.
    QCOMPARE(ProcessIdentity::terminalPath(34816), u"/dev/pts/0"_s);
    QCOMPARE(ProcessIdentity::terminalPath((136 << 8) | 5), u"/dev/pts/5"_s);
    // Past 255: the next major, and past 255 of a major, minor bits above the major's.
    QCOMPARE(ProcessIdentity::terminalPath((137 << 8) | 3), u"/dev/pts/259"_s);
    // Bit 20 lands in the upper minor field, which holds minor bits 8 and up, so the minor is 256.
    QCOMPARE(ProcessIdentity::terminalPath((136 << 8) | (1 << 20)), u"/dev/pts/256"_s);
    // Major 4 names a virtual console, written /dev/tty plus the minor.
    QCOMPARE(ProcessIdentity::terminalPath((4 << 8) | 2), u"/dev/tty2"_s);
    // Zero means no controlling terminal; major 5 also gives no path, like 0.
    QCOMPARE(ProcessIdentity::terminalPath(0), std::nullopt);
    QCOMPARE(ProcessIdentity::terminalPath((5 << 8) | 1), std::nullopt);

    // NSpid lists the pid in each nested namespace, outermost first; only the last value counts,
    // and here it is 1.
    QVERIFY(ProcessIdentity::isNamespaceInit("Name:\tbash\nNSpid:\t81234\t1\nNSpgid:\t81234\t1\n"));
    // With a single namespace, a lone 1 is enough.
    QVERIFY(ProcessIdentity::isNamespaceInit("NSpid:\t1\n"));
    // Neither a last value other than 1 nor a missing NSpid line makes an init.
    QVERIFY(!ProcessIdentity::isNamespaceInit("Name:\tbash\nNSpid:\t81234\t12\n"));
    QVERIFY(!ProcessIdentity::isNamespaceInit("Name:\tbash\nNSpid:\t81\n"));
    QVERIFY(!ProcessIdentity::isNamespaceInit("Name:\tbash\n"));
    // The checks on live processes run only where /proc exists.
    if (QFileInfo(u"/proc/self/stat"_s).exists()) {
        // The test process is not expected to adopt orphans unless the run sets
        // PORTHIVE_OWN_PID_NAMESPACE, as it does in its own pid namespace.
        QVERIFY(!ProcessIdentity::adoptsOrphans(qint32(QCoreApplication::applicationPid())) ||
                qEnvironmentVariableIsSet("PORTHIVE_OWN_PID_NAMESPACE"));
        // Pid 1 adopts orphans in any run.
        QVERIFY(ProcessIdentity::adoptsOrphans(1));
    }
}

void TestProcSnapshot::commandLineFromBytes_data()
{
    QTest::addColumn<QByteArray>("cmdline");
    QTest::addColumn<QString>("commandLine");
    // The literal is split after "\0" so that "3000" is not swallowed into an octal escape, and
    // the length 27 keeps the NULs that QByteArray would otherwise stop at.
    QTest::newRow("arguments") << QByteArray("node\0server.js\0--port\0"
                                             "3000\0",
                                             27)
                               << u"node server.js --port 3000"_s;
    // 21 title bytes plus 8 NULs, 29 in all; the padding NULs leave no trailing spaces.
    QTest::newRow("rewritten title") << QByteArray("next-server (v15.0.0)\0\0\0\0\0\0\0\0", 29)
                                     << u"next-server (v15.0.0)"_s;
    // The empty argument between two NULs shows as two spaces.
    QTest::newRow("empty argument inside") << QByteArray("a\0\0b\0", 5) << u"a  b"_s;
    QTest::newRow("no trailing nul") << QByteArray("vite") << u"vite"_s;
    // 26 bytes: "node", a NUL, 20 bytes of path holding the two-byte ü, and a final NUL.
    QTest::newRow("utf-8") << QByteArray("node\0/home/j\xc3\xbcrgen/app.js\0", 26) << u"node /home/jürgen/app.js"_s;
    QTest::newRow("nothing") << QByteArray() << QString();
    // As ps shows them: a line feed never splits the command, other control bytes and non-UTF-8 are "?".
    QTest::newRow("line feeds") << QByteArray("node\0-e\0a()\nb()\n\0", 17) << u"node -e a() b() "_s;
    // The literal is cut after \x01 and \x7f because a hex escape would run on into "c" and "d".
    // Tab, \x01, \x7f, ESC and \r each become one "?".
    QTest::newRow("control characters") << QByteArray("a\tb\x01"
                                                      "c\x7f"
                                                      "d\x1b[0m\re")
                                        << u"a?b?c?d?[0m?e"_s;
    // The lone \xe9 gives one "?", \xc3\xa9 is a valid é, and each of the three bytes of the
    // encoded surrogate gives a "?".
    QTest::newRow("not utf-8") << QByteArray("caf\xe9 \xc3\xa9 \xed\xa0\x80") << u"caf? é ???"_s;
}

void TestProcSnapshot::commandLineFromBytes()
{
    QFETCH(QByteArray, cmdline);
    QFETCH(QString, commandLine);
    QCOMPARE(ProcFileSystem::commandLineFromBytes(cmdline), commandLine);
}

void TestProcSnapshot::commandNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("psForm");
    QTest::addColumn<QString>("lsofForm");
    QTest::newRow("plain") << QByteArray("node") << u"node"_s << u"node"_s;
    QTest::newRow("spaces and parentheses")
        << QByteArray("next-server (v1") << u"next-server (v1"_s << u"next-server (v1"_s;
    // ps puts "?" for the line feed, while lsof writes the C escape "\n".
    QTest::newRow("line feed") << QByteArray("we(ir)d\nna me") << u"we(ir)d?na me"_s << u"we(ir)d\\nna me"_s;
    // Cut so that "d" and "e" don't join the hex escapes. lsof writes \b, \f, \t and \r as C
    // escapes, a backslash doubled, and other controls below space with a caret: \x0b as ^K, \x1f
    // as ^_.
    QTest::newRow("escapes") << QByteArray("a\bb\fc\x0b"
                                           "d\x1f"
                                           "e\\f\tg\rh")
                             << u"a?b?c?d?e\\f?g?h"_s << u"a\\bb\\fc^Kd^_e\\\\f\\tg\\rh"_s;
    // In the lsof form, delete becomes "\x7f" and ESC becomes "^["; ps puts "?" for all three.
    QTest::newRow("control and delete") << QByteArray("a\x01"
                                                      "b\x7f"
                                                      "c\x1b")
                                        << u"a?b?c?"_s << u"a^Ab\\x7fc^["_s;
    // Valid UTF-8 such as é and the no-break space passes through both forms; the stray \xff is
    // "?" for ps and "\xff" for lsof.
    QTest::newRow("utf-8 and stray bytes")
        << QByteArray("n\xc3\xa9\xc2\xa0x\xff") << u"n\u00e9\u00a0x?"_s << u"n\u00e9\u00a0x\\xff"_s;
}

void TestProcSnapshot::commandNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, psForm);
    QFETCH(QString, lsofForm);
    QCOMPARE(ProcFileSystem::psCommandName(name), psForm);
    QCOMPARE(ProcFileSystem::lsofCommandName(name), lsofForm);
}

void TestProcSnapshot::parseNetTcpCapture()
{
    // The false flag reads the table as IPv4; the indexes below follow the order of the fixture's
    // lines.
    const QList<ReadSocket> sockets = readSockets(ProcFileSystem::parseNetTcp(fixture(u"proc-net-tcp.txt"_s), false));
    // Sockets without an inode (TIME_WAIT) belong to no process and are left out.
    QCOMPARE(sockets.size(), 19);
    QCOMPARE(sockets.at(0), (ReadSocket{36313, u"127.0.0.1:3000"_s, TcpState::listen}));
    QCOMPARE(sockets.at(1), (ReadSocket{33918, u"*:4000"_s, TcpState::listen}));
    QCOMPARE(sockets.at(4), (ReadSocket{36466, u"127.0.0.1:3000->127.0.0.1:42302"_s, TcpState::established}));
    QCOMPARE(sockets.at(5), (ReadSocket{31171, u"127.0.0.1:36558->127.0.0.1:8080"_s, TcpState::established}));
}

void TestProcSnapshot::parseNetTcp6Capture()
{
    const QList<ReadSocket> expected{
        {25424, u"*:8080"_s, TcpState::listen},
        {31161, u"[::1]:5173"_s, TcpState::listen},
        // An IPv4 client of a server on "::" is read as plain IPv4, as lsof names it.
        {25966, u"127.0.0.1:8080->127.0.0.1:36558"_s, TcpState::established},
        {31170, u"[::1]:55588->[::1]:5173"_s, TcpState::established},
        {25425, u"[::1]:5173->[::1]:55588"_s, TcpState::established},
    };
    // The true flag reads 32-hex-digit IPv6 addresses.
    QCOMPARE(readSockets(ProcFileSystem::parseNetTcp(fixture(u"proc-net-tcp6.txt"_s), true)), expected);
}

void TestProcSnapshot::socketAddressesAsInetNtopWritesThem_data()
{
    QTest::addColumn<QByteArray>("address");
    // Addresses with one-, two- and three-digit octets, so the dotted text is checked digit by
    // digit against inet_ntop.
    for (const char* address : {"127.0.0.1", "0.0.0.1", "10.0.0.5", "192.168.100.255", "255.255.255.255", "1.20.200.9"})
        QTest::newRow(address) << QByteArray(address);
}

void TestProcSnapshot::socketAddressesAsInetNtopWritesThem()
{
    QFETCH(QByteArray, address);
    in_addr v4{};
    // inet_pton returns 1 only when the text is a valid address.
    QVERIFY(::inet_pton(AF_INET, address.constData(), &v4) == 1);
    char expected[INET_ADDRSTRLEN] = {};
    QVERIFY(::inet_ntop(AF_INET, &v4, expected, sizeof expected));
    // The four address bytes in network order, as SocketAddress holds them.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v4);

    // A plain IPv4 address sits in the first four bytes.
    SocketAddress plain{};
    std::copy_n(bytes, 4, plain.begin());
    const SocketEnd v4End = SocketEnd::of(plain, false, 8080);
    QCOMPARE(v4End.host(), QString::fromLatin1(expected));
    // The same address mapped into IPv6 is the IPv4 address.
    SocketAddress mapped{};
    // The ::ffff:a.b.c.d layout: zeros, then 0xff in bytes 10 and 11, then the IPv4 bytes in 12 to
    // 15.
    mapped[10] = 0xff;
    mapped[11] = 0xff;
    std::copy_n(bytes, 4, mapped.begin() + 12);
    QCOMPARE(SocketEnd::of(mapped, true, 8080), v4End);
}

void TestProcSnapshot::parseNetTcpOddLines()
{
    const QByteArray v4 =
        "  sl  local_address rem_address   st\n"
        "   0: 00000000:0000 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000 0 11 1\n"
        "   1: 0100007F:0BB8 0100007F:C350 0D 00000000:00000000 00:00000000 00000000  1000 0 12 1\n"
        "   2: 0100007F:ZZZZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 13 1\n"
        "   3: 0100007F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 14 1\n"
        "   4: 0100007F:0BB8 00000000:0000 0A\n"
        "   5: 0A00020F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 15 1\n"
        // A port field that would wrap to 3000 in 32 bits.
        "   6: 0100007F:100000BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 16 1\n";
    // State 13 is 0x0D; C350 is port 50000 and 0BB8 is port 3000.
    const QList<ReadSocket> expected{
        {11, u"*:*"_s, 7},
        {12, u"127.0.0.1:3000->127.0.0.1:50000"_s, 13},
        {15, u"15.2.0.10:8080"_s, TcpState::listen},
    };
    QCOMPARE(readSockets(ProcFileSystem::parseNetTcp(v4, false)), expected);
    // A link-local IPv6 listener keeps its full address.
    const QByteArray v6 = "   0: 000080FE00000000FF0000FC010000FE:0BB8 00000000000000000000000000000000:0000 0A "
                          "00000000:00000000 00:00000000 00000000 0 0 21 1\n";
    // Each 32-bit word is reversed on its own: 000080FE gives fe80:0000, FF0000FC gives fc00:00ff
    // and 010000FE gives fe00:0001, so the address is fe80::fc00:ff:fe00:1.
    QCOMPARE(readSockets(ProcFileSystem::parseNetTcp(v6, true)),
             (QList<ReadSocket>{{21, u"[fe80::fc00:ff:fe00:1]:3000"_s, TcpState::listen}}));
}

bool TestProcSnapshot::requireProc()
{
    // Both the socket table and this process's fd folder are needed, since sockets are matched to
    // processes through their descriptors.
    return QFileInfo::exists(u"/proc/net/tcp"_s) && QFileInfo::exists(u"/proc/self/fd"_s);
}

void TestProcSnapshot::initLive()
{
    // The /proc source is given no CommandRunner, while sameRowsAsLsof gives one to the
    // SystemTools source.
    m_snapshots = std::make_unique<SnapshotService>(nullptr, SnapshotSource::ProcFileSystem);
}

QList<ProcessRow> TestProcSnapshot::processes()
{
    // A failed listing gives an empty Listing, so a failure shows up as missing rows rather than a
    // crash.
    return waitForOutcome(m_snapshots->listing()).value.value_or(Listing{}).processes;
}

SocketRows TestProcSnapshot::sockets()
{
    return waitForOutcome(m_snapshots->listing()).value.value_or(Listing{}).sockets;
}

void TestProcSnapshot::processRowsOfRealServers()
{
    if (!requireProc())
        QSKIP("no /proc file system");
    initLive();
    NodeServer plain;
    QVERIFY2(plain.start(), qPrintable(plain.errorText()));
    NodeServer::Options titled;
    titled.title = u"next-server (v15.0.0)"_s;
    NodeServer next(titled);
    QVERIFY2(next.start(), qPrintable(next.errorText()));

    const QList<ProcessRow> rows = processes();
    const auto find = [&](qint64 pid) {
        return std::find_if(rows.begin(), rows.end(), [pid](const ProcessRow& row) { return row.pid == pid; });
    };
    // Compared with the canonical path, since nodePath may go through a symlink.
    const QString node = QFileInfo(NodeServer::nodePath()).canonicalFilePath();
    const qint32 self = qint32(QCoreApplication::applicationPid());

    const auto plainRow = find(plain.pid());
    QVERIFY(plainRow != rows.end());
    // NodeServer starts node as a child of the test process.
    QCOMPARE(plainRow->parentPid, self);
    QCOMPARE(plainRow->executable, node);
    // The command line keeps node's path as it was launched, not the canonical one.
    QVERIFY2(plainRow->commandLine.startsWith(NodeServer::nodePath() + u" -e const server"_s),
             qPrintable(plainRow->commandLine));
    QVERIFY(!plainRow->stopped);

    const auto nextRow = find(next.pid());
    QVERIFY(nextRow != rows.end());
    // The server rewrote its own title, so the command line is the title alone.
    QCOMPARE(nextRow->commandLine, u"next-server (v15.0.0)"_s);
    QCOMPARE(nextRow->executable, node);

    // Our own process, and ascending order like ps.
    QVERIFY(find(self) != rows.end());
    // Rows come in ascending pid order.
    QVERIFY(std::is_sorted(rows.begin(), rows.end(),
                           [](const ProcessRow& a, const ProcessRow& b) { return a.pid < b.pid; }));
}

void TestProcSnapshot::stoppedProcessShowsT()
{
    if (!requireProc())
        QSKIP("no /proc file system");
    initLive();
    NodeServer server;
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    // Gives nullopt when the server's row is missing, so comparing with false also checks that the
    // row is there.
    const auto stoppedOf = [&]() -> std::optional<bool> {
        for (const ProcessRow& row : processes()) {
            if (row.pid == server.pid())
                return row.stopped;
        }
        return std::nullopt;
    };
    QCOMPARE(stoppedOf(), false);
    ::kill(pid_t(server.pid()), SIGSTOP);
    // Polled, because the state after SIGSTOP and SIGCONT is not seen at once.
    QTRY_COMPARE_WITH_TIMEOUT(stoppedOf(), true, 30000);
    ::kill(pid_t(server.pid()), SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(stoppedOf(), false, 30000);
}

void TestProcSnapshot::connectionRowsOfRealSockets()
{
    if (!requireProc())
        QSKIP("no /proc file system");
    initLive();
    NodeServer v4;
    QVERIFY2(v4.start(), qPrintable(v4.errorText()));
    NodeServer::Options v6Options;
    v6Options.host = u"::1"_s;
    NodeServer v6(v6Options);
    QVERIFY2(v6.start(), qPrintable(v6.errorText()));
    NodeServer::Options wildcardOptions;
    wildcardOptions.host = u"::"_s;
    NodeServer wildcard(wildcardOptions);
    QVERIFY2(wildcard.start(), qPrintable(wildcard.errorText()));
    NodeServer::Options titled;
    titled.title = u"next-server (v15.0.0)"_s;
    NodeServer next(titled);
    QVERIFY2(next.start(), qPrintable(next.errorText()));
    NodeServer::Options clientOptions;
    clientOptions.script = NodeServer::clientScript(u"127.0.0.1"_s, v4.port());
    NodeServer client(clientOptions);
    QVERIFY2(client.start(), qPrintable(client.errorText()));

    // The test process is the client here, so some of the expected rows carry its own pid and
    // command name.
    QTcpSocket toV6;
    toV6.connectToHost(QHostAddress::LocalHostIPv6, v6.port());
    QVERIFY(toV6.waitForConnected(30000));
    QTcpSocket toWildcard;
    toWildcard.connectToHost(QHostAddress::LocalHost, wildcard.port());
    QVERIFY(toWildcard.waitForConnected(30000));

    // Connection rows name a process by its comm, so the test's rows are expected under this name.
    const QString self = ownCommandName();
    const qint32 selfPid = qint32(QCoreApplication::applicationPid());
    // The server on "::" is listed with the host "*".
    QList<ListenerRow> missingListeners{
        {qint32(v4.pid()), u"127.0.0.1"_s, v4.port()},
        {qint32(v6.pid()), u"::1"_s, v6.port()},
        {qint32(wildcard.pid()), u"*"_s, wildcard.port()},
        // Debian's lsof leaves this process out altogether.
        {qint32(next.pid()), u"127.0.0.1"_s, next.port()},
    };
    // Each connection is seen from both of its ends, one row per owning pid.
    QList<ConnectionRow> missingConnections{
        {qint32(client.pid()), u"node"_s, client.port(), v4.port()},
        {qint32(v4.pid()), u"node"_s, v4.port(), client.port()},
        {selfPid, self, toV6.localPort(), v6.port()},
        {qint32(v6.pid()), u"node"_s, v6.port(), toV6.localPort()},
        // The IPv4 client of a server on "::" is an IPv4-mapped connection on the server's side.
        {selfPid, self, toWildcard.localPort(), wildcard.port()},
        {qint32(wildcard.pid()), u"node"_s, wildcard.port(), toWildcard.localPort()},
    };
    // The servers accept their connections in their own time.
    const auto findMissing = [&] {
        const SocketRows rows = sockets();
        // Rows found are removed from the missing lists, so a row seen in any poll counts even if
        // a later listing misses it.
        missingListeners.removeIf([&](const ListenerRow& row) { return rows.listeners.contains(row); });
        missingConnections.removeIf([&](const ConnectionRow& row) { return rows.connections.contains(row); });
        return missingListeners.isEmpty() && missingConnections.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(findMissing(), 30000);
}

void TestProcSnapshot::sameRowsAsLsof()
{
    if (!requireProc())
        QSKIP("no /proc file system");
    // Skipped where the lsof tool is not executable.
    if (!QFileInfo(SystemTools::socketListTool()).isExecutable())
        QSKIP("lsof is not installed");
    initLive();
    NodeServer v4;
    QVERIFY2(v4.start(), qPrintable(v4.errorText()));
    NodeServer::Options wildcardOptions;
    wildcardOptions.host = u"::"_s;
    NodeServer wildcard(wildcardOptions);
    QVERIFY2(wildcard.start(), qPrintable(wildcard.errorText()));
    NodeServer::Options clientOptions;
    // This client connects to the wildcard server over IPv4, giving the two connection rows the
    // agreement check waits for.
    clientOptions.script = NodeServer::clientScript(u"127.0.0.1"_s, wildcard.port());
    NodeServer client(clientOptions);
    QVERIFY2(client.start(), qPrintable(client.errorText()));
    // A name with a tab and a backslash, which lsof writes escaped.
    NodeServer::Options oddOptions;
    // The title holds a tab and a backslash, which lsof writes escaped.
    oddOptions.title = u"dev\tweb\\x"_s;
    NodeServer odd(oddOptions);
    QVERIFY2(odd.start(), qPrintable(odd.errorText()));

    CommandRunner runner;
    SnapshotService lsof(&runner, SnapshotSource::SystemTools);
    // Only these four processes are compared, since other processes come and go between the two
    // listings.
    const QList<qint64> pids{v4.pid(), wildcard.pid(), client.pid(), odd.pid()};
    SocketRows fromProc;
    SocketRows fromLsof;
    // Both listings must agree once the wildcard server has accepted its client (three sockets of its own).
    const auto agree = [&] {
        fromProc = rowsOf(sockets(), pids);
        fromLsof = rowsOf(waitForOutcome(lsof.listing()).value.value_or(Listing{}).sockets, pids);
        // Three listeners come from v4, wildcard and odd, and two connections from the client and
        // the wildcard server's side of it; the counts keep two equally empty listings from
        // passing.
        return fromProc.listeners.size() == 3 && fromProc.connections.size() == 2 && fromProc == fromLsof;
    };
    QTRY_VERIFY_WITH_TIMEOUT(agree(), 30000);
    QCOMPARE(fromProc, fromLsof);
}

void TestProcSnapshot::workingDirectories()
{
    if (!requireProc())
        QSKIP("no /proc file system");
    initLive();
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // The canonical path is used because the folder is compared with the path the process's
    // working directory resolves to; the ø, ü and space check the encoding.
    const QString kept = QDir(base.path()).canonicalPath() + u"/prøject ü"_s;
    // Deleted after its server has started, so that process's working directory no longer exists.
    const QString removed = base.filePath(u"removed"_s);
    QVERIFY(QDir().mkpath(kept));
    QVERIFY(QDir().mkpath(removed));

    NodeServer::Options keptOptions;
    keptOptions.workingDirectory = kept;
    NodeServer inKept(keptOptions);
    QVERIFY2(inKept.start(), qPrintable(inKept.errorText()));
    NodeServer::Options removedOptions;
    removedOptions.workingDirectory = removed;
    NodeServer inRemoved(removedOptions);
    QVERIFY2(inRemoved.start(), qPrintable(inRemoved.errorText()));
    QVERIFY(QDir(removed).removeRecursively());
    NodeServer gone;
    QVERIFY2(gone.start(), qPrintable(gone.errorText()));
    // The pid is taken before stop so that it can be asked about after the process has gone.
    const qint32 gonePid = qint32(gone.pid());
    gone.stop();

    const TaskOutcome<WorkingDirectories> outcome =
        waitForOutcome(m_snapshots->workingDirectories({qint32(inRemoved.pid()), gonePid, qint32(inKept.pid())}));
    QVERIFY(outcome.value);
    // The deleted folder and the process that has gone give no entry.
    QCOMPARE(*outcome.value, (WorkingDirectories{{qint32(inKept.pid()), kept}}));

    // An empty pid list gives an empty map, not a missing value.
    const TaskOutcome<WorkingDirectories> none = waitForOutcome(m_snapshots->workingDirectories({}));
    QVERIFY(none.value && none.value->isEmpty());
}

PORTHIVE_TEST_MAIN(TestProcSnapshot)
void TestProcSnapshot::parseTcpOpenings_data()
{
    using ProcFileSystem::TcpOpenings;
    QTest::addColumn<QByteArray>("snmp");
    QTest::addColumn<std::optional<TcpOpenings>>("expected");
    // The counts are taken by column name: ActiveOpens 93235, PassiveOpens 93004 and CurrEstab 7,
    // the fifth, sixth and ninth values.
    const QByteArray names = "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails "
                             "EstabResets CurrEstab InSegs OutSegs RetransSegs InErrs OutRsts InCsumErrors\n";
    // Udp lines come after the Tcp ones, so the parser has to pick out the Tcp pair.
    const QByteArray udp = "Udp: InDatagrams NoPorts\nUdp: 5 6\n";
    QTest::newRow("counts") << QByteArray("Ip: Forwarding\nIp: 1\n" + names +
                                          "Tcp: 1 200 120000 -1 93235 93004 209 1834 7 735709 735461 320 0 1421 0\n" +
                                          udp)
                            << std::optional(TcpOpenings{93235, 93004, 7});
    // The values stop before CurrEstab, so no result is given.
    QTest::newRow("values cut short") << QByteArray(names + "Tcp: 1 200 120000 -1 93235 93004\n")
                                      << std::optional<TcpOpenings>();
    QTest::newRow("no values") << QByteArray(names) << std::optional<TcpOpenings>();
    // Two values that match their names still give nothing when CurrEstab is absent.
    QTest::newRow("a count missing") << QByteArray("Tcp: ActiveOpens PassiveOpens\nTcp: 1 2\n")
                                     << std::optional<TcpOpenings>();
    // One value that is not a number refuses all three.
    QTest::newRow("not a number") << QByteArray("Tcp: ActiveOpens PassiveOpens CurrEstab\nTcp: 1 x 3\n")
                                  << std::optional<TcpOpenings>();
    QTest::newRow("no TCP") << udp << std::optional<TcpOpenings>();
}

void TestProcSnapshot::parseTcpOpenings()
{
    QFETCH(QByteArray, snmp);
    QFETCH(std::optional<ProcFileSystem::TcpOpenings>, expected);
    QVERIFY(ProcFileSystem::parseTcpOpenings(snmp) == expected);
}

void TestProcSnapshot::commandNameOfOddlyNamedProcess()
{
    if (!requireProc())
        QSKIP("no /proc file system");
    // The name a process row and its sockets get, read from its stat, is the one its comm file holds.
    const qint32 self = qint32(QCoreApplication::applicationPid());
    // The kernel holds at most 16 bytes of name including the NUL, and PR_GET_NAME writes up to
    // that many, so 17 is enough.
    char original[17] = {};
    QCOMPARE(::prctl(PR_GET_NAME, original), 0);
    // The name holds a line feed, a backslash, a ")" then "(", and a control byte, all within the
    // kernel's limit.
    QCOMPARE(::prctl(PR_SET_NAME, "a\nb\\c) (d\x01"), 0);
    std::optional<QString> command;
    // The row's read fills command with the name taken from the stat line.
    const std::optional<ProcessRow> row = ProcFileSystem::process(self, &command);
    const std::optional<QString> fromComm = ProcFileSystem::socketCommandName(self);
    ::prctl(PR_SET_NAME, original);
    QVERIFY(row);
    QVERIFY(fromComm);
    QCOMPARE(command, fromComm);
    // The name is in the lsof form: "\n", a doubled backslash and ^A.
    QCOMPARE(*command, u"a\\nb\\\\c) (d^A"_s);
}

// Files kept open give what a reading by path gives, follow the process through an exec, read nothing once it has
// been reaped, and are closed when a round goes by without reading them.
void TestProcSnapshot::keptFilesFollowTheirProcess()
{
    if (!requireProc())
        QSKIP("no /proc file system");
    const auto openFiles = [] {
        // Counts this process's open descriptors, to see how many files KeptProcessFiles holds.
        return QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size();
    };
    QProcess shell;
    // The shell blocks on read, then execs sleep in the same process, so its pid stays while its
    // command line changes.
    shell.start(u"/bin/sh"_s, {u"-c"_s, u"read line; exec /bin/sleep 60"_s});
    QVERIFY(shell.waitForStarted());
    const qint32 pid = qint32(shell.processId());
    // Polled until the child shows /bin/sh, since right after the fork it still shows the test's
    // own command line.
    QTRY_VERIFY(ProcFileSystem::process(pid).value_or(ProcessRow{}).commandLine.startsWith(u"/bin/sh"_s));

    const qsizetype before = openFiles();
    ProcFileSystem::KeptProcessFiles kept;
    std::optional<QString> command;
    const std::optional<ProcessRow> row = kept.process(pid, &command);
    std::optional<QString> commandByPath;
    // The kept read must give the same row and name as a read by path.
    QCOMPARE(row, ProcFileSystem::process(pid, &commandByPath));
    QCOMPARE(command, commandByPath);
    QVERIFY(row->startTime);
    QCOMPARE(row->arguments, (QStringList{u"/bin/sh"_s, u"-c"_s, u"read line; exec /bin/sleep 60"_s}));
    // A kept process holds two files open.
    QCOMPARE(openFiles(), before + 2);

    shell.write("\n");
    // The kept files see the exec: the command line becomes sleep's, with no new files opened.
    QTRY_COMPARE(kept.process(pid).value_or(ProcessRow{}).commandLine, u"/bin/sleep 60"_s);
    // The start time is unchanged, since exec keeps the same process.
    QCOMPARE(kept.process(pid)->startTime, row->startTime);
    QCOMPARE(openFiles(), before + 2);

    ::kill(pid, SIGKILL);
    QVERIFY(shell.waitForFinished());
    // Once killed and reaped, the kept files read nothing.
    QCOMPARE(kept.process(pid), std::nullopt);
    const qsizetype afterReap = openFiles();
    QVERIFY(kept.process(qint32(QCoreApplication::applicationPid())));
    QCOMPARE(openFiles(), afterReap + 2);
    // The first round keeps the files of this process because they were read during it; the second
    // closes them, as nothing read them since.
    kept.closeUnread();
    QCOMPARE(openFiles(), afterReap + 2);
    kept.closeUnread();
    QCOMPARE(openFiles(), afterReap);
}

void TestProcSnapshot::longCommandLineReadWhole()
{
    if (!requireProc())
        QSKIP("no /proc file system");
    // Longer than one read of the reader's buffer: the reads go on past the first full one.
    const QString argument = QString(40000, u'a') + u'z';
    QProcess shell;
    // "sh" becomes $0 and the long argument $1, which the script never uses but the command line
    // still holds.
    shell.start(u"/bin/sh"_s, {u"-c"_s, u"sleep 60"_s, u"sh"_s, argument});
    QVERIFY(shell.waitForStarted());
    const qint32 pid = qint32(shell.processId());
    std::optional<ProcessRow> row;
    // Until the child has replaced the forked test with the shell.
    QTRY_VERIFY((row = ProcFileSystem::process(pid)) && row->commandLine.startsWith(u"/bin/sh"_s));
    ::kill(pid, SIGKILL);
    // The row was read before the kill, so the exit only needs waiting for.
    shell.waitForFinished();
    // The trailing "z" shows the command line was read to its end.
    QCOMPARE(row->commandLine, u"/bin/sh -c sleep 60 sh "_s + argument);
}

#include "tst_procsnapshot.moc"
