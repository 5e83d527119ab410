#pragma once

#include <string>

#include "daemon/site/SiteTypes.h"

// A device's tags as one line of JSON ({"room": ..., "rack": ...}), as the history keeps them.
std::string TagsText(const DeviceTags& tags);
DeviceTags TagsFromText(const std::string& text);
