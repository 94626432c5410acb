#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the scans and what they read (QT_LOGGING_RULES="porthive.discovery.debug=true"); what
// each shows unless switched on: base/logthreshold.h.
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)
// Remembered projects as they are read back.
Q_DECLARE_LOGGING_CATEGORY(lcProjects)
