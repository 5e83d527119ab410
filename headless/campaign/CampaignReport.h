#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headless/campaign/Rollout.h"

// What a firmware campaign did to one unit, as report.json and report.csv keep it.
struct UnitRecord {
    std::string port = {};           // as given: "COM3", "/dev/ttyUSB0"
    std::string device = {};         // the device path behind it
    std::string adapterSerial = {};  // the adapter's serial number where udev knows it
    std::string adapter = {};        // "FTDI FT232R USB UART (0403:6001)", where known
    int modelCode = 0;               // 0: no model reported
    std::string modelName = {};
    std::string started = {};  // ISO 8601 UTC; empty when the unit was not started
    std::string ended = {};
    std::uint32_t lines = 0;    // lines the device asked for and got
    std::uint32_t resends = 0;  // lines it asked for again
    UnitResult result = UnitResult::Pending;
    std::string failure = {};        // why it did not succeed; empty when it did
    std::string settingsSaved = {};  // the preset file; empty without --keep-settings
    std::optional<std::vector<std::string>> settingsRestored =
        {};  // the writes; none: not restored
};

struct CampaignReport {
    std::string file;  // the firmware file as given
    std::string sha256;
    std::uint32_t fileLines = 0;
    std::string started;
    std::string ended;
    std::string stopReason;  // why units were left out; empty when none was
    std::vector<UnitRecord> units;
};

// report.json: {"format": "lumarix-firmware-report", "version": 1, "file", "sha256", "lines",
// "started", "ended", "stopped", "summary": {"ok", "failed", "skipped", "not_started"},
// "units": [{"port", "device", "adapter_serial", "adapter", "model_code", "model", "file",
// "sha256", "started", "ended", "lines", "resends", "result", "failure", "settings_saved",
// "settings_restored"}]}. Empty texts are null; settings_restored is the list of writes, or null
// where nothing was restored.
std::string CampaignReportJson(const CampaignReport& report);
// report.csv: a header line and one line per unit with the same fields as report.json's units,
// the restored settings joined by "; ". Fields are quoted as RFC 4180 wants them.
std::string CampaignReportCsv(const CampaignReport& report);

// The ports of an earlier report.json whose units still wait for the firmware: those that
// failed or were not started (a skipped unit's model does not take the file). No value, with
// the reason, for a text that is not such a report.
std::optional<std::vector<std::string>> RetryPorts(std::string_view reportJson, std::string& error);
