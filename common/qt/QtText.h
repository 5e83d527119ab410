#pragma once

#include <QString>
#include <string>

// The logic's texts are UTF-8; the widgets take them through this one conversion.
inline QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
