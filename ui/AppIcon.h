#pragma once

#include <QIcon>

// The program's icon, drawn at run time: a small framed photo.
QIcon appIcon();
