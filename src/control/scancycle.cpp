/*
 * Runs server scans on the GUI thread and applies their outcomes. Each scan takes the next number
 * from m_startedScans and stays in m_scansInFlight until finishScan. An outcome older than
 * m_appliedScan is dropped, and the refresh state stays refreshing while a newer scan is in
 * flight. A refresh that finds scans running does not scan; it waits on m_scanEnded, a one-shot
 * signal fired and replaced at each scan's end. Polling runs as a detached loop tied to a
 * generation number, and a failed scan is reported at most once per signature per interval.
 */
#include "control/scancycle.h"

#include "base/oneshotsignal.h"
#include "control/observedstate.h"
#include "control/operationfailure.h"
#include "control/sleeper.h"
#include "discovery/serverdetecting.h"
#include "platform/system/clock.h"
#include "telemetry/analyticsclient.h"
#include "telemetry/telemetryclient.h"
#include "telemetry/telemetryredaction.h"

using namespace Qt::StringLiterals;

ScanCycle::ScanCycle(std::shared_ptr<ServerDetecting> detector, AnalyticsCapturing& analytics, const Clock& clock,
                     std::shared_ptr<Sleeper> sleeper, QObject* parent)
    : QObject(parent)
    , m_detector(std::move(detector))
    , m_analytics(analytics)
    , m_clock(clock)
    , m_sleeper(std::move(sleeper))
    , m_scanEnded(std::make_shared<OneShotSignal>())
{}

ScanCycle::~ScanCycle()
{
    // Wakes any refresh waiting in waitForScansThrough.
    m_scanEnded->fire();
}

QCoro::Task<> ScanCycle::refresh()
{
    if (!m_scansInFlight.empty())
        return waitForScansThrough(m_startedScans);
    return scanTask();
}

QCoro::Task<> ScanCycle::scanNow()
{
    return scanTask();
}

QCoro::Task<> ScanCycle::waitForScansThrough(quint64 scan)
{
    QPointer<ScanCycle> self(this);
    // The set is ordered, so only its smallest number matters: waiting through scan 4 with 3 and 5
    // in flight, 3 ≤ 4 keeps it waiting; once 3 ends, 5 alone does not.
    while (self && self->hasScanInFlightThrough(scan)) {
        // Held here, so it outlives the cycle when that goes meanwhile.
        const std::shared_ptr<OneShotSignal> ended = self->m_scanEnded;
        // Each scan end replaces the signal, so every pass waits on the current one and rechecks
        // after any scan ends.
        auto wait = untilFired(ended.get());
        co_await wait;
    }
}

bool ScanCycle::hasScanInFlightThrough(quint64 scan) const
{
    return !m_scansInFlight.empty() && *m_scansInFlight.begin() <= scan;
}

bool ScanCycle::hasScanInFlightAfter(quint64 scan) const
{
    return !m_scansInFlight.empty() && *m_scansInFlight.rbegin() > scan;
}

QCoro::Task<> ScanCycle::scanTask()
{
    QPointer<ScanCycle> self(this);
    // Not kept alive here: the detector goes with the cycle, also during a scan, so that its worker ends before the
    // application does (a scan's detector stops its own work when it goes).
    ServerDetecting* const detector = m_detector.get();
    const quint64 scan = ++m_startedScans;
    m_scansInFlight.insert(scan);
    // Marked in flight before the detector is awaited, so a refresh called meanwhile waits instead
    // of scanning.
    setRefreshState(RefreshState::refreshing());

    std::optional<QList<LocalServer>> result;
    std::exception_ptr error;
    try {
        auto detect = detector->detectServers();
        result = co_await detect;
    } catch (...) {
        // Kept so that a thrown failure is applied as a failed scan.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    try {
        if (result)
            applyScanResult(scan, *result);
        else
            applyScanFailure(scan, OperationFailure::describe(error));
    } catch (...) {
        // Whatever went wrong while applying, the scan is over and must not hold later refreshes.
    }
    // Reached whenever the cycle still exists, so the scan leaves the in-flight set and waiters
    // resume.
    finishScan(scan);
}

void ScanCycle::applyScanResult(quint64 scan, const QList<LocalServer>& result)
{
    // With scan 5 applied, scan 4 finishing later has 4 < 5, and its outcome is dropped.
    if (scan < m_appliedScan)
        return;
    m_appliedScan = scan;
    setServers(result);
    Q_EMIT scanApplied(result);
    // With scan 6 still running when scan 5 applies, the header keeps showing refreshing.
    setRefreshState(hasScanInFlightAfter(scan) ? RefreshState::refreshing() : RefreshState::idle());
}

void ScanCycle::applyScanFailure(quint64 scan, const OperationFailure& failure)
{
    if (scan < m_appliedScan)
        return;
    m_appliedScan = scan;
    const bool hadServers = !m_servers.isEmpty();
    m_analytics.capture(AnalyticsEvent::serverRefreshFailed(hadServers, refreshFailureCategory(failure.description)));
    // A newer scan still running owns the header; only the analytics and the report follow.
    if (!hasScanInFlightAfter(scan))
        setRefreshState(hadServers ? RefreshState::stale(failure.description)
                                   : RefreshState::failed(failure.description));
    reportRefreshFailure(failure);
}

