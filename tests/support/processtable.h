#pragma once

#include "base/snapshotrows.h"
#include "discovery/localserverdetector.h"

#include <QSysInfo>

// Process tables for the tests of what reads a listening process's chain.

using ProcessRows = QList<ProcessRow>;
using ProcessIDs = QList<qint32>;

inline ProcessRow proc(qint32 pid, qint32 parentPid, const QString& executable, const QString& commandLine,
                       bool stopped = false)
{
    return ProcessRow{pid, parentPid, stopped, executable, commandLine};
}

inline ProcessIndex indexOf(const ProcessRows& rows)
{
    ProcessIndex index;
    for (const ProcessRow& row : rows)
        index.insert(row.pid, row);
    return index;
}

// The first row is the process; its ancestors come from the whole table, as far as the launch is looked for.
inline QList<ProcessRow> ancestorsOf(const ProcessRows& table)
{
    const ProcessIndex index = indexOf(table);
    QList<ProcessRow> ancestors = LocalServerDetector::ancestors(table.first(), index);
    return ancestors + LocalServerDetector::outerAncestors(ancestors, index);
}

inline bool onLinux()
{
    return QSysInfo::kernelType() == QStringLiteral("linux");
}

inline const ProcessRow nodeServer =
    proc(300, 200, QStringLiteral("/usr/local/bin/node"), QStringLiteral("node server.js"));
inline const ProcessRow shell = proc(200, 100, QStringLiteral("/bin/zsh"), QStringLiteral("-zsh"));
