#pragma once

#include "control/serverstore.h"

#include <QString>

#include <chrono>

class AnalyticsCapturing;

// The services of the application's store: the real detector over one command runner, the probe, the private log
// service, the process action service, the desktop workspace and the standard user defaults, reporting to
// `analytics`. Launches run in `loginShell` (empty: the user's own), and the user's environment that given variables
// are told from is that shell's, read within `loginReadLimit`.
ServerStore::Services productionServices(AnalyticsCapturing& analytics, const QString& loginShell = {},
                                         std::chrono::milliseconds loginReadLimit = std::chrono::seconds(5));
