#pragma once

#include "settingsediting.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The settings as a scene or a test sets them. Records the calls the views make and changes nothing, like settings
// whose service has not answered yet, so the views keep showing what was set here.
class FakeSettings : public SettingsEditing
{
    Q_OBJECT
    QML_ELEMENT
    // What the views show, writable here.
    Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled WRITE showLaunchAtLoginEnabled NOTIFY
                   launchAtLoginEnabledChanged)
    Q_PROPERTY(LaunchAtLoginStatus launchAtLoginStatus READ launchAtLoginStatus WRITE showLaunchAtLoginStatus NOTIFY
                   launchAtLoginStatusChanged)
    Q_PROPERTY(QString launchAtLoginMessage READ launchAtLoginMessage WRITE showLaunchAtLoginMessage NOTIFY
                   launchAtLoginMessageChanged)
    Q_PROPERTY(bool groupAgentBrowserSessions READ groupAgentBrowserSessions WRITE showGroupAgentBrowserSessions NOTIFY
                   groupAgentBrowserSessionsChanged)
    // The calls in order, each with its argument: "setLaunchAtLoginEnabled true", "openLegalPage /terms", ...
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    using SettingsEditing::SettingsEditing;

    bool launchAtLoginEnabled() const override { return m_launchAtLoginEnabled; }
    LaunchAtLoginStatus launchAtLoginStatus() const override { return m_launchAtLoginStatus; }
    QString launchAtLoginMessage() const override { return m_launchAtLoginMessage; }
    bool groupAgentBrowserSessions() const override { return m_groupAgentBrowserSessions; }
    QStringList calls() const { return m_calls; }

    void showLaunchAtLoginEnabled(bool enabled);
    void showLaunchAtLoginStatus(LaunchAtLoginStatus status);
    void showLaunchAtLoginMessage(const QString& message);
    void showGroupAgentBrowserSessions(bool group);

    void setLaunchAtLoginEnabled(bool enabled) override;
    void refreshLaunchAtLoginStatus() override;
    void revealLicensesFile() override;
    void openLoginItemSettings() override;
    void openLegalPage(const QString& path) override;
    void updateGroupAgentBrowserSessions(bool group) override;

Q_SIGNALS:
    void callsChanged();

private:
    void record(const QString& call);

    bool m_launchAtLoginEnabled = false;
    LaunchAtLoginStatus m_launchAtLoginStatus = LaunchAtLoginStatus::NotRegistered;
    QString m_launchAtLoginMessage;
    bool m_groupAgentBrowserSessions = true;
    QStringList m_calls;
};
