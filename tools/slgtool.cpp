// slgtool: firmware files for technicians and tests. Derives the slg form from Intel HEX,
// checks a file as the loader would, and makes test firmware that carries the signatures.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/app/ProgramInfo.h"
#include "common/firmware/FirmwareImage.h"
#include "common/firmware/HexRecord.h"
#include "common/firmware/LineTable.h"
#include "common/firmware/SlgForm.h"
#include "common/firmware/TestFirmware.h"
#include "loader/core/DeviceModel.h"

namespace {

constexpr int kAccepted = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

constexpr std::string_view kUsageText =
    "Usage:\n"
    "  slgtool derive IN.hex OUT.slg [--seed N]\n"
    "      Write the slg form of an Intel HEX file: data records readdressed from 0xFFE0\n"
    "      downwards, filler records at steps 100, 200 and 500, address and start records\n"
    "      dropped, the two end lines added. --seed makes the filler bytes repeatable.\n"
    "  slgtool check FILE [--model CODE]\n"
    "      Load FILE as the loader does and print its status: accepted with its line count\n"
    "      and form, or the loader's refusal text. CODE (1-4) applies that model's line\n"
    "      limit; without it only the line table's capacity binds.\n"
    "  slgtool make --lines N [--base HHHH] OUT.hex\n"
    "      Write a valid test firmware file of N lines (at least 3) carrying the firmware\n"
    "      signatures; HHHH is the upper address of its first line, 0800 (default) or 0000.\n"
    "  slgtool --help | --version\n"
    "Exit status: 0 done or accepted, 1 refused or failed, 2 wrong usage.\n";

int UsageError(const std::string& message) {
    std::cerr << "slgtool: " << message << "\nTry 'slgtool --help'.\n";
    return kUsage;
}

int Failure(const std::string& message) {
    std::cerr << "slgtool: " << message << "\n";
    return kRefused;
}

std::optional<unsigned long> ParseNumber(const std::string& text, int base) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

// Writes beside the target and renames, so a failed write never leaves half a firmware file.
bool WriteFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Positional arguments and "--name value" options.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::string error;

    static Arguments Parse(const std::vector<std::string>& args,
                           const std::vector<std::string_view>& known) {
        Arguments parsed;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.rfind("--", 0) != 0) {
                parsed.positional.push_back(arg);
                continue;
            }
            bool isKnown = false;
            for (const auto name : known) {
                isKnown = isKnown || arg == name;
            }
            if (!isKnown) {
                parsed.error = "unknown option '" + arg + "'";
            } else if (i + 1 >= args.size()) {
                parsed.error = "option '" + arg + "' needs a value";
            } else {
                parsed.options.emplace_back(arg, args[++i]);
                continue;
            }
            return parsed;
        }
        return parsed;
    }

    std::optional<std::string> Option(std::string_view name) const {
        std::optional<std::string> value;
        for (const auto& [key, text] : options) {
            if (key == name) {
                value = text;
            }
        }
        return value;
    }
};

