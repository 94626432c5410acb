#pragma once

#include "control/launchoutcome.h"
#include "discovery/localserver.h"
#include "discovery/rememberedproject.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// What the store needs of the component that touches other processes. A signal that fails throws: ActionError
// with its fixed texts, or SystemError for a signal that could not be sent. A restart or a start throws nothing: its
// outcome says how far it got and why it went no further.
class ProcessActionServicing
{
public:
    virtual ~ProcessActionServicing() = default;

    // The ids a signal for the server goes to.
    virtual QList<qint32> targetProcessIDs(const LocalServer& server) const = 0;
    // False when the server has no project folder or nothing could be asked to show it.
    virtual bool revealProject(const LocalServer& server) = 0;
    virtual bool revealPath(const QString& path) = 0;
    // Sends `signal` to every target id; a process that is already gone counts as signalled.
    virtual void sendSignal(int signal, const LocalServer& server) = 0;
    virtual void forceTerminate(const LocalServer& server) = 0;
    virtual void pause(const LocalServer& server) = 0;
    virtual void resume(const LocalServer& server) = 0;
    // Stops the server's processes and starts its command again.
    virtual QCoro::Task<LaunchOutcome> restart(LocalServer server) = 0;
    // Starts a remembered project's command.
    virtual QCoro::Task<LaunchOutcome> startProject(RememberedProject project) = 0;
};
