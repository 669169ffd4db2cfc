/*
 * Defines the shared log category, whose QtInfoMsg threshold keeps debug messages disabled until a
 * rule enables them.
 */
#include "core/RunLog.h"

Q_LOGGING_CATEGORY(runLog, "thumbwright.run", QtInfoMsg)
