#include "platform/platformlog.h"

#include "base/logthreshold.h"

// Process and socket listings.
Q_LOGGING_CATEGORY(lcListings, "porthive.listings", logThreshold)
// Starting and watching child processes, the login shell.
Q_LOGGING_CATEGORY(lcLaunching, "porthive.launching", logThreshold)
// Settings and private files.
Q_LOGGING_CATEGORY(lcStorage, "porthive.storage", logThreshold)
// The tray icon and the tray hosts.
Q_LOGGING_CATEGORY(lcTray, "porthive.tray", logThreshold)
