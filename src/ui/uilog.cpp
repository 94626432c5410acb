#include "uilog.h"

#include "base/logthreshold.h"

// The symbol font.
Q_LOGGING_CATEGORY(lcSymbols, "porthive.symbols", logThreshold)
// The log page.
Q_LOGGING_CATEGORY(lcLogViewer, "porthive.logviewer", logThreshold)
