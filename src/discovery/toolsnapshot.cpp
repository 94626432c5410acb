/*
 * Builds the ps and lsof argument lists and parses what those tools print into the typed rows the
 * snapshot uses. ps lines are split by a regular expression into pid, parent pid, state, command
 * name and command line. lsof's field output is read line by line with a small state machine: "p"
 * opens a process, "c" names it, "f" opens a file, "n" gives a socket name and "T" its TCP state.
 * A pending socket is emitted whenever a new process, file or name begins, and at the end.
 * socketRows then sorts the sockets into listeners and connection ends, and the working-folder
 * output is read the same field-wise way.
 */
#include "discovery/toolsnapshot.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A decimal integer: an optional sign and ASCII digits, nothing else (no blanks); absent when it does not fit.
std::optional<qint64> parseDecimal(QStringView text)
{
    // The sign is skipped only for the digit check: "-12" passes, while "", "+" and "1 2" fail.
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.mid(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    // The whole text, sign included, is converted; ok is false when the number does not fit a
    // qint64.
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Same rules, narrowed to qint32: "2147483648" is rejected.
std::optional<qint32> parseDecimal32(QStringView text)
{
    const std::optional<qint64> value = parseDecimal(text);
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*value);
}

// The last colon, so "[::1]:8080" and "*:5173" give 8080 and 5173.
std::optional<qint64> portAfterLastColon(QStringView side)
{
    const qsizetype colon = side.lastIndexOf(u':');
    return colon < 0 ? std::nullopt : parseDecimal(side.sliced(colon + 1));
}

// Only 0 to 65535 passes; absent input stays absent.
std::optional<quint16> tcpPort(std::optional<qint64> number)
{
    if (!number || *number < 0 || *number > std::numeric_limits<quint16>::max())
        return std::nullopt;
    return quint16(*number);
}

// Strips every bracket at either end and keeps inner ones: "[::1]" becomes "::1".
QString withoutBrackets(QStringView host)
{
    qsizetype begin = 0;
    qsizetype end = host.size();
    while (begin < end && (host[begin] == u'[' || host[begin] == u']'))
        ++begin;
    while (end > begin && (host[end - 1] == u'[' || host[end - 1] == u']'))
        --end;
    return host.mid(begin, end - begin).toString();
}

} // namespace

namespace ToolSnapshot {

QStringList processListArguments()
{
    // Each "name=" column has an empty header, so ps prints no heading line; "ww" keeps the
    // command lines at full width.
    return {u"axww"_s,  u"-o"_s, u"pid="_s,  u"-o"_s, u"ppid="_s,   u"-o"_s,
            u"stat="_s, u"-o"_s, u"comm="_s, u"-o"_s, u"command="_s};
}

std::optional<ProcessRow> parsePsLine(const QString& line)
{
    // Every Unicode line break counts as one: "." never crosses it and "$" may stand before a final one.
    static const QRegularExpression pattern(u"(*ANY)^\\s*(\\d+)\\s+(\\d+)\\s+(\\S+)\\s+(\\S+)\\s+(.+)$"_s);
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    // Ids that do not fit a qint32 drop the whole line.
    const std::optional<qint32> pid = parseDecimal32(match.capturedView(1));
    const std::optional<qint32> parentPid = parseDecimal32(match.capturedView(2));
    if (!pid || !parentPid)
        return std::nullopt;
    // The state letter, then flags ("S+", "Tl"), none of which is a "T".
    const bool stopped = match.capturedView(3).contains(u'T');
    return ProcessRow{*pid, *parentPid, stopped, match.captured(4), match.captured(5)};
}

QList<ProcessRow> parsePsOutput(const QString& text)
{
    QList<ProcessRow> rows;
    // Empty lines and lines that do not match are passed over without a trace.
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (std::optional<ProcessRow> row = parsePsLine(line))
            rows.append(std::move(*row));
    }
    return rows;
}

QStringList socketListArguments()
{
    // -n and -P keep addresses and ports numeric, -iTCP limits the listing to TCP sockets, and -F
    // chooses the field letters the parser reads.
    return {u"-nP"_s, u"-iTCP"_s, u"-FpcfnT"_s};
}