int Derive(const std::vector<std::string>& args) {
    const Arguments parsed = Arguments::Parse(args, {"--seed"});
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.positional.size() != 2) {
        return UsageError("derive needs IN.hex and OUT.slg");
    }
    const std::string& in = parsed.positional[0];
    const std::string& out = parsed.positional[1];
    std::mt19937 random;
    if (const auto seedText = parsed.Option("--seed")) {
        const auto seed = ParseNumber(*seedText, 10);
        if (!seed) {
            return UsageError("--seed needs a whole number, not '" + *seedText + "'");
        }
        random.seed(static_cast<std::mt19937::result_type>(*seed));
    } else {
        random.seed(std::random_device{}());
    }

    LineTable hex;
    switch (hex.Read(in)) {
        case LineTable::ReadResult::CannotOpen:
            return Failure("cannot read '" + in + "'");
        case LineTable::ReadResult::TooLarge:
            return Failure("'" + in + "' has a line of 50 or more characters or over " +
                           std::to_string(LineTable::kSlots - 1) + " lines");
        case LineTable::ReadResult::Ok:
            break;
    }
    for (std::uint32_t n = 0; n < hex.LineCount(); ++n) {
        if (!ParseRecordText(hex.LineText(n)).IsWellFormed()) {
            return Failure(in + ":" + std::to_string(n + 1) + ": not an Intel HEX record");
        }
    }
    std::uniform_int_distribution<int> fillerByte(0, 253);
    const std::string slg =
        DeriveSlg(hex, [&] { return static_cast<std::uint8_t>(fillerByte(random)); });
    if (!WriteFile(out, slg)) {
        return Failure("cannot write '" + out + "'");
    }
    std::size_t lines = 0;
    for (const char ch : slg) {
        lines += ch == '\n' ? 1 : 0;
    }
    std::cout << out << ": " << lines << " lines\n";
    if (lines > LineTable::kSlots - 1) {
        std::cerr << "slgtool: warning: more lines than the loader can hold ("
                  << LineTable::kSlots - 1 << ")\n";
    }
    return kAccepted;
}

int Check(const std::vector<std::string>& args) {
    const Arguments parsed = Arguments::Parse(args, {"--model"});
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.positional.size() != 1) {
        return UsageError("check needs one FILE");
    }
    std::uint32_t lineLimit = LineTable::kSlots;
    if (const auto codeText = parsed.Option("--model")) {
        const auto code = ParseNumber(*codeText, 10);
        if (!code || *code > 0xFF || !IsKnownModel(static_cast<int>(*code))) {
            return UsageError("--model takes a model code from 1 to 4, not '" + *codeText + "'");
        }
        lineLimit = DeviceModelOf(static_cast<int>(*code)).lineLimit;
    }
    FirmwareImage image;
    const LoadStatus status = image.LoadFirmwareFile(parsed.positional[0], lineLimit);
    if (status != LoadStatus::Accepted) {
        std::cout << LoadStatusText(status) << "\n";
        return kRefused;
    }
    std::cout << "accepted: " << image.LineCount() << " lines, "
              << (image.IsSlgForm() ? "slg form" : "Intel HEX form") << "\n";
    return kAccepted;
}

int Make(const std::vector<std::string>& args) {
    const Arguments parsed = Arguments::Parse(args, {"--lines", "--base"});
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    const auto linesText = parsed.Option("--lines");
    if (!linesText || parsed.positional.size() != 1) {
        return UsageError("make needs --lines N and OUT.hex");
    }
    const auto lines = ParseNumber(*linesText, 10);
    if (!lines || *lines < 3 || *lines > 1000000) {
        return UsageError("--lines takes a number from 3 to 1000000, not '" + *linesText + "'");
    }
    std::uint16_t base = 0x0800;
    if (const auto baseText = parsed.Option("--base")) {
        const auto value = ParseNumber(*baseText, 16);
        if (!value || (*value != 0x0800 && *value != 0x0000)) {
            return UsageError("--base takes 0800 or 0000, not '" + *baseText + "'");
        }
        base = static_cast<std::uint16_t>(*value);
    }
    const std::string& out = parsed.positional[0];
    if (!WriteFile(out, MakeTestFirmware(static_cast<std::uint32_t>(*lines), base))) {
        return Failure("cannot write '" + out + "'");
    }
    return kAccepted;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty()) {
        return UsageError("no command given");
    }
    const std::string& command = all[0];
    const std::vector<std::string> rest(all.begin() + 1, all.end());
    if (command == "--help" || command == "-h") {
        std::cout << kUsageText;
        return kAccepted;
    }
    if (command == "--version") {
        std::cout << VersionLine("slgtool") << "\n";
        return kAccepted;
    }
    if (command == "derive") {
        return Derive(rest);
    }
    if (command == "check") {
        return Check(rest);
    }
    if (command == "make") {
        return Make(rest);
    }
    return UsageError("unknown command '" + command + "'");
}
