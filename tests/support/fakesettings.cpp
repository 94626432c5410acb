#include "support/fakesettings.h"

using namespace Qt::StringLiterals;

namespace {

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Sets `member` and tells the views, unless it holds `value` already.
template<typename Value>
void show(FakeSettings& settings, Value& member, const Value& value, void (SettingsEditing::*changed)())
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(settings.*changed)();
}

} // namespace

void FakeSettings::showLaunchAtLoginEnabled(bool enabled)
{
    show(*this, m_launchAtLoginEnabled, enabled, &SettingsEditing::launchAtLoginEnabledChanged);
}

void FakeSettings::showLaunchAtLoginStatus(LaunchAtLoginStatus status)
{
    show(*this, m_launchAtLoginStatus, status, &SettingsEditing::launchAtLoginStatusChanged);
}

void FakeSettings::showLaunchAtLoginMessage(const QString& message)
{
    show(*this, m_launchAtLoginMessage, message, &SettingsEditing::launchAtLoginMessageChanged);
}

void FakeSettings::showGroupAgentBrowserSessions(bool group)
{
    show(*this, m_groupAgentBrowserSessions, group, &SettingsEditing::groupAgentBrowserSessionsChanged);
}

void FakeSettings::setLaunchAtLoginEnabled(bool enabled)
{
    record(u"setLaunchAtLoginEnabled "_s + flag(enabled));
}

void FakeSettings::refreshLaunchAtLoginStatus()
{
    record(u"refreshLaunchAtLoginStatus"_s);
}

void FakeSettings::revealLicensesFile()
{
    record(u"revealLicensesFile"_s);
}

void FakeSettings::openLoginItemSettings()
{
    record(u"openLoginItemSettings"_s);
}

void FakeSettings::openLegalPage(const QString& path)
{
    record(u"openLegalPage "_s + path);
}

void FakeSettings::updateGroupAgentBrowserSessions(bool group)
{
    record(u"updateGroupAgentBrowserSessions "_s + flag(group));
}

void FakeSettings::record(const QString& call)
{
    m_calls.append(call);
    Q_EMIT callsChanged();
}
