/*
 * Defines the telemetry logging category with logThreshold as its default threshold.
 */
#include "telemetry/telemetrylog.h"

#include "base/logthreshold.h"

Q_LOGGING_CATEGORY(lcTelemetry, "porthive.telemetry", logThreshold)
