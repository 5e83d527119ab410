#pragma once

#include <QIcon>

// The program's icon from its bitmaps in the resources (":/icons/<size>/apps/<desktopId>.png").
// Decoding them takes milliseconds of the start: the application keeps the icon once it is
// built, and every window and box takes it from there.
QIcon ApplicationIcon(const char* desktopId);
