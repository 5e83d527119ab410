#pragma once

#include <string>

// The text of the driver's "Application Error" box for a failed step ("WriteFile()" ...) with
// the system's text for `error`, cut to the box's 200-byte buffer (terminator included) without
// splitting a UTF-8 character of a translated system text.
std::string SerialErrorText(const std::string& operation, int error, unsigned portnr);

// The system's text for an errno value; safe on any thread.
std::string SystemErrorText(int error);
