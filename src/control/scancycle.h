#pragma once

#include "control/refreshstate.h"
#include "discovery/localserver.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <set>

class AnalyticsCapturing;
class Clock;
class OneShotSignal;
class ServerDetecting;
class Sleeper;
struct OperationFailure;

using FailureReportDates = QHash<QString, QDateTime>;

// The store's scans and what they found: the listed servers, the header's refresh state, polling, and the report
// throttle of failed scans. Scans are numbered as they start; the outcome of one older than the one in place is
// dropped. Once a scan's servers are in place it emits scanApplied, so that the rest of the store follows them.
// Lives on the GUI thread. Every property notifies only when its value really changes.
class ScanCycle final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollingInterval{60000};
    static constexpr qint64 refreshFailureReportInterval = 1800; // seconds

    // `analytics` and `clock` outlive the cycle.
    ScanCycle(std::shared_ptr<ServerDetecting> detector, AnalyticsCapturing& analytics, const Clock& clock,
              std::shared_ptr<Sleeper> sleeper, QObject* parent = nullptr);
    // A refresh still waiting for a scan resumes and returns.
    ~ScanCycle() override;

    ScanCycle(const ScanCycle&) = delete;
    ScanCycle& operator=(const ScanCycle&) = delete;

    // The last successful scan's servers, in the scan's order.
    const QList<LocalServer>& servers() const { return m_servers; }
    const RefreshState& refreshState() const { return m_refreshState; }
    // Listed servers that are not agent-browser sessions.
    int runningServerCount() const { return m_runningServerCount; }
    const FailureReportDates& refreshFailureTelemetrySentAt() const { return m_refreshFailureTelemetrySentAt; }
    bool isPolling() const { return m_polling; }

    // Scans once and applies the result. Called while another refresh is scanning, it starts no scan of its
    // own: it returns once the scans running at the call have ended, with their result in place. Never fails.
    QCoro::Task<> refresh();
    // A refresh whose scan starts now, even while others run, so that it sees what an action just did.
    QCoro::Task<> scanNow();
    // Lets the machine settle for `delay` (a failed wait is ignored), then scans anew; false when the cycle went
    // meanwhile.
    QCoro::Task<bool> refreshAfter(std::chrono::milliseconds delay);
    // Refreshes at once and then every polling interval after the end of the previous refresh, until
    // stopped. Holds the cycle weakly. Starting twice starts one loop.
    void startPolling();
    // The loop ends at its next step (no refresh starts after this call).
    void stopPolling();

    // An action's failure: the header shows it until the next scan.
    void showFailure(const QString& message);
    // What the listed server's row shows at once, before the next scan tells.
    void showPaused(const QString& serverID, bool paused);

Q_SIGNALS:
    void serversChanged();
    void refreshStateChanged();
    void runningServerCountChanged();
    void refreshFailureTelemetrySentAtChanged();
    void pollingChanged();
    // A successful scan's servers are in place; the refresh state still says refreshing.
    void scanApplied(const QList<LocalServer>& servers);

private:
    // Starts a scan now, even while others run, and applies its outcome unless a newer one is in place.
    QCoro::Task<> scanTask();
    QCoro::Task<> waitForScansThrough(quint64 scan);
    bool hasScanInFlightThrough(quint64 scan) const;
    bool hasScanInFlightAfter(quint64 scan) const;
    void applyScanResult(quint64 scan, const QList<LocalServer>& result);
    void applyScanFailure(quint64 scan, const OperationFailure& failure);
    void finishScan(quint64 scan);
    void reportRefreshFailure(const OperationFailure& failure);
    void setServers(QList<LocalServer> servers);
    void setRefreshState(RefreshState state);

    static QCoro::Task<> pollLoop(QPointer<ScanCycle> cycle, std::shared_ptr<Sleeper> sleeper, quint64 generation);

    const std::shared_ptr<ServerDetecting> m_detector;
    AnalyticsCapturing& m_analytics;
    const Clock& m_clock;
    const std::shared_ptr<Sleeper> m_sleeper;

    QList<LocalServer> m_servers;
    RefreshState m_refreshState;
    int m_runningServerCount = 0;
    FailureReportDates m_refreshFailureTelemetrySentAt;

    quint64 m_startedScans = 0;
    quint64 m_appliedScan = 0;
    std::set<quint64> m_scansInFlight;
    // Fired, and replaced, whenever a scan ends; a refresh that waits for others waits on it.
    std::shared_ptr<OneShotSignal> m_scanEnded;

    bool m_polling = false;
    quint64 m_pollingGeneration = 0;
};
