#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The application's settings as the window shows and changes them: launch at login (the switch, the service's
// last status and one line of feedback), the grouping of agent-browser sessions, the settings page's links, and the
// texts that name the desktop's own tools. The application's settings implement it; tests and scenes hand the
// views a fake.
class SettingsEditing : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application provides its settings")
    Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled NOTIFY launchAtLoginEnabledChanged)
    Q_PROPERTY(LaunchAtLoginStatus launchAtLoginStatus READ launchAtLoginStatus NOTIFY launchAtLoginStatusChanged)
    // Empty when there is nothing to say.
    Q_PROPERTY(QString launchAtLoginMessage READ launchAtLoginMessage NOTIFY launchAtLoginMessageChanged)
    Q_PROPERTY(bool groupAgentBrowserSessions READ groupAgentBrowserSessions NOTIFY groupAgentBrowserSessionsChanged)
    // The platform's own wording, the same for every implementation.
    Q_PROPERTY(QString approvalMessageText READ approvalMessageText CONSTANT)
    Q_PROPERTY(QString openLoginItemsText READ openLoginItemsText CONSTANT)
    Q_PROPERTY(QString revealInFileManagerText READ revealInFileManagerText CONSTANT)

public:
    enum class LaunchAtLoginStatus
    {
        Enabled,
        RequiresApproval,
        NotFound,
        NotRegistered,
        Unknown
    };
    Q_ENUM(LaunchAtLoginStatus)

    using QObject::QObject;

    virtual bool launchAtLoginEnabled() const = 0;
    virtual LaunchAtLoginStatus launchAtLoginStatus() const = 0;
    virtual QString launchAtLoginMessage() const = 0;
    virtual bool groupAgentBrowserSessions() const = 0;

    QString approvalMessageText() const;
    QString openLoginItemsText() const;
    QString revealInFileManagerText() const;

    // The launch-at-login switch was flipped to `enabled`.
    Q_INVOKABLE virtual void setLaunchAtLoginEnabled(bool enabled) = 0;
    // The settings page was shown: read the service's status again.
    Q_INVOKABLE virtual void refreshLaunchAtLoginStatus() = 0;
    // Shows the licences notice in the file manager, or says that it is missing.
    Q_INVOKABLE virtual void revealLicensesFile() = 0;
    // The desktop's settings of programs started at login.
    Q_INVOKABLE virtual void openLoginItemSettings() = 0;
    // One of the product web site's legal pages ("/privacy", "/terms", "/eula", "/imprint") in the browser.
    Q_INVOKABLE virtual void openLegalPage(const QString& path) = 0;
    // The grouping switch was flipped to `group`.
    Q_INVOKABLE virtual void updateGroupAgentBrowserSessions(bool group) = 0;

Q_SIGNALS:
    void launchAtLoginEnabledChanged();
    void launchAtLoginStatusChanged();
    void launchAtLoginMessageChanged();
    void groupAgentBrowserSessionsChanged();
};
