/*
 * Runs ServiceStateFolder against a table of environments and compares the folder or the error it
 * gives. Each row sets or removes the three variables, calls the function once and checks both
 * results, so a success must leave the error empty and a failure the folder.
 */
#include "common/app/StateFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(ServiceStateFolder, SystemdsFolderFirstThenAnAbsoluteXdgThenHomeElseAnError) {
    // A null input means the variable is unset, which the table keeps apart from set but empty.
    // The first entry of STATE_DIRECTORY is taken as it stands, while the other two get a
    // subfolder appended: "/x/state" becomes "/x/state/lumarix".
    const struct {
        const char* stateDirectory;
        const char* xdgStateHome;
        const char* home;
        const char* folder;  // nullptr: an error
    } cases[] = {
        {"/var/lib/lumarixd", "/x", "/home/u", "/var/lib/lumarixd"},
        {"/var/lib/lumarixd:/var/lib/other", nullptr, nullptr, "/var/lib/lumarixd"},
        {"", "/x/state", "/home/u", "/x/state/lumarix"},
        {nullptr, "relative", "/home/u", "/home/u/.local/state/lumarix"},
        {nullptr, "", "/home/u", "/home/u/.local/state/lumarix"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/state/lumarix"},
        {nullptr, "relative", nullptr, nullptr},
        {nullptr, nullptr, "", nullptr},
        {"state", nullptr, "home", nullptr},
    };
    for (const auto& c : cases) {
        for (const auto& [name, value] : {std::pair{"STATE_DIRECTORY", c.stateDirectory},
                                          {"XDG_STATE_HOME", c.xdgStateHome},
                                          {"HOME", c.home}}) {
            // Unsetting matters as much as setting: the environment belongs to the whole process,
            // so a value from the row before would otherwise decide this one.
            value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
        }
        std::string error;
        const std::string folder = ServiceStateFolder(error);
        const std::string what =
            std::string("STATE_DIRECTORY=") + (c.stateDirectory ? c.stateDirectory : "(unset)") +
            " XDG_STATE_HOME=" + (c.xdgStateHome ? c.xdgStateHome : "(unset)") +
            " HOME=" + (c.home ? c.home : "(unset)");
        if (c.folder != nullptr) {
            EXPECT_EQ(folder, c.folder) << what;
            EXPECT_EQ(error, "") << what;
        } else {
            EXPECT_EQ(folder, "") << what;
            EXPECT_EQ(error,
                      "no state folder: neither STATE_DIRECTORY, an absolute XDG_STATE_HOME nor "
                      "HOME is set")
                << what;
        }
    }
}

}  // namespace
