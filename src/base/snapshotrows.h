#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// One process of the process table.
struct ProcessRow
{
    qint32 pid = 0;
    qint32 parentPid = 0;
    // Stopped by a signal or by its shell's job control (SIGSTOP, Ctrl-Z): a paused server.
    bool stopped = false;
    // A single token: an executable path with a space in it is cut there.
    QString executable;
    QString commandLine;
    // Where the listing reads the process itself (never from ps), what it read beside the row: when the process
    // started, in the kernel's clock ticks since boot, and its arguments each whole, absent when they cannot be
    // told apart (a rewritten title).
    std::optional<quint64> startTime = {};
    std::optional<QStringList> arguments = {};
    // Where the listing reads it beside the row (for the holders of loopback and wildcard listeners): the working
    // folder, empty when it has none that is there; absent where it was not read.
    std::optional<QString> workingDirectory = {};

    friend bool operator==(const ProcessRow&, const ProcessRow&) = default;
};

// A listening TCP socket, once for each process holding it.
struct ListenerRow
{
    qint32 pid = 0;
    // The local host without brackets, "*" for a wildcard or empty host.
    QString bindAddress;
    qint64 port = 0;

    friend bool operator==(const ListenerRow&, const ListenerRow&) = default;
};

// One end of an established TCP connection, once for each process holding it.
struct ConnectionRow
{
    qint32 pid = 0;
    // The listing's command name of the process, empty when it gave none.
    QString command;
    quint16 localPort = 0;
    quint16 remotePort = 0;

    friend bool operator==(const ConnectionRow&, const ConnectionRow&) = default;
};

// The TCP sockets of a listing that a scan uses: the listening ones and the ends of established connections, each
// in the order of the processes and descriptors holding them.
struct SocketRows
{
    QList<ListenerRow> listeners;
    QList<ConnectionRow> connections;

    friend bool operator==(const SocketRows&, const SocketRows&) = default;
};

// One listing of the machine: its processes and the sockets they hold.
struct Listing
{
    QList<ProcessRow> processes;
    SocketRows sockets;
};

// Process id to absolute working folder.
using WorkingDirectories = QHash<qint32, QString>;

// A working folder as a listing names it that is there: an absolute path, not marked deleted (" (deleted)") or
// unreadable (lsof's "(readlink: ...)" note), and a folder now. Touches the file system.
bool isExistingFolder(const QString& path);

Q_DECLARE_METATYPE(ProcessRow)
Q_DECLARE_METATYPE(ConnectionRow)
Q_DECLARE_METATYPE(ListenerRow)
Q_DECLARE_METATYPE(SocketRows)
