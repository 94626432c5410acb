/*
 * Builds the production ServerStore services. The detection chain (command runner, snapshot
 * service, probe, detector) lives in one heap object because later members take raw pointers to
 * earlier ones; the detector handed out is an aliasing shared pointer that keeps the whole chain
 * alive. The same log service and workspace instances go to both the process action service and
 * the store, and the clock is the process-wide system clock.
 */
#include "app/productionservices.h"

#include "control/processactionservice.h"
#include "control/serverlogservice.h"
#include "control/sleeper.h"
#include "discovery/commandrunner.h"
#include "discovery/localserverdetector.h"
#include "discovery/loginenvironment.h"
#include "discovery/serverprobeservice.h"
#include "discovery/snapshotservice.h"
#include "platform/desktop/workspace.h"
#include "platform/storage/userdefaults.h"
#include "platform/system/clock.h"
#include "telemetry/telemetryclient.h"

namespace {

// Given to the probe service together with the byte cap below.
constexpr std::chrono::milliseconds probeTimeout{750};
constexpr qint64 probeByteLimit = 65536;
// What the log viewer shows of a log's end.
constexpr qint64 logTailByteLimit = 131072;

// The detector and what it scans with. Members are destroyed in reverse order, so the detector goes first.
struct DetectionGraph
{
    // The snapshot and probe members are built before the detector because they are declared
    // first, so their addresses are valid here; the third argument is left null.
    DetectionGraph(const QString& loginShell, std::chrono::milliseconds loginReadLimit)
        : detector(&snapshots, &probe, nullptr, std::make_shared<LoginShellEnvironment>(loginShell, loginReadLimit))
    {}

    CommandRunner runner;
    // Takes the runner's address, so the runner must stay declared above it.
    SnapshotService snapshots{&runner};
    ServerProbeService probe{probeTimeout, probeByteLimit};
    LocalServerDetector detector;
};

} // namespace

ServerStore::Services productionServices(AnalyticsCapturing& analytics, const QString& loginShell,
                                         std::chrono::milliseconds loginReadLimit)
{
    const auto graph = std::make_shared<DetectionGraph>(loginShell, loginReadLimit);
    // Shares the graph's lifetime: the services stay as long as anybody holds the detector.
    std::shared_ptr<ServerDetecting> detector(graph, &graph->detector);
    auto logs = std::make_shared<ServerLogService>(ServerLogService::defaultRootDirectory(), SystemClock::shared(),
                                                   logTailByteLimit);
    auto workspace = std::make_shared<SystemWorkspace>();
    auto sleeper = std::make_shared<PreciseSleeper>();
    ServerStore::Services services;
    services.detector = std::move(detector);
    LaunchSetup setup;
    setup.shell = loginShell;
    // The action service gets its own copies of the log and workspace pointers, which is why they
    // are moved into the store only afterwards.
    services.actions = std::make_shared<ProcessActionService>(
        logs, workspace, ProcessActionService::defaultStartupObservation, setup, sleeper);
    services.logService = std::move(logs);
    // Problems reading or writing these settings go to reportSettingsProblem.
    services.defaults = std::make_shared<SettingsUserDefaults>(reportSettingsProblem);
    services.workspace = std::move(workspace);
    services.analytics = &analytics;
    // A pointer to the shared clock; the store does not own it.
    services.clock = &SystemClock::shared();
    services.sleeper = std::move(sleeper);
    return services;
}
