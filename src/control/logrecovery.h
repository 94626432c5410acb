#pragma once

#include "discovery/localserver.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class ActionMarks;
class LogSessions;

// The log sessions of servers that an earlier run of Porthive started and that still run: a listed server whose
// folder has no session is looked up once, while it stays listed, for a log of the log folder that its processes
// write, and a log found is recorded for its folder as a launch of this run records its own. A poll that lists no
// new server costs nothing more; the look-up itself runs on the log service's executor.
class LogRecovery final : public QObject
{
    Q_OBJECT

public:
    // Both outlive the recovery.
    LogRecovery(LogSessions& sessions, const ActionMarks& marks, QObject* parent = nullptr);

    // After each scan the store applies, with its servers.
    void lookUp(const QList<LocalServer>& servers);

private:
    QCoro::Task<> lookUpTask(QList<LocalServer> servers);
    // The folder has a session, or a start or restart of it under way will record one.
    bool needsNoLookUp(const QString& projectPath) const;

    LogSessions& m_sessions;
    const ActionMarks& m_marks;
    // The keys of the listed servers that were looked up.
    QSet<QString> m_lookedUp;
};
