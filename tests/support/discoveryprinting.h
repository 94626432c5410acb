/*
 * Turns the discovery value types into text so that QCOMPARE failures print them readably. The
 * toString overloads return text made by QTest::toString, which QTest frees after printing. The
 * QString helpers keep one format shared between a single value and a list of them, and
 * describeServers lets whole server lists be compared as string lists.
 */
#pragma once

#include "base/snapshotrows.h"
#include "discovery/localserver.h"
#include "discovery/serverprobeservice.h"

#include <QTest>

// Readable QCOMPARE failures for the discovery values (found by argument-dependent lookup).

inline QString optionalText(const std::optional<QString>& text)
{
    // Quoting present text keeps an empty string apart from a missing one.
    return text ? u'"' + *text + u'"' : QStringLiteral("absent");
}

inline char* toString(const ProcessRow& row)
{
    // The last three values go in one multi-argument arg() call, which substitutes them in a
    // single pass.
    return QTest::toString(QStringLiteral("ProcessRow(%1, %2, %3, \"%4\", \"%5\")")
                               .arg(row.pid)
                               .arg(row.parentPid)
                               .arg(row.stopped ? QStringLiteral("stopped") : QStringLiteral("not stopped"),
                                    row.executable, row.commandLine));
}

inline QString describeRow(const ConnectionRow& row)
{
    return QStringLiteral("ConnectionRow(%1, \"%2\", %3, %4)")
        .arg(row.pid)
        .arg(row.command)
        .arg(row.localPort)
        .arg(row.remotePort);
}

inline QString describeRow(const ListenerRow& row)
{
    return QStringLiteral("ListenerRow(%1, \"%2\", %3)").arg(row.pid).arg(row.bindAddress).arg(row.port);
}

inline char* toString(const ConnectionRow& row)
{
    return QTest::toString(describeRow(row));
}

inline char* toString(const ListenerRow& row)
{
    return QTest::toString(describeRow(row));
}

// Every row on a line of its own.
inline char* toString(const SocketRows& rows)
{
    QStringList lines;
    for (const ListenerRow& row : rows.listeners)
        lines.append(describeRow(row));
    for (const ConnectionRow& row : rows.connections)
        lines.append(describeRow(row));
    // The leading newline puts the first row on a line of its own after QTest's label.
    return QTest::toString(u'\n' + lines.join(u'\n'));
}

inline char* toString(const ProbeResult& result)
{
    // A missing status code prints "absent" rather than a number.
    return QTest::toString(QStringLiteral("ProbeResult(%1, %2)")
                               .arg(result.statusCode ? QString::number(*result.statusCode) : QStringLiteral("absent"),
                                    optionalText(result.title)));
}

inline QString optionalNumber(const std::optional<qint64>& number)
{
    return number ? QString::number(*number) : QStringLiteral("absent");
}

inline QString idList(const QList<qint32>& ids)
{
    QStringList texts;
    for (qint32 id : ids)
        texts.append(QString::number(id));
    // For {12, 34} this gives "[12, 34]"; an empty list gives "[]".
    return u'[' + texts.join(QStringLiteral(", ")) + u']';
}

// Every field of a server on one line, for comparing lists of servers with a readable failure.
inline QString describeServer(const LocalServer& s)
{
    // The first arg() call fills %1 to %9; the markers left are then %10 to %16, the lowest
    // remaining, so the second call's seven values fill them in order. Milliseconds in the time
    // make close timestamps tell apart.
    return QStringLiteral(
               "LocalServer(%1, ids %2, %3, %4, paused %5, raw \"%6\", display \"%7\", project %8, exe \"%9\", "
               "cwd %10, parent %11, connections %12 %13, http %14, title %15, seen %16)")
        .arg(QString::number(s.pid), idList(s.managedProcessIDs), s.url.toString(),
             RuntimeKinds::rawValue(s.runtimeKind), s.isPaused ? QStringLiteral("yes") : QStringLiteral("no"),
             s.rawCommandLine, s.displayCommandLine, optionalText(s.projectPath), s.processExecutable)
        .arg(optionalText(s.processWorkingDirectory), optionalText(s.parentProcessSummary),
             QString::number(s.activeConnectionCount), s.activeConnectionClients.join(u'|'),
             optionalNumber(s.httpStatus), optionalText(s.pageTitle), s.lastSeenAt.toString(Qt::ISODateWithMs));
}

// Comparing these string lists shows differing fields as text instead of opaque values.
inline QStringList describeServers(const QList<LocalServer>& servers)
{
    QStringList lines;
    for (const LocalServer& server : servers)
        lines.append(describeServer(server));
    return lines;
}

inline char* toString(const LocalServer& server)
{
    return QTest::toString(describeServer(server));
}
