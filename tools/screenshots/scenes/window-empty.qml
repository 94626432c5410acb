import QtQuick
import Porthive
import PorthiveRigs

// The window with nothing to list.
Item {
    width: 400
    height: view.implicitHeight

    ChromeRig {
        id: rig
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
