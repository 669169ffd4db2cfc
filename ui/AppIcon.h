#pragma once

#include <QIcon>

// The program's icon, the same one the desktop's menu shows: a framed photo with its thumbnail.
QIcon appIcon();
