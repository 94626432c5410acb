/*
 * Carries out a remembered project's start, reveal and forget by working through the scan cycle,
 * the action marks, the log sessions, the remembered list and the process action service. A start
 * runs as one coroutine: it claims the folder in the marks, scans to check the project is not
 * already up, launches through the service, records any log session, then clears the marks and
 * sets an error on failure. Only a launch that succeeded leads to the two delayed rescans. Forget
 * uses the same marks as start and is refused while a start holds the folder.
 */
#include "control/projectactions.h"

#include "control/actionerror.h"
#include "control/actionmarks.h"
#include "control/logsessions.h"
#include "control/processactionservicing.h"
#include "control/rememberedprojects.h"
#include "control/scancycle.h"
#include "telemetry/analyticsclient.h"
#include "telemetry/telemetryclient.h"
#include "telemetry/telemetryredaction.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

ProjectActions::ProjectActions(ScanCycle& scans, ActionMarks& marks, LogSessions& logs, RememberedProjects& projects,
                               std::shared_ptr<ProcessActionServicing> actions, AnalyticsCapturing& analytics,
                               QObject* parent)
    : QObject(parent)
    , m_scans(scans)
    , m_marks(marks)
    , m_logs(logs)
    , m_projects(projects)
    , m_actions(std::move(actions))
    , m_analytics(analytics)
{}

QCoro::Task<> ProjectActions::start(const RememberedProject& project)
{
    return startTask(project);
}

// Every await is followed by a QPointer check because the object may be destroyed while suspended.
// The rescans run one after the other, 750 ms and then 3000 ms, and stop as soon as one refresh
// yields false or the object is gone.
QCoro::Task<> ProjectActions::startTask(RememberedProject project)
{
    QPointer<ProjectActions> self(this);
    auto perform = performStart(std::move(project));
    const bool launched = co_await perform;
    if (!self || !launched)
        co_return;
    for (const std::chrono::milliseconds delay : {startSettleDelay, startFollowUpDelay}) {
        auto refresh = m_scans.refreshAfter(delay);
        if (!co_await refresh || !self)
            co_return;
    }
}

QCoro::Task<bool> ProjectActions::performStart(RememberedProject project)
{
    QPointer<ProjectActions> self(this);
    const QString path = project.projectPath;
    // A folder already marked by a start or restart is left alone, so two starts of one path never
    // overlap; nothing is marked or reported in that case.
    if (m_marks.projectActions().contains(path) || m_marks.activeProjectPaths().contains(path))
        co_return false;
    // Claimed before the first await, so a second start or a forget arriving during the scan sees
    // the folder as busy.
    m_marks.setActiveProjectPath(path, true);
    m_analytics.capture(AnalyticsEvent::projectActionRequested(ProjectAnalyticsAction::Start, project.runtimeKind));
    m_marks.setProjectMark(path, ProjectActionFeedback::Starting);
    m_marks.setProjectError(path, std::nullopt);

    // It may have come up by itself since the last scan; only a scan begun now can tell.
    auto refresh = m_scans.scanNow();
    co_await refresh;
    if (!self)
        co_return false;
    const QList<LocalServer>& servers = m_scans.servers();
    const bool running = std::any_of(servers.cbegin(), servers.cend(),
                                     [&path](const LocalServer& server) { return server.projectPath == path; });
    // Already running: the marks are cleared with no error, and false keeps startTask from
    // scheduling the rescans.
    if (running) {
        m_marks.setProjectMark(path, std::nullopt);
        m_marks.setActiveProjectPath(path, false);
        co_return false;
    }

    // Kept here so the launch may finish even when the store goes first.
    const std::shared_ptr<ProcessActionServicing> actions = m_actions;
    auto launch = actions->startProject(project);
    const LaunchOutcome outcome = co_await launch;
    // Once the object is gone, the marks are not touched again and no log is recorded.
    if (!self)
        co_return false;
    // Also the log of a launch that failed once started, so its output can be shown.
    if (outcome.session) {
        auto record = m_logs.record(*outcome.session);
        co_await record;
        if (!self)
            co_return false;
    }
    // The busy mark goes first, then any error, and the active flag is released last, so forget
    // stays refused until the outcome is fully recorded.
    m_marks.setProjectMark(path, std::nullopt);
    if (!outcome.succeeded()) {
        m_marks.setProjectError(path, outcome.error().description());
        reportProcessActionFailure(outcome.error(), TelemetryOperation::ProjectStart);
    }
    m_marks.setActiveProjectPath(path, false);
    co_return outcome.succeeded();
}

void ProjectActions::reveal(const RememberedProject& project)
{
    m_analytics.capture(
        AnalyticsEvent::projectActionRequested(ProjectAnalyticsAction::RevealProject, project.runtimeKind));
    // On failure, telemetry gets only a redacted fixed message and the runtime kind, not the path,
    // and the row gets the missing-path error text.
    if (m_actions->revealPath(project.projectPath))
        return;
    // Nothing could be asked to show the folder: a failure the row shows, not a silent success.
    sharedTelemetryClient().captureMessage(
        redactTelemetryText(u"Remembered project path could not be revealed"_s), TelemetryOperation::ProjectReveal,
        telemetryContext({{u"runtime_kind"_s, RuntimeKinds::rawValue(project.runtimeKind)}}));
    m_marks.setProjectError(project.projectPath, ActionError::missingProjectPath().description());
}

void ProjectActions::forget(const RememberedProject& project, bool recordAnalytics)
{
    const QString path = project.projectPath;
    // Same busy check as performStart; the refusal is shown as the folder's error, and nothing is
    // removed or captured.
    if (m_marks.projectActions().contains(path) || m_marks.activeProjectPaths().contains(path)) {
        m_marks.setProjectError(path, u"Wait for Start to finish"_s);
        return;
    }
    if (recordAnalytics)
        m_analytics.capture(
            AnalyticsEvent::projectActionRequested(ProjectAnalyticsAction::Remove, project.runtimeKind));
    // The entry goes first, then any mark and error left on the row, then the folder's log.
    m_projects.forget(path);
    m_marks.setProjectMark(path, std::nullopt);
    m_marks.setProjectError(path, std::nullopt);
    m_logs.forget(path);
}
