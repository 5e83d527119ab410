/*
 * Reads and writes the remembered COM number and firmware path through the settings store. Readers
 * check a stored value each time they are asked and return none when it no longer fits, leaving
 * the stored text alone. File and folder share one key: the folder is derived from the stored file
 * path.
 */
#include "common/settings/RememberedSettings.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char* kComPort = "serial/port";
constexpr const char* kFirmwareFile = "firmware/file";

}  // namespace

namespace remembered {

std::optional<unsigned long> Decimal(const std::optional<std::string>& text, unsigned long low,
                                     unsigned long high) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    unsigned long value = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // from_chars takes no leading space or sign and stops at the first non-digit, so "12x" leaves
    // ptr short of end and is refused. A number too large for the type sets ec.
    if (ec != std::errc() || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<unsigned> ComPort(const ISettingsStore& store) {
    const auto n = Decimal(store.Value(kComPort), 1, 30);
    return n ? std::optional<unsigned>(static_cast<unsigned>(*n)) : std::nullopt;
}

void SetComPort(ISettingsStore& store, unsigned comNumber) {
    store.SetValue(kComPort, std::to_string(comNumber));
}

std::optional<std::string> FirmwareFile(const ISettingsStore& store) {
    auto path = store.Value(kFirmwareFile);
    // With an error_code the file checks don't throw; a path that can't be examined counts as no
    // file.
    std::error_code ec;
    if (!path || path->empty() || !fs::is_regular_file(*path, ec)) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> FirmwareFolder(const ISettingsStore& store) {
    const auto path = store.Value(kFirmwareFile);
    if (!path || path->empty()) {
        return std::nullopt;
    }
    // Only the folder must still exist, so this can succeed after the file itself was deleted. A
    // bare file name has an empty parent and gives none.
    const fs::path folder = fs::path(*path).parent_path();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        return std::nullopt;
    }
    return folder.string();
}

void SetFirmwareFile(ISettingsStore& store, const std::string& path) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        return;
    }
    // Stored as an absolute path so that a later run started in another directory finds the same
    // file.
    const fs::path absolute = fs::absolute(path, ec);
    store.SetValue(kFirmwareFile, ec ? path : absolute.lexically_normal().string());
}

}  // namespace remembered
