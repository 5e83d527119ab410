/*
 * Works out the settings folder from the environment, with the user database as the fallback for
 * the home folder.
 */
#include "common/app/ConfigDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string HomeDirectory() {
    // An empty HOME counts as unset, since joining ".config" to it would give a path relative to
    // the working folder.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/";
}

}  // namespace

std::string ConfigDirectory() {
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base-directory rules say.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const fs::path base =
        (xdg != nullptr && xdg[0] == '/') ? fs::path(xdg) : fs::path(HomeDirectory()) / ".config";
    return (base / "lumarix").string();
}
