/*
 * Both categories use logThreshold to decide which levels show by default.
 */
#include "control/controllog.h"

#include "base/logthreshold.h"

Q_LOGGING_CATEGORY(lcControl, "porthive.control", logThreshold)
Q_LOGGING_CATEGORY(lcLogs, "porthive.logs", logThreshold)
