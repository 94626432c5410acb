/*
 * Holds the launch-at-login switch and the other preferences, and reconciles what the user asked
 * for with what the login item service reports. Changes and refreshes run as coroutines started
 * from queued calls; status reads go to the global thread pool and are awaited back on this
 * object. Two generation counters let a newer change or refresh discard an older one's outcome,
 * m_changePending stops a refresh from overwriting a switch the user has just flipped, and a chain
 * of OneShotSignals serialises the service calls in the order they were asked for. Each setter
 * emits its signal only when the value really changes.
 */
#include "app/porthivesettings.h"

#include "base/asyncwork.h"
#include "base/oneshotsignal.h"
#include "platform/desktop/loginitemservice.h"
#include "platform/desktop/workspace.h"
#include "platform/storage/licensesfile.h"
#include "platform/storage/userdefaults.h"
#include "platform/updates/bundleinfo.h"
#include "telemetry/telemetryclient.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <optional>

using namespace Qt::StringLiterals;

PorthiveSettings::PorthiveSettings(Services services, QObject* parent)
    : SettingsEditing(parent)
    , m_services(std::move(services))
{
    // All three are required; the licences provider and the website host may be left empty.
    Q_ASSERT(m_services.defaults && m_services.loginItems && m_services.workspace);
    // No stored value means grouping is on.
    m_groupAgentBrowserSessions = m_services.defaults->boolValue(groupAgentBrowserSessionsKey).value_or(true);
    // Consent is read once here; analyticsConsent() returns this copy from then on.
    m_analyticsConsent = AnalyticsConsentPreferences(*m_services.defaults).load();
}

PorthiveSettings::~PorthiveSettings() = default;

std::unique_ptr<PorthiveSettings> PorthiveSettings::makeStandard(Workspace& workspace)
{
    Services services;
    services.defaults = std::make_shared<SettingsUserDefaults>();
    services.loginItems = std::make_shared<XdgAutostartLoginItem>(XdgAutostartLoginItem::standardOptions(), workspace);
    services.workspace = &workspace;
    // Looked up each time it is asked for, relative to the executable's directory; an empty result
    // shows the missing-licences message.
    services.licensesFile = [] {
        return locateLicensesFile(QCoreApplication::applicationDirPath());
    };
    // A missing bundle value leaves the host empty, and legalPageURL then returns an empty URL for
    // every page.
    services.websiteHost = BundleInfo::main().value(u"PorthiveWebsiteHost"_s).value_or(QString());
    return std::make_unique<PorthiveSettings>(std::move(services));
}

PorthiveSettings::LaunchAtLoginStatus PorthiveSettings::statusFromService(int serviceStatus)
{
    // Any service value other than these four maps to Unknown.
    switch (serviceStatus) {
    case LoginItemServiceStatus::notRegistered:
        return LaunchAtLoginStatus::NotRegistered;
    case LoginItemServiceStatus::enabled:
        return LaunchAtLoginStatus::Enabled;
    case LoginItemServiceStatus::requiresApproval:
        return LaunchAtLoginStatus::RequiresApproval;
    case LoginItemServiceStatus::notFound:
        return LaunchAtLoginStatus::NotFound;
    default:
        return LaunchAtLoginStatus::Unknown;
    }
}

QString PorthiveSettings::reportValue(LaunchAtLoginStatus status)
{
    switch (status) {
    case LaunchAtLoginStatus::Enabled:
        return u"enabled"_s;
    case LaunchAtLoginStatus::RequiresApproval:
        return u"requires_approval"_s;
    case LaunchAtLoginStatus::NotFound:
        return u"not_found"_s;
    case LaunchAtLoginStatus::NotRegistered:
        return u"not_registered"_s;
    case LaunchAtLoginStatus::Unknown:
        return u"unknown"_s;
    }
    Q_UNREACHABLE();
    return {};
}

PorthiveSettings::LaunchAtLoginStatus PorthiveSettings::currentLaunchAtLoginStatus(const LoginItemService& loginItems)
{
    return statusFromService(loginItems.status());
}

QCoro::Task<PorthiveSettings::LaunchAtLoginStatus>
PorthiveSettings::queryLaunchAtLoginStatus(std::shared_ptr<LoginItemService> loginItems)
{
    // The lambda copies the shared pointer, so the service stays alive on the worker thread even
    // if the caller drops its own.
    auto read = AsyncWork::runOn(QThreadPool::globalInstance(),
                                 [loginItems] { return currentLaunchAtLoginStatus(*loginItems); });
    co_return co_await read;
}

