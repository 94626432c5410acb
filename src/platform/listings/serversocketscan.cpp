/*
 * Builds one Listing of TCP sockets and the processes holding them, reading only what the possible
 * servers need. The listening sockets come first, either from a netlink dump or from the /proc
 * table, and are matched to their holders by a descriptor walk. Those holders are then read along
 * with their ancestors, and each is put to the server test. Connections are listed only on the
 * ports of holders that pass, and their holders are read in turn. The walks, kept connections and
 * process files carry over between calls under m_listing, while the report has a lock of its own.
 */
#include "platform/listings/serversocketscan.h"

#include "platform/listings/socketdiagnostics.h"
#include "platform/platformlog.h"

#include <QSet>

#include <algorithm>
#include <map>

namespace {

using ProcFileSystem::SocketDescriptor;
using SocketDiagnostics::Socket;
using SocketDiagnostics::stateBit;

} // namespace

ServerSocketScan::ServerSocketScan()
    : ServerSocketScan(Options{})
{}

ServerSocketScan::ServerSocketScan(Options options, ServerTest possibleServer)
    : m_options(std::move(options))
    , m_possibleServer(std::move(possibleServer))
{}

ServerSocketScan::Report ServerSocketScan::lastReport() const
{
    // A separate lock from m_listing, so this returns at once during a listing, with the report of
    // the latest finished one.
    const std::lock_guard lock(m_reportLock);
    return m_report;
}

// The rows of the processes one listing reads, each read once, with their command names.
class ServerSocketScan::ProcessReading
{
public:
    ProcessReading(ProcFileSystem::KeptProcessFiles& files, QHash<qint32, std::optional<QString>>& commands)
        : m_files(files)
        , m_commands(commands)
    {}

    // Null for a process that could not be read.
    ProcessRow* read(qint32 pid)
    {
        // A pid is entered in m_commands even when it cannot be read, so a process that has gone
        // is tried only once per listing.
        if (!m_commands.contains(pid)) {
            std::optional<QString> command;
            if (std::optional<ProcessRow> row = m_files.process(pid, &command))
                m_rows.emplace(pid, std::move(*row));
            m_commands.insert(pid, std::move(command));
        }
        const auto found = m_rows.find(pid);
        // std::map nodes do not move on insert, so this pointer stays valid while readAsServer
        // later reads the ancestors.
        return found == m_rows.end() ? nullptr : &found->second;
    }

    // For the holder of a loopback or wildcard listener: its working folder, which the detection looks up next for
    // a possible server, read with its row; and its nearest ancestors, the chain the detection looks at for a
    // development tool, a launcher and the processes it manages.
    QList<ProcessRow> readAsServer(ProcessRow& row)
    {
        // Read only once per row; an empty string marks a folder that could not be read or is not
        // an existing folder.
        if (!row.workingDirectory) {
            const std::optional<QString> folder = ProcFileSystem::workingDirectory(row.pid);
            row.workingDirectory = folder && isExistingFolder(*folder) ? *folder : QString();
        }
        QList<ProcessRow> ancestors;
        // Stops after maxAncestors (4) rows or at the first parent that cannot be read, nearest
        // first.
        for (qint32 next = row.parentPid; ancestors.size() < maxAncestors;) {
            const ProcessRow* parent = read(next);
            if (!parent)
                break;
            ancestors.append(*parent);
            next = parent->parentPid;
        }
        return ancestors;
    }

    // Ascending by id.
    QList<ProcessRow> rows()
    {
        // The rows are moved out and the map emptied, so a second call returns none; the map's key
        // order gives the ascending ids.
        QList<ProcessRow> rows;
        rows.reserve(qsizetype(m_rows.size()));
        for (auto& [pid, row] : m_rows)
            rows.append(std::move(row));
        m_rows.clear();
        return rows;
    }

private:
    ProcFileSystem::KeptProcessFiles& m_files;
    QHash<qint32, std::optional<QString>>& m_commands;
    std::map<qint32, ProcessRow> m_rows;
};

