#pragma once

#include <string>

// The driver's debug trace ("Thread started\n" ...). Silent unless the environment sets
// LUMARIX_SERIAL_TRACE=1, then each line goes to standard error.
void SerialTrace(const std::string& line);
