/*
 * Builds the application's core objects from an Environment of factory functions and fixes the
 * order they start in. standardEnvironment fills each factory with the production settings,
 * analytics, store and updater; several capture the workspace by reference, so it must outlive the
 * environment. The constructor bootstraps telemetry first, then makes the settings, the analytics
 * (given the stored consent) and the store, in that order: the analytics needs the consent, and
 * the store needs the analytics. Launch at login and polling wait for the event loop, and the
 * update controller is built only when it is first asked for.
 */
#include "app/porthiveapp.h"

#include "app/porthivesettings.h"
#include "app/productionservices.h"
#include "app/softwareupdatecontroller.h"
#include "control/serverstore.h"
#include "platform/desktop/loginitemservice.h"
#include "platform/storage/userdefaults.h"
#include "platform/updates/bundleinfo.h"
#include "telemetry/analyticsclient.h"
#include "telemetry/sentrytelemetryclient.h"
#include "telemetry/telemetryclient.h"

#include <QCoreApplication>
#include <QTimer>

PorthiveApp::Environment PorthiveApp::standardEnvironment(Workspace& workspace)
{
    Environment environment;
    environment.bootstrapTelemetry = [] {
        SentryTelemetryClient::bootstrap(BundleInfo::main());
    };
    // The defaults and the login item are passed as shared pointers, so the coroutine keeps them
    // alive after this lambda has returned its task.
    environment.enableLaunchAtLoginByDefault = [&workspace]() -> QCoro::Task<> {
        return PorthiveSettings::enableLaunchAtLoginByDefaultIfNeeded(
            std::make_shared<SettingsUserDefaults>(),
            std::make_shared<XdgAutostartLoginItem>(XdgAutostartLoginItem::standardOptions(), workspace));
    };
    environment.makeSettings = [&workspace] {
        return PorthiveSettings::makeStandard(workspace);
    };
    environment.makeAnalytics = [] {
        return makeAnalyticsClient();
    };
    environment.makeStore = [](AnalyticsCapturing& analytics) {
        return std::make_unique<ServerStore>(productionServices(analytics));
    };
    environment.makeSoftwareUpdateController = [&workspace] {
        return std::make_unique<SoftwareUpdateController>(SoftwareUpdateController::standardUpdater(workspace));
    };
    return environment;
}

PorthiveApp::PorthiveApp(Environment environment, const QStringList& arguments, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // Telemetry is bootstrapped before anything else; the smoke test just below already sends
    // through the shared client.
    m_environment.bootstrapTelemetry();
    if (arguments.contains(smokeTestArgument))
        sharedTelemetryClient().sendSmokeTest();

    // Runs once the event loop does; the start-up does not wait for it.
    QTimer::singleShot(0, this, [start = m_environment.enableLaunchAtLoginByDefault] { start(); });

    m_settings = m_environment.makeSettings();
    m_analytics = m_environment.makeAnalytics();
    // Consent is applied before the first capture, so appLaunched is recorded or dropped under the
    // user's stored choice.
    m_analytics->updateConsent(m_settings->analyticsConsent());
    m_analytics->capture(AnalyticsEvent::appLaunched());
    // Made last because its services report to the analytics made just above, which it gets by
    // reference.
    m_store = m_environment.makeStore(*m_analytics);

    ServerStore* store = m_store.get();
    // The store is the timer's context: if it is destroyed before the event loop runs, polling
    // never starts.
    QTimer::singleShot(0, store, [store] { store->startPolling(); });
}

PorthiveApp::~PorthiveApp() = default;

SoftwareUpdateController& PorthiveApp::softwareUpdateController()
{
    // Built on first use; every later call returns the same controller.
    if (!m_softwareUpdateController)
        m_softwareUpdateController = m_environment.makeSoftwareUpdateController();
    return *m_softwareUpdateController;
}
