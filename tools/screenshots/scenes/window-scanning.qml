import QtQuick
import Porthive
import PorthiveRigs

// The window while the first scan runs.
Item {
    width: 400
    height: view.implicitHeight

    ChromeRig {
        id: rig
        Component.onCompleted: startScan()
    }
    FakeSettings {
        id: settings
    }
    FakeUpdateController {
        id: updater
    }
    MenuBarStatusView {
        id: view
        store: rig.store
        settings: settings
        updateController: updater
        context: rig.context
    }
}
