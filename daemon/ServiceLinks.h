#pragma once

#include <string>
#include <string_view>

#include "daemon/DeviceLink.h"

// The links to real devices, for the program. Declared apart from HeadlessDeviceLink.h, whose
// session brings the windows' device mirror along: that one's name is the site model's too.
DeviceLinkFactory ServiceLinkFactory();
// Empty when `link` is usable, else why not.
std::string CheckServiceLink(std::string_view link);
