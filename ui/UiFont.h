#pragma once

#include <QFont>

// The windows' font: a Japanese proportional gothic at 12 pixels, the size the layouts are
// measured for, whatever the screen's resolution.
QFont uiFont();
