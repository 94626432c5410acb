#include "support/quicktestsetup.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

// The window's chrome under test, with a store over fakes (ChromeRig) and fake settings and update check, all made
// from QML (PorthiveRigs).
Q_IMPORT_QML_PLUGIN(PorthiveRigsPlugin)

QUICK_TEST_MAIN_WITH_SETUP(chrome, PorthiveQuickTestSetup)
