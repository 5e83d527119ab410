#pragma once

#include <QIcon>

// The program's icon from its bitmaps in the resources (":/icons/<size>/apps/<desktopId>.png").
// A size is decoded only when it is first shown; the application keeps the icon, and every
// window and box takes it from there.
QIcon ApplicationIcon(const char* desktopId);
