#pragma once

#include <QFont>

// The dialogs were drawn for "宋体". Where it is missing, the desktop's face takes over, with a
// CJK-capable sans face for the Chinese texts; large digits take the CJK face before the
// desktop's.
enum class CjkFace { AfterDesktopFace, BeforeDesktopFace };

QFont DialogFont(const QFont& desktop, CjkFace order = CjkFace::AfterDesktopFace);
