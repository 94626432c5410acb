#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the actions on servers (QT_LOGGING_RULES="porthive.control.debug=true"); what each
// shows unless switched on: base/logthreshold.h.
Q_DECLARE_LOGGING_CATEGORY(lcControl)
// The servers' log files.
Q_DECLARE_LOGGING_CATEGORY(lcLogs)
