#pragma once

#include <QtGlobal>

// What every logging category of the program shows unless a developer switches more on
// (QT_LOGGING_RULES="porthive.discovery.debug=true"): warnings, which say something is wrong that a user may want
// to know (a symbol font that does not load, a log that cannot be removed, a stored variable dropped), go to
// standard error; the quiet second routes are debug lines, off. The program writes no log of its own.
inline constexpr QtMsgType logThreshold = QtWarningMsg;
