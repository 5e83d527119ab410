#pragma once

#include <string>

// The text of the driver's "Application Error" box for a failed step ("WriteFile()" ...) with
// the system's text for `error`, cut to the box's 200-byte buffer (terminator included) without
// splitting a UTF-8 character of a translated system text.
std::string SerialErrorText(const std::string& operation, int error, unsigned portnr);

// The system's text for an errno value; safe on any thread.
std::string SystemErrorText(int error);

// Why COM `portnr` could not be opened, for the operator: the device behind it (if any), the
// system's text, and what usually helps (the dialout group for a missing permission). Port
// number 0 stands for a device opened by its path, which the text then names alone.
std::string OpenFailureText(unsigned portnr, const std::string& devicePath, int error);

// Why no device stands behind COM `portnr`: `problem` is the port map's reason (an entry that is
// not a link, a link to nothing), empty when the number simply has no device.
std::string NoDeviceText(unsigned portnr, const std::string& problem);
