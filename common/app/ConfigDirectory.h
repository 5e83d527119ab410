#pragma once

#include <string>

// The programs' settings folder: $XDG_CONFIG_HOME/lumarix, by default ~/.config/lumarix. The
// port map and the settings files live there.
std::string ConfigDirectory();
