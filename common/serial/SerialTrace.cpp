#include "common/serial/SerialTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void SerialTrace(const std::string& line) {
    // Looked up on every line: lines are few, and the trace can be turned on in a running test.
    const char* value = std::getenv("LUMARIX_SERIAL_TRACE");
    if (value != nullptr && std::strcmp(value, "1") == 0) {
        std::fputs(line.c_str(), stderr);
    }
}
