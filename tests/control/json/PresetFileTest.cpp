/*
 * Checks that presets survive a round trip through a JSON file, that unusable files are refused
 * with a reason, and that saving spares whatever is not a regular file. SavePreset and LoadPreset
 * report failure through their result and fill an error text, which the tests search for a telling
 * part. PresetDifferences compares a loaded preset with a device state and yields the writes that
 * would bring the device to the preset.
 */
#include "control/json/PresetFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

namespace {

const std::string kRoutes = R"("routes":[1,2,3,4,5,6,7,8])";
const std::string kInputs =
    R"("inputs":[{"mode_code":1,"options":2},{"mode_code":1,"options":2},)"
    R"({"mode_code":1,"options":2},{"mode_code":1,"options":2},{"mode_code":1,"options":2},)"
    R"({"mode_code":1,"options":2},{"mode_code":1,"options":2},{"mode_code":1,"options":2}])";

// Eight inputs, the last with mode `mode`.
std::string Inputs(int mode) {
    // Cuts the list before its last entry and appends a new one with the closing bracket:
    // Inputs(11) ends in {"mode_code":11,"options":2}].
    return kInputs.substr(0, kInputs.rfind("{\"mode_code\":1")) + R"({"mode_code":)" +
           std::to_string(mode) + R"(,"options":2}])";
}

// The defaults make a file that loads, so a case that replaces one argument is refused for that
// part alone. The name is pasted in unescaped: a JSON escape in it is decoded by the parser.
std::string File(const std::string& name, const std::string& routes = kRoutes,
                 const std::string& inputs = kInputs, const std::string& version = "1") {
    return R"({"format":"lumarix-preset","version":)" + version + R"(,"name":")" + name + R"(",)" +
           routes + "," + inputs + "}";
}

TEST(PresetFile, SaveThenLoad_GivesTheSameSettings_AndOnlyDifferencesAreWritten) {
    TempDir dir;
    DeviceState device;
    device.routing = {7, 6, 5, 4, 3, 2, 1, 0};
    device.edid[4] = {2, 0xa8};
    device.deviceName = DeviceNameFromText("Stage");
    std::string error;
    ASSERT_TRUE(SavePreset(Preset::FromDevice(device), dir.Path("p.json"), error)) << error;
    const auto loaded = LoadPreset(dir.Path("p.json"), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->routing, device.routing);
    EXPECT_EQ(loaded->edid[4].options, 0xa8);
    EXPECT_TRUE(PresetDifferences(*loaded, device).empty())
        << "a name padded with spaces and one padded with zeros are the same name";

    DeviceState other = device;
    other.routing[1] = 0;
    other.edid[4].mode = 0;
    other.deviceName = DeviceNameFromText("Hall");
    // The preset is the target and the device the present state, so descriptions read from device
    // to preset. Output 2 has routing 0 on the device and 6 in the preset, shown counted from one
    // as "input 1 -> input 7". Writes come as routes, then inputs, then the name.
    const auto writes = PresetDifferences(*loaded, other);
    ASSERT_EQ(writes.size(), 3U);
    EXPECT_EQ(writes[0].description, "output 2: input 1 -> input 7");
    EXPECT_EQ(writes[1].description,
              "input 5 EDID: 1080P options 0xa8 -> 4K2K@60Hz (YC420) options 0xa8");
    EXPECT_EQ(writes[2].kind, PresetWrite::Kind::Name);
}

TEST(PresetFile, RefusesWhatIsNoPresetOfThisVersion) {
    TempDir dir;
    ::mkfifo(dir.Path("fifo").c_str(), 0600);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir.Path("none.json"), "no such file"},
        {dir.Root(), "not a regular file"},
        {dir.Path("fifo"), "not a regular file"},
        {dir.Write("a", "{"), "not JSON"},
        {dir.Write("b", R"({"format":"other"})"), "not a preset file"},
        {dir.Write("c", File("x", kRoutes, kInputs, "2")), "version 2"},
        {dir.Write("d", File("Seventeen letters")), "\"name\""},
        {dir.Write("j", File("Hall\\u001b[2J")), "Control characters"},
        {dir.Write("e", File("x", R"("routes":[1,2,3,4,5,6,7,9])")), "entry 8 is no input"},
        {dir.Write("f", File("x", R"("routes":[1,2,3])")), "8 input numbers"},
        {dir.Write("g", File("x", kRoutes, R"("inputs":[])")), "8 entries"},
        // Mode codes the device does not have.
        {dir.Write("h", File("x", kRoutes, Inputs(12))), "\"mode_code\" of 0-11"},
        {dir.Write("i", File("x", kRoutes, Inputs(255))), "\"mode_code\" of 0-11"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(LoadPreset(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
    std::string error;
    EXPECT_TRUE(LoadPreset(dir.Write("ok", File("Hall")), error)) << error;
    // 11 is the highest mode code accepted; 12 above is the first one refused.
    EXPECT_TRUE(LoadPreset(dir.Write("ok11", File("Hall", kRoutes, Inputs(11))), error)) << error;
}

// Saving replaces the file through a temporary one: over anything but a regular file that would
// turn a device node or a FIFO into a JSON file.
TEST(PresetFile, SaveWritesOverRegularFilesOnly) {
    TempDir dir;
    ::mkfifo(dir.Path("fifo").c_str(), 0600);
    ::symlink(dir.Path("fifo").c_str(), dir.Path("to-fifo").c_str());
    const Preset preset = Preset::FromDevice(DeviceState{});
    // The link's own path is no FIFO, so the check has to look at what it points to.
    for (const std::string& path : {dir.Path("fifo"), dir.Path("to-fifo"), dir.Root()}) {
        std::string error;
        EXPECT_FALSE(SavePreset(preset, path, error)) << path;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        // The target can be checked ahead of a save, with the same wording.
        EXPECT_EQ(PresetTargetProblem(path), error);
    }
    struct stat info {};
    // lstat does not follow links, so this looks at the entry itself and not at something it leads
    // to.
    ASSERT_EQ(::lstat(dir.Path("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is still there";
    std::string error;
    EXPECT_TRUE(SavePreset(preset, dir.Write("old.json", "old"), error)) << error;
    EXPECT_TRUE(SavePreset(preset, dir.Path("new.json"), error)) << error;
    // "old" is not JSON, so loading proves that the contents were replaced.
    EXPECT_TRUE(LoadPreset(dir.Path("old.json"), error)) << error;
}

}  // namespace
