/*
 * Declares the scan and project log categories, filtered by logThreshold.
 */
#include "discovery/discoverylog.h"

#include "base/logthreshold.h"

Q_LOGGING_CATEGORY(lcDiscovery, "porthive.discovery", logThreshold)
Q_LOGGING_CATEGORY(lcProjects, "porthive.projects", logThreshold)