QCoro::Task<> PorthiveSettings::enableLaunchAtLoginByDefaultIfNeeded(std::shared_ptr<UserDefaults> defaults,
                                                                     std::shared_ptr<LoginItemService> loginItems)
{
    // Only a stored true skips; a missing or false value goes on to ask the service.
    if (defaults->boolValue(launchAtLoginPreferenceSetKey) == true)
        co_return;
    auto query = queryLaunchAtLoginStatus(loginItems);
    const LaunchAtLoginStatus status = co_await query;
    // Enabled or waiting for approval counts as already done: the key is set without registering
    // again.
    if (status == LaunchAtLoginStatus::Enabled || status == LaunchAtLoginStatus::RequiresApproval) {
        defaults->setValue(launchAtLoginPreferenceSetKey, true);
        co_return;
    }
    // The key is set only after registerItem returns; only std::exception failures are caught
    // here.
    try {
        loginItems->registerItem();
    } catch (const std::exception& error) {
        // The key stays unset, so the next start tries again.
        sharedTelemetryClient().captureError(error, TelemetryOperation::LaunchAtLoginDefaultEnable,
                                             telemetryContext({{u"target_state"_s, u"enabled"_s}}));
        co_return;
    }
    defaults->setValue(launchAtLoginPreferenceSetKey, true);
}

void PorthiveSettings::setLaunchAtLoginEnabled(bool enabled)
{
    // Compared with the switch as shown, so asking for what it already shows does nothing, not
    // even marking the preference as set.
    if (enabled == m_launchAtLoginEnabled)
        return;
    // A decision of the user's ends the first-run default for good, whatever comes of it.
    m_services.defaults->setValue(launchAtLoginPreferenceSetKey, true);
    setLaunchAtLoginEnabledShown(enabled);
    setLaunchAtLoginMessage(QString());

    // Each call gets its own number; only the task whose number still equals m_updateGeneration
    // when its status read ends applies its result. Example: on then off quickly gives 1 and 2,
    // and task 1 ends seeing 2 and drops its outcome.
    const quint64 generation = ++m_updateGeneration;
    m_changePending = true;
    // Queued, so a settings object gone before the change starts is never touched.
    QMetaObject::invokeMethod(
        this, [this, enabled, generation] { applyLaunchAtLoginChange(enabled, generation); }, Qt::QueuedConnection);
}

QCoro::Task<> PorthiveSettings::applyLaunchAtLoginChange(bool enabled, quint64 generation)
{
    // Tells whether the settings were destroyed across any co_await; members are touched only
    // after checking it.
    QPointer<PorthiveSettings> self(this);
    // A copy, so the service stays alive while its calls are under way even if the settings go.
    const std::shared_ptr<LoginItemService> loginItems = m_services.loginItems;

    // The service is changed in the order the switch was flipped: a removal ends on a worker thread, and one
    // that ended after a newer registration would take the entry away again.
    const std::shared_ptr<OneShotSignal> previous = std::exchange(m_lastServiceCall, std::make_shared<OneShotSignal>());
    const std::shared_ptr<OneShotSignal> called = m_lastServiceCall;
    if (previous) {
        auto turn = untilFired(previous.get());
        co_await turn;
        if (!self) {
            // Fired even when giving up, so a change waiting behind this one still resumes.
            called->fire();
            co_return;
        }
    }

    std::optional<LoginItemError> failure;
    // registerItem reports failure by throwing LoginItemError, while unregisterItem is awaited and
    // yields the error, if any.
    if (enabled) {
        try {
            loginItems->registerItem();
        } catch (const LoginItemError& error) {
            failure = error;
        }
    } else {
        auto removal = loginItems->unregisterItem();
        failure = co_await removal;
    }
    // Fired right after the service call and before the status read, so the next change's call
    // need not wait for this read.
    called->fire();
    if (!self)
        co_return;

    auto query = queryLaunchAtLoginStatus(loginItems);
    const LaunchAtLoginStatus status = co_await query;
    // A newer change replaced this one: its outcome, failure included, is dropped.
    if (!self || generation != m_updateGeneration)
        co_return;
    // Only the newest change clears it, after its own read; from then on refreshes may store
    // again.
    m_changePending = false;

    if (failure) {
        sharedTelemetryClient().captureError(
            *failure, TelemetryOperation::LaunchAtLoginUpdate,
            telemetryContext({{u"target_state"_s, enabled ? u"enabled"_s : u"disabled"_s},
                              {u"actual_status"_s, reportValue(status)}}));
        // Even after a failure the switch is reset to what the service reports.
        storeStatus(status);
        setLaunchAtLoginMessage(launchAtLoginFailedMessage);
        co_return;
    }
    storeStatus(status);
    // Approval is only asked for after turning on; the message was already cleared when the switch
    // was flipped.
    if (status == LaunchAtLoginStatus::RequiresApproval && enabled)
        setLaunchAtLoginMessage(approvalMessageText());
}

