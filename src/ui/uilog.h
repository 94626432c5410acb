#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the window's models (QT_LOGGING_RULES="porthive.logviewer.debug=true"); what each shows
// unless switched on: base/logthreshold.h.
Q_DECLARE_LOGGING_CATEGORY(lcSymbols)
Q_DECLARE_LOGGING_CATEGORY(lcLogViewer)
