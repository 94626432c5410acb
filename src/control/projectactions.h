#pragma once

#include "discovery/rememberedproject.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

class ActionMarks;
class AnalyticsCapturing;
class LogSessions;
class ProcessActionServicing;
class RememberedProjects;
class ScanCycle;

// The actions on a remembered project: start, reveal, forget. A failure or refusal goes to the folder's error text
// and the start marks and guards to the action marks; a start's log session to the log sessions; a forget takes the
// folder out of the remembered projects.
class ProjectActions final : public QObject
{
    Q_OBJECT

public:
    // How long the machine gets to settle after a start before the list is scanned again, and once more after that.
    static constexpr std::chrono::milliseconds startSettleDelay{750};
    static constexpr std::chrono::milliseconds startFollowUpDelay{3000};

    // The parts and `analytics` outlive the actions.
    ProjectActions(ScanCycle& scans, ActionMarks& marks, LogSessions& logs, RememberedProjects& projects,
                   std::shared_ptr<ProcessActionServicing> actions, AnalyticsCapturing& analytics,
                   QObject* parent = nullptr);

    // Scans first and launches nothing when the project already runs.
    QCoro::Task<> start(const RememberedProject& project);
    void reveal(const RememberedProject& project);
    // Refused while a start or restart of the folder runs; deletes the folder's log of this run.
    void forget(const RememberedProject& project, bool recordAnalytics);

private:
    QCoro::Task<> startTask(RememberedProject project);
    // True when the project was launched.
    QCoro::Task<bool> performStart(RememberedProject project);

    ScanCycle& m_scans;
    ActionMarks& m_marks;
    LogSessions& m_logs;
    RememberedProjects& m_projects;
    const std::shared_ptr<ProcessActionServicing> m_actions;
    AnalyticsCapturing& m_analytics;
};
