#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The footer's update check: whether one may start now, and starting it. The application's update controller
// implements it; tests and scenes hand the footer a fake.
class UpdateChecking : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application provides the update check")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    using QObject::QObject;

    virtual bool canCheckForUpdates() const = 0;
    // The footer's button.
    Q_INVOKABLE virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged();
};