Listing ServerSocketScan::list()
{
    const std::lock_guard lock(m_listing);
    // By inode: the listeners, then the connections on the servers' ports.
    QHash<quint64, TcpSocket> sockets;
    // Listening on a loopback or wildcard address: sockets whose holders may be servers.
    QSet<quint64> serverListeners;
    bool keptConnections = false;

    // The listening sockets. Where netlink is refused, the whole table, whose connections are taken below.
    std::optional<ProcFileSystem::TcpOpenings> openings;
    std::optional<QList<Socket>> listed;
    if (m_options.netlink) {
        // Before every dump: a connection made meanwhile changes them.
        openings = ProcFileSystem::tcpOpenings();
        listed = SocketDiagnostics::tcpSockets(stateBit(TcpState::listen));
    }
    std::optional<QList<TcpSocket>> table;
    if (!listed) {
        if (m_options.netlink)
            qCDebug(lcListings) << "sock_diag listed no listeners: reading /proc/net/tcp instead";
        table = ProcFileSystem::tcpSockets();
    }
    QList<quint64> listenerInodes;
    const auto addListener = [&](const TcpSocket& socket) {
        // Inode 0 and inodes already entered are skipped, so each socket gets one entry.
        if (socket.inode == 0 || sockets.contains(socket.inode))
            return;
        if (socket.local.isServerAddress())
            serverListeners.insert(socket.inode);
        sockets.insert(socket.inode, socket);
        listenerInodes.append(socket.inode);
    };
    if (listed) {
        for (const Socket& listener : std::as_const(*listed))
            addListener(listener.socket);
    } else {
        for (const TcpSocket& socket : std::as_const(*table)) {
            if (socket.state == TcpState::listen)
                addListener(socket);
        }
    }
    // holdersOf compares with the kept inodes and binary-searches them, so both need this order.
    std::sort(listenerInodes.begin(), listenerInodes.end());
    bool walkedListeners = false;
    QList<SocketDescriptor> holders = holdersOf(m_listenerWalk, listenerInodes, &walkedListeners);

    // The ports of the listeners whose holders can be servers: the only ones whose connections the scan uses.
    // The command names of the processes read (none for one that had gone).
    QHash<qint32, std::optional<QString>> commands;
    ProcessReading reading(m_processFiles, commands);
    QHash<qint32, bool> possibleServers;
    QSet<quint16> serverPorts;
    for (const SocketDescriptor& holder : std::as_const(holders)) {
        ProcessRow* row = reading.read(holder.pid);
        // The holder's row is still read for the listing; only loopback or wildcard listeners with
        // a readable holder get the server test.
        if (!row || !serverListeners.contains(holder.inode))
            continue;
        // A process holding several listeners is tested once; its ancestors are read only on that
        // first test.
        auto possible = possibleServers.constFind(holder.pid);
        if (possible == possibleServers.cend()) {
            const QList<ProcessRow> ancestors = reading.readAsServer(*row);
            possible = possibleServers.insert(holder.pid, !m_possibleServer || m_possibleServer(*row, ancestors));
        }
        const quint16 port = sockets.value(holder.inode).local.port;
        // A listener on port 0 adds no server port.
        if (*possible && port != 0)
            serverPorts.insert(port);
    }

    QList<TcpSocket> connections;
    // A table is already set only when the listeners fell back to /proc, and then the connections
    // come from that same table.
    if (!table) {
        std::optional<QList<TcpSocket>> fromKernel = kernelConnections(serverPorts, openings, &keptConnections);
        if (fromKernel) {
            connections = std::move(*fromKernel);
        } else {
            qCDebug(lcListings) << "sock_diag listed no connections: reading /proc/net/tcp instead";
            // Falling back here also makes fromNetlink false in the report.
            table = ProcFileSystem::tcpSockets();
        }
    }
    if (table) {
        for (const TcpSocket& socket : std::as_const(*table)) {
            // Either side matches: with a server on 8080, both its accepted socket (local 8080)
            // and a local client's socket (remote 8080) are kept.
            if (socket.state == TcpState::established &&
                (serverPorts.contains(socket.local.port) || serverPorts.contains(socket.remote.port)))
                connections.append(socket);
        }
    }
    const bool fromNetlink = !table;
    QList<quint64> connectionInodes;
    for (const TcpSocket& socket : std::as_const(connections)) {
        // A connection whose inode is 0 or already entered, such as a duplicate, is left out.
        if (socket.inode == 0 || sockets.contains(socket.inode))
            continue;
        connectionInodes.append(socket.inode);
        sockets.insert(socket.inode, socket);
    }
    std::sort(connectionInodes.begin(), connectionInodes.end());
    if (m_options.afterSocketListing)
        m_options.afterSocketListing();

    // The connections' holders, read for their command names.
    bool walkedConnections = false;
    const QList<SocketDescriptor> connectionHolders = holdersOf(m_connectionWalk, connectionInodes, &walkedConnections);
    for (const SocketDescriptor& holder : connectionHolders)
        reading.read(holder.pid);
    // Comes only after the last read of this listing, both sets of holders included.
    m_processFiles.closeUnread();
    holders.append(connectionHolders);
    // Listener and connection holders are merged into the (pid, fd) order that the socket rows
    // follow.
    std::sort(holders.begin(), holders.end(), [](const SocketDescriptor& a, const SocketDescriptor& b) {
        return std::pair(a.pid, a.fd) < std::pair(b.pid, b.fd);
    });
    Listing listing;
    listing.processes = reading.rows();
    // A process that could not be read gives no command name.
    listing.sockets = ProcFileSystem::socketRows(holders, sockets, [&](qint32 pid) { return commands.value(pid); });

    const std::lock_guard reported(m_reportLock);
    m_report = {fromNetlink, keptConnections, walkedListeners || walkedConnections};
    return listing;
}

