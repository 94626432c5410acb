#include "control/serverstore.h"

#include "control/sleeper.h"
#include "platform/system/clock.h"
#include "telemetry/analyticsclient.h"

namespace {

AnalyticsCapturing& checkedAnalytics(const ServerStore::Services& services)
{
    Q_ASSERT(services.detector && services.actions && services.logService && services.defaults && services.workspace &&
             services.analytics);
    return *services.analytics;
}

QMap<RuntimeKind, qint64> runtimeCounts(const QList<LocalServer>& servers)
{
    QMap<RuntimeKind, qint64> counts;
    for (const LocalServer& server : servers)
        ++counts[server.runtimeKind];
    return counts;
}

} // namespace

ServerStore::ServerStore(Services services, QObject* parent)
    : QObject(parent)
    , m_analytics(checkedAnalytics(services))
    , m_scans(std::move(services.detector), *services.analytics,
              services.clock ? *services.clock : SystemClock::shared(),
              services.sleeper ? std::move(services.sleeper) : std::make_shared<PreciseSleeper>())
    , m_projects(std::move(services.defaults))
    , m_logs(std::move(services.logService))
    , m_recovery(m_logs, m_marks)
    , m_serverActions(m_scans, m_marks, m_logs, services.actions, std::move(services.workspace), *services.analytics)
    , m_projectActions(m_scans, m_marks, m_logs, m_projects, services.actions, *services.analytics)
{
    connect(&m_scans, &ScanCycle::scanApplied, this, &ServerStore::followScan);

    connect(&m_scans, &ScanCycle::serversChanged, this, &ServerStore::serversChanged);
    connect(&m_scans, &ScanCycle::refreshStateChanged, this, &ServerStore::refreshStateChanged);
    connect(&m_scans, &ScanCycle::runningServerCountChanged, this, &ServerStore::runningServerCountChanged);
    connect(&m_scans, &ScanCycle::refreshFailureTelemetrySentAtChanged, this,
            &ServerStore::refreshFailureTelemetrySentAtChanged);
    connect(&m_scans, &ScanCycle::pollingChanged, this, &ServerStore::pollingChanged);
    connect(&m_projects, &RememberedProjects::projectsChanged, this, &ServerStore::rememberedProjectsChanged);
    connect(&m_projects, &RememberedProjects::savedChanged, this, &ServerStore::savedProjectsChanged);
    connect(&m_marks, &ActionMarks::serverActionsChanged, this, &ServerStore::pendingServerActionsChanged);
    connect(&m_marks, &ActionMarks::projectActionsChanged, this, &ServerStore::pendingProjectActionsChanged);
    connect(&m_marks, &ActionMarks::projectErrorsChanged, this, &ServerStore::projectErrorsChanged);
    connect(&m_marks, &ActionMarks::activeProjectPathsChanged, this, &ServerStore::activeProjectActionPathsChanged);
    connect(&m_marks, &ActionMarks::activeRestartsChanged, this, &ServerStore::activeRestartServerIDsChanged);
    connect(&m_logs, &LogSessions::sessionsChanged, this, &ServerStore::logSessionsByProjectPathChanged);
    connect(&m_logs, &LogSessions::previewsChanged, this, &ServerStore::logPreviewsByProjectPathChanged);
}

ServerStore::~ServerStore() = default;

void ServerStore::followScan(const QList<LocalServer>& servers)
{
    m_projects.remember(servers);
    m_marks.prune(servers);
    m_recovery.lookUp(servers);
    m_analytics.capture(
        AnalyticsEvent::serverRefreshCompleted(servers.size(), m_projects.saved().size(), runtimeCounts(servers)));
}
