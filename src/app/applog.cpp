/*
 * Defines the startup and window logging categories; by default each shows only messages at or
 * above logThreshold's severity.
 */
#include "app/applog.h"

#include "base/logthreshold.h"

Q_LOGGING_CATEGORY(lcStartup, "porthive.startup", logThreshold)
Q_LOGGING_CATEGORY(lcWindow, "porthive.window", logThreshold)
