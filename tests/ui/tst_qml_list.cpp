#include "support/qmlloopback.h"
#include "support/quicktestsetup.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>

// The list under test over a store with fake services (ListRig, from PorthiveRigs), and the loopback receiver.
Q_IMPORT_QML_PLUGIN(PorthiveRigsPlugin)

class ListTestSetup : public PorthiveQuickTestSetup
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) override
    {
        PorthiveQuickTestSetup::qmlEngineAvailable(engine);
        // Made here, not with the setup: the setup exists before the application does.
        if (!m_loopback)
            m_loopback = std::make_unique<QmlLoopback>();
        qmlRegisterSingletonInstance("PorthiveTest", 1, 0, "Loopback", m_loopback.get());
    }

private:
    std::unique_ptr<QmlLoopback> m_loopback;
};

QUICK_TEST_MAIN_WITH_SETUP(list, ListTestSetup)

#include "tst_qml_list.moc"
