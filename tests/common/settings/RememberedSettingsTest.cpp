/*
 * Checks that the last COM port and firmware file survive a round trip through a settings store.
 * Reading judges the stored text anew, so a stale or damaged value comes back as nothing. Some
 * cases write to the store's map directly to plant values the setters did not produce.
 */
#include "common/settings/RememberedSettings.h"

#include <gtest/gtest.h>

#include "tests/support/MemorySettings.h"
#include "tests/support/TempDir.h"

namespace {

TEST(RememberedSettings, ComPort_ReadsBackWhatWasSet_AndIgnoresWhatDoesNotFit) {
    MemorySettings store;
    EXPECT_FALSE(remembered::ComPort(store));
    remembered::SetComPort(store, 30);
    EXPECT_EQ(remembered::ComPort(store), 30u);

    // Ports run from 1 to 30 and the whole text must be the number: a sign, a leading space, a
    // trailing letter or an overflow rejects it.
    for (const char* stored : {"0", "31", "-1", "7x", " 7", "", "COM7", "99999999999999999999"}) {
        store.values["serial/port"] = stored;
        EXPECT_FALSE(remembered::ComPort(store)) << '"' << stored << '"';
    }
}

TEST(RememberedSettings, FirmwareFile_IsGivenBackOnlyWhileItAndItsFolderExist) {
    TempDir dir;
    const std::string file = dir.Write("fw.slg", ":00000001FF\n");
    MemorySettings store;
    remembered::SetFirmwareFile(store, file);
    EXPECT_EQ(remembered::FirmwareFile(store), file);
    EXPECT_EQ(remembered::FirmwareFolder(store), dir.Root());

    // A path that names no file (typed wrong, or a folder) leaves the last good one in place.
    remembered::SetFirmwareFile(store, dir.Path("missing.slg"));
    remembered::SetFirmwareFile(store, dir.Root());
    remembered::SetFirmwareFile(store, "");
    EXPECT_EQ(remembered::FirmwareFile(store), file);

    std::filesystem::remove(file);
    EXPECT_FALSE(remembered::FirmwareFile(store));
    EXPECT_EQ(remembered::FirmwareFolder(store), dir.Root()) << "the folder still opens";
    // Planted by hand, since SetFirmwareFile ignores a path that names no file.
    store.values["firmware/file"] = "/no/such/folder/fw.slg";
    EXPECT_FALSE(remembered::FirmwareFolder(store));
}

}  // namespace
