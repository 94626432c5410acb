#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the application's start and its window (QT_LOGGING_RULES="porthive.startup.info=true");
// what each shows unless switched on: base/logthreshold.h.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
