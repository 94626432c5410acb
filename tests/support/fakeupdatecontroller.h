#pragma once

#include "updatechecking.h"

#include <QtQml/qqmlregistration.h>

// The update check as a scene or a test sets it, counting the checks the footer starts.
class FakeUpdateController : public UpdateChecking
{
    Q_OBJECT
    QML_ELEMENT
    // Writable here.
    Q_PROPERTY(
        bool canCheckForUpdates READ canCheckForUpdates WRITE setCanCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(int checks READ checks NOTIFY checksChanged)

public:
    using UpdateChecking::UpdateChecking;

    bool canCheckForUpdates() const override { return m_canCheckForUpdates; }
    void setCanCheckForUpdates(bool canCheck)
    {
        if (canCheck == m_canCheckForUpdates)
            return;
        m_canCheckForUpdates = canCheck;
        Q_EMIT canCheckForUpdatesChanged();
    }
    int checks() const { return m_checks; }

    void checkForUpdates() override
    {
        ++m_checks;
        Q_EMIT checksChanged();
    }

Q_SIGNALS:
    void checksChanged();

private:
    bool m_canCheckForUpdates = true;
    int m_checks = 0;
};
