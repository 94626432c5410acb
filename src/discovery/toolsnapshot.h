#pragma once

#include "base/snapshotrows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The ps and lsof path of the snapshot, for systems without the kernel interfaces Linux reads: the tools' arguments
// and the parsers of what they print, which give the rows the kernel's listing gives.
namespace ToolSnapshot {

QStringList processListArguments();
QList<ProcessRow> parsePsOutput(const QString& text);
std::optional<ProcessRow> parsePsLine(const QString& line);

QStringList socketListArguments();

// One name lsof's "-FpcfnT" field output gives a TCP socket of a process.
struct LsofSocket
{
    qint32 pid = 0;
    // The listing's command name of the process, empty when it gave none.
    QString command;
    // "127.0.0.1:3000", "*:5173", "[::1]:8080" or "local->remote".
    QString name;
    // "LISTEN", "ESTABLISHED", ...; absent when the listing printed none.
    std::optional<QString> state;

    friend bool operator==(const LsofSocket&, const LsofSocket&) = default;
};

// One socket per name, with its process's command and TCP state.
QList<LsofSocket> parseLsofOutput(const QString& text);
// The listeners (LISTEN: the local side's host without brackets and its port) and the ends of established
// connections (ESTABLISHED: both sides' ports) among the sockets, in order. A side without its port is passed over.
SocketRows socketRows(const QList<LsofSocket>& sockets);
// The number after the name's last colon; absent without a colon or a number there.
std::optional<qint64> endpointPort(const QString& name);

// The ids unique and ascending, joined with ",".
QStringList workingDirectoryArguments(const QList<qint32>& pids);
// lsof's "-Fpn" output for "-d cwd" as a map; "n" values that are not absolute paths are ignored.
WorkingDirectories parseWorkingDirectoryOutput(const QString& text);

} // namespace ToolSnapshot
