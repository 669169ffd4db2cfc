#pragma once

#include <QLoggingCategory>

// The run's decisions for a reader who wants to know why it took as long or held as much as it
// did: each entry's decode path and scale, and each wait for room in the memory budget. Off by
// default; QT_LOGGING_RULES="thumbwright.run.debug=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(runLog)
