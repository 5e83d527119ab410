#include "common/serial/SerialTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void SerialTrace(const std::string& line) {
    static const bool enabled = [] {
        const char* value = std::getenv("LUMARIX_SERIAL_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    if (enabled) {
        std::fputs(line.c_str(), stderr);
    }
}