void ScanCycle::finishScan(quint64 scan)
{
    m_scansInFlight.erase(scan);
    // Covers a last scan whose outcome was dropped as older, which set no state of its own.
    if (m_scansInFlight.empty() && m_refreshState.kind == RefreshState::Kind::Refreshing)
        setRefreshState(RefreshState::idle());
    // The fresh signal is in place before the old one fires, so a waiter that loops again waits on
    // the next scan end.
    std::exchange(m_scanEnded, std::make_shared<OneShotSignal>())->fire();
}

void ScanCycle::reportRefreshFailure(const OperationFailure& failure)
{
    const QString signature = failure.typeName + u':' + redactTelemetryText(failure.description);
    const QDateTime now = m_clock.now();
    const auto last = m_refreshFailureTelemetrySentAt.constFind(signature);
    // Throttled per signature: the same failure 1200 s after it was reported is skipped, 1900 s
    // after it is sent again.
    if (last != m_refreshFailureTelemetrySentAt.cend() && last->secsTo(now) < refreshFailureReportInterval)
        return;
    // A whole new hash goes through ObservedState::assign, so the change notification fires.
    FailureReportDates sentAt = m_refreshFailureTelemetrySentAt;
    sentAt.insert(signature, now);
    ObservedState::assign(this, m_refreshFailureTelemetrySentAt, std::move(sentAt),
                          &ScanCycle::refreshFailureTelemetrySentAtChanged);

    const TelemetryProperties properties{
        {u"had_servers"_s, m_servers.isEmpty() ? u"false"_s : u"true"_s},
        {u"known_server_count"_s, QString::number(m_servers.size())},
    };
    failure.capture(TelemetryOperation::DetectorRefresh, telemetryContext(properties));
}

QCoro::Task<bool> ScanCycle::refreshAfter(std::chrono::milliseconds delay)
{
    QPointer<ScanCycle> self(this);
    const std::shared_ptr<Sleeper> sleeper = m_sleeper;
    try {
        auto sleep = sleeper->sleep(delay);
        co_await sleep;
    } catch (...) {
        // A wait that failed has waited enough; the refresh still follows.
    }
    if (!self)
        co_return false;
    auto refresh = scanNow();
    co_await refresh;
    co_return !self.isNull();
}

void ScanCycle::startPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    Q_EMIT pollingChanged();
    // A later stop or start changes m_pollingGeneration, and a loop whose number no longer matches
    // ends; start, stop, start leaves only the newest loop running.
    auto loop = pollLoop(QPointer<ScanCycle>(this), m_sleeper, ++m_pollingGeneration);
    Q_UNUSED(loop);
}

void ScanCycle::stopPolling()
{
    if (!m_polling)
        return;
    m_polling = false;
    ++m_pollingGeneration;
    Q_EMIT pollingChanged();
}

QCoro::Task<> ScanCycle::pollLoop(QPointer<ScanCycle> cycle, std::shared_ptr<Sleeper> sleeper, quint64 generation)
{
    while (cycle && cycle->m_pollingGeneration == generation) {
        {
            auto refresh = cycle->refresh();
            co_await refresh;
        }
        // Checked before sleeping, so a stop during the refresh ends the loop at once.
        if (!cycle || cycle->m_pollingGeneration != generation)
            co_return;
        try {
            auto pause = sleeper->sleep(pollingInterval);
            co_await pause;
        } catch (...) {
            // A failed wait has waited enough; polling goes on.
        }
    }
}

void ScanCycle::showFailure(const QString& message)
{
    setRefreshState(RefreshState::failed(message));
}

void ScanCycle::showPaused(const QString& serverID, bool paused)
{
    // Only the first row with the id changes; no matching row leaves the list as it is.
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        if (m_servers.at(i).id() != serverID)
            continue;
        QList<LocalServer> servers = m_servers;
        servers[i] = servers.at(i).withPauseState(paused);
        setServers(std::move(servers));
        return;
    }
}

void ScanCycle::setServers(QList<LocalServer> servers)
{
    // The running count is recomputed only when the list really changed.
    if (!ObservedState::assign(this, m_servers, std::move(servers), &ScanCycle::serversChanged))
        return;
    int running = 0;
    for (const LocalServer& server : std::as_const(m_servers)) {
        if (server.runtimeKind != RuntimeKind::AgentBrowser)
            ++running;
    }
    ObservedState::assign(this, m_runningServerCount, running, &ScanCycle::runningServerCountChanged);
}

void ScanCycle::setRefreshState(RefreshState state)
{
    ObservedState::assign(this, m_refreshState, std::move(state), &ScanCycle::refreshStateChanged);
}