QList<LsofSocket> parseLsofOutput(const QString& text)
{
    QList<LsofSocket> rows;
    // These carry over from line to line: the current process and the socket waiting to be
    // emitted.
    std::optional<qint32> pid;
    QString command;
    std::optional<QString> name;
    std::optional<QString> state;
    // Callers check pid and name before each call, since both are dereferenced here.
    const auto emitRow = [&] {
        rows.append(LsofSocket{*pid, command, *name, state});
    };

    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QChar field = line.front();
        const QString value = line.mid(1);
        if (field == u'p') {
            // A new process first flushes the previous process's last socket.
            if (pid && name) {
                emitRow();
                name.reset();
                state.reset();
            }
            // An unparseable id leaves pid empty, so that process's sockets are dropped until the
            // next "p".
            pid = parseDecimal32(value);
            command.clear();
        } else if (field == u'c') {
            command = value;
        } else if (field == u'f') {
            // A new file closes the previous one; its name is reset so a later "n" starts fresh.
            if (pid) {
                if (name) {
                    emitRow();
                    state.reset();
                }
                name.reset();
            }
        } else if (field == u'n') {
            // A second name within one file emits the first with the state read since it.
            if (pid && name) {
                emitRow();
                state.reset();
            }
            name = value;
        } else if (field == u'T') {
            // Only "ST=" is kept among the T fields: "TST=LISTEN" gives state "LISTEN".
            if (value.startsWith(u"ST="_s))
                state = value.mid(3);
        }
    }
    // The last socket has no following line to flush it.
    if (pid && name)
        emitRow();
    return rows;
}

SocketRows socketRows(const QList<LsofSocket>& sockets)
{
    SocketRows rows;
    for (const LsofSocket& socket : sockets) {
        const QStringView name(socket.name);
        const qsizetype arrow = name.indexOf(u"->");
        const QStringView local = arrow < 0 ? name : name.first(arrow);
        const qsizetype colon = local.lastIndexOf(u':');
        const std::optional<qint64> localPort = portAfterLastColon(local);
        if (!localPort)
            continue;
        if (socket.state == u"LISTEN"_s) {
            // `colon` is valid here because localPort needed one; ":3000" or "[]:3000" leave an
            // empty host, which is stored as "*".
            QString host = withoutBrackets(local.first(colon));
            rows.listeners.append(ListenerRow{socket.pid, host.isEmpty() ? u"*"_s : std::move(host), *localPort});
        } else if (socket.state == u"ESTABLISHED"_s && arrow >= 0) {
            const std::optional<quint16> ownPort = tcpPort(localPort);
            const std::optional<quint16> peerPort = tcpPort(portAfterLastColon(name.sliced(arrow + 2)));
            // A port outside 0 to 65535 on either side drops the connection.
            if (ownPort && peerPort)
                rows.connections.append(ConnectionRow{socket.pid, socket.command, *ownPort, *peerPort});
        }
    }
    return rows;
}

std::optional<qint64> endpointPort(const QString& name)
{
    return portAfterLastColon(name);
}

QStringList workingDirectoryArguments(const QList<qint32>& pids)
{
    // [30, 10, 30] gives "10,30"; "-a" makes lsof list only entries matching both the -p and the
    // -d selections.
    QList<qint32> unique = pids;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    QStringList ids;
    for (qint32 pid : std::as_const(unique))
        ids.append(QString::number(pid));
    return {u"-a"_s, u"-p"_s, ids.join(u','), u"-d"_s, u"cwd"_s, u"-Fpn"_s};
}

WorkingDirectories parseWorkingDirectoryOutput(const QString& text)
{
    WorkingDirectories folders;
    std::optional<qint32> pid;
    // The "p" value applies to the "n" lines after it; "n" lines before any valid id are ignored.
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringView value = QStringView(line).mid(1);
        if (line.startsWith(u'p'))
            pid = parseDecimal32(value);
        else if (line.startsWith(u'n') && pid && value.startsWith(u'/'))
            folders.insert(*pid, value.toString());
    }
    return folders;
}

} // namespace ToolSnapshot