void PorthiveSettings::refreshLaunchAtLoginStatus()
{
    // A newer refresh makes an older one drop its result, in the same way as for changes.
    const quint64 generation = ++m_refreshGeneration;
    QMetaObject::invokeMethod(
        this, [this, generation] { runStatusRefresh(generation); }, Qt::QueuedConnection);
}

QCoro::Task<> PorthiveSettings::runStatusRefresh(quint64 generation)
{
    QPointer<PorthiveSettings> self(this);
    // Taken before the read, so a change that starts and ends during the read is still noticed.
    const quint64 changesBefore = m_updateGeneration;
    auto query = queryLaunchAtLoginStatus(m_services.loginItems);
    const LaunchAtLoginStatus status = co_await query;
    if (!self || generation != m_refreshGeneration)
        co_return;
    // Until a change has read the service after its own call, the switch shows what the user chose; a status
    // read before that call is older than the change and must not show instead.
    if (m_changePending || changesBefore != m_updateGeneration)
        co_return;
    storeStatus(status);
}

void PorthiveSettings::storeStatus(LaunchAtLoginStatus status)
{
    if (status != m_launchAtLoginStatus) {
        m_launchAtLoginStatus = status;
        Q_EMIT launchAtLoginStatusChanged();
    }
    // Runs even when the status is unchanged, so the switch snaps back to the service. Example:
    // the user turns it on, the service still says NotRegistered, and the switch shows off again.
    setLaunchAtLoginEnabledShown(status == LaunchAtLoginStatus::Enabled);
}

void PorthiveSettings::setLaunchAtLoginEnabledShown(bool enabled)
{
    if (enabled == m_launchAtLoginEnabled)
        return;
    m_launchAtLoginEnabled = enabled;
    Q_EMIT launchAtLoginEnabledChanged();
}

void PorthiveSettings::setLaunchAtLoginMessage(const QString& message)
{
    if (message == m_launchAtLoginMessage)
        return;
    m_launchAtLoginMessage = message;
    Q_EMIT launchAtLoginMessageChanged();
}

void PorthiveSettings::setGroupAgentBrowserSessions(bool group)
{
    if (group == m_groupAgentBrowserSessions)
        return;
    m_groupAgentBrowserSessions = group;
    Q_EMIT groupAgentBrowserSessionsChanged();
}

void PorthiveSettings::updateGroupAgentBrowserSessions(bool group)
{
    if (group == m_groupAgentBrowserSessions)
        return;
    setGroupAgentBrowserSessions(group);
    m_services.defaults->setValue(groupAgentBrowserSessionsKey, group);
}

void PorthiveSettings::revealLicensesFile()
{
    // A missing provider counts as an empty path.
    const QString path = m_services.licensesFile ? m_services.licensesFile() : QString();
    if (path.isEmpty()) {
        // The missing-licences text goes through the launch-at-login message, the only feedback
        // line this object has.
        setLaunchAtLoginMessage(licensesMissingMessage);
        return;
    }
    m_services.workspace->revealPath(path);
}

void PorthiveSettings::openLoginItemSettings()
{
    m_services.loginItems->openSystemSettings();
}

QUrl PorthiveSettings::legalPageURL(const QString& host, const QString& path)
{
    // Only these four paths are allowed; any other returns an empty URL before the host is looked
    // at.
    static const QStringList pages = {u"/privacy"_s, u"/terms"_s, u"/eula"_s, u"/imprint"_s};
    if (!pages.contains(path))
        return {};
    QUrl url;
    url.setScheme(u"https"_s);
    // In strict mode a host with characters that are not allowed leaves the URL invalid, and the
    // check below returns empty for that or for an empty host.
    url.setHost(host, QUrl::StrictMode);
    url.setPath(path);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

void PorthiveSettings::openLegalPage(const QString& path)
{
    const QUrl url = legalPageURL(m_services.websiteHost, path);
    // An unknown path or an unusable host gives an empty URL, and nothing is opened.
    if (!url.isEmpty())
        m_services.workspace->openURL(url);
}
