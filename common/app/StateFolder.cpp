#include "common/app/StateFolder.h"

#include <cstdlib>

namespace {

// The variable's value when it is an absolute path, else empty.
std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

std::string ServiceStateFolder(std::string& error) {
    // systemd lists several folders separated by colons when the unit names several.
    if (std::string systemd = AbsoluteVariable("STATE_DIRECTORY"); !systemd.empty()) {
        return systemd.substr(0, systemd.find(':'));
    }
    if (const std::string xdg = AbsoluteVariable("XDG_STATE_HOME"); !xdg.empty()) {
        return xdg + "/lumarix";
    }
    if (const std::string home = AbsoluteVariable("HOME"); !home.empty()) {
        return home + "/.local/state/lumarix";
    }
    error = "no state folder: neither STATE_DIRECTORY, an absolute XDG_STATE_HOME nor HOME is set";
    return {};
}