std::optional<QList<TcpSocket>>
ServerSocketScan::kernelConnections(const QSet<quint16>& ports,
                                    const std::optional<ProcFileSystem::TcpOpenings>& openings, bool* kept)
{
    std::optional<KeptConnections>& last = m_keptConnections;
    *kept = openings && last && last->openings == *openings && last->serverPorts == ports && !last->unsettled &&
            SocketDiagnostics::stillEstablished(last->connections);
    QList<Socket> connections;
    if (*kept) {
        connections = last->connections;
    } else {
        // Cleared first, so a refused dump leaves nothing kept for the next poll.
        last.reset();
        const std::optional<QList<Socket>> listed = SocketDiagnostics::tcpSockets(
            stateBit(TcpState::established) | stateBit(TcpState::synSent) | stateBit(TcpState::synReceived), ports);
        if (!listed)
            return std::nullopt;
        bool unsettled = false;
        for (const Socket& connection : *listed) {
            // A socket that is not established, or has inode 0, is dropped but blocks reuse next
            // time, since it may become established without being counted again.
            if (connection.socket.state != TcpState::established || connection.socket.inode == 0)
                unsettled = true;
            else
                connections.append(connection);
        }
        // Kept only within the number stillEstablished will look up, and only when the counts
        // could be read.
        if (openings && connections.size() <= SocketDiagnostics::maxLookups)
            last = KeptConnections{*openings, ports, connections, unsettled};
    }
    QList<TcpSocket> sockets;
    sockets.reserve(connections.size());
    for (const Socket& connection : std::as_const(connections))
        sockets.append(connection.socket);
    return sockets;
}

QList<SocketDescriptor> ServerSocketScan::holdersOf(KeptWalk& kept, const QList<quint64>& inodes, bool* walked)
{
    *walked = false;
    // Reused while the inode list is unchanged and each kept holder still holds its socket.
    if (kept.walked && kept.inodes == inodes && ProcFileSystem::holdSockets(kept.holders))
        return kept.holders;
    kept.inodes = inodes;
    kept.walked = true;
    kept.holders.clear();
    // No sockets means no walk: walked stays false and the empty result is kept for the next call.
    if (inodes.isEmpty())
        return {};
    *walked = true;
    kept.holders = ProcFileSystem::socketDescriptors(
        [&](quint64 inode) { return std::binary_search(inodes.cbegin(), inodes.cend(), inode); });
    return kept.holders;
}
