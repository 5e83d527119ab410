#pragma once

#include <string>
#include <string_view>

#include "daemon/DeviceLink.h"

// The links to real devices, for the program and its user commands, without the headless
// session's headers.
DeviceLinkFactory ServiceLinkFactory();
// Empty when `link` is usable, else why not.
std::string CheckServiceLink(std::string_view link);
