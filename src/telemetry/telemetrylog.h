#pragma once

#include <QLoggingCategory>

// Developer diagnostics of usage analytics and error reports (QT_LOGGING_RULES="porthive.telemetry.debug=true");
// what it shows unless switched on: base/logthreshold.h. Never the events or their content.
Q_DECLARE_LOGGING_CATEGORY(lcTelemetry)
