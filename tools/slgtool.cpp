// slgtool: firmware files for technicians and tests. Derives the slg form from Intel HEX,
// checks a file as the loader would, and makes test firmware that carries the signatures.
#include <algorithm>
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
#include "common/qt/FirmwareSignatureSetting.h"
#include "loader/protocol/DeviceModel.h"

namespace {

// Each command function returns one of these three and main passes it on as the exit status. A
// file that was refused and a file that could not be read or written both give 1, so a script has
// to tell them apart by the text; only a wrong command line gives 2.
constexpr int kAccepted = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// The limits quoted here are typed by hand. The model codes 1 to 4, the minimum of 3 lines and the
// two bases are enforced in Check and Make, so a change there needs a change here.
constexpr std::string_view kUsageText =
    "Usage:\n"
    "  slgtool derive IN.hex OUT.slg [--seed N]\n"
    "      Write the slg form of an Intel HEX file: data records readdressed from 0xFFE0\n"
    "      downwards, filler records at lines 100, 200 and 500, address and start records\n"
    "      dropped, the two end lines added. --seed makes the filler bytes repeatable. A\n"
    "      source whose end records would land on line 100, 200 or 500 is refused.\n"
    "  slgtool check FILE [--model CODE]\n"
    "      Load FILE as the loader does and print its status: accepted with its line count\n"
    "      and form, or the loader's refusal text. CODE (1-4) applies that model's line\n"
    "      limit; without it only the line table's capacity binds. An slg file is also\n"
    "      refused when its lines 100, 200 or 500 are not filler records.\n"
    "  slgtool compare SENT RECEIVED\n"
    "      Compare a firmware file with what a device received of it, line by line. Lines\n"
    "      100, 200 and 500 of an slg file may arrive re-typed as the loader sends them\n"
    "      when asked for them by number; every other line must be the same.\n"
    "  slgtool make --lines N [--base HHHH] OUT.hex\n"
    "      Write a valid test firmware file of N lines (at least 3) carrying the firmware\n"
    "      signatures; HHHH is the upper address of its first line, 0800 (default) or 0000.\n"
    "  slgtool --help | --version (or -v, -V)\n"
    "check and make use the firmware signatures of the setting 'signatures' in the group\n"
    "[firmware] of $XDG_CONFIG_HOME/lumarix/firmware.ini, the built-in ones without it.\n"
    "Exit status: 0 done or accepted, 1 refused or failed, 2 wrong usage.\n";

// Returns the status as well as printing, so that a command can leave with a single return
// statement. Errors go to stderr, which keeps stdout for reports.
int UsageError(const std::string& message) {
    std::cerr << "slgtool: " << message << "\nTry 'slgtool --help'.\n";
    return kUsage;
}

int Failure(const std::string& message) {
    std::cerr << "slgtool: " << message << "\n";
    return kRefused;
}

// Turns the whole of `text` into a number, or gives nothing. The sign is tested first because
// strtoul accepts "-1" and wraps it round to the largest unsigned long. In base 16 a leading "0x"
// is accepted too.
std::optional<unsigned long> ParseNumber(const std::string& text, int base) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtoul reports overflow through errno and leaves errno alone on success, so a value left by
    // an earlier call would look like an overflow here.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    // `end` stops at the first character that is no digit: for "12x" it points at the x, so the
    // text is refused instead of being read as 12.
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

// Writes beside the target and renames, so a failed write never leaves half a firmware file.
bool WriteFile(const std::string& path, const std::string& text) {
    // The temporary file is in the target's own folder, which keeps the rename within one file
    // system.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Output is buffered, so an error such as a full disk may show only once the bytes are
        // pushed out; testing the stream before the flush could miss it.
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    // The stream was closed at the end of the block above, so the file is complete before it takes
    // the target's name.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// The lines of `text` without their line feeds; text after the last line feed is no line.
std::vector<std::string_view> SplitLines(std::string_view text) {
    // The views point into the caller's text, which must outlive them unchanged. For "a\nb\nc" the
    // result is "a" and "b".
    std::vector<std::string_view> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Positional arguments and "--name value" options.
struct Arguments {
    std::vector<std::string> positional;
    // Names are kept with their dashes, in the order given, repeats included.
    std::vector<std::pair<std::string, std::string>> options;
    // Empty when parsing succeeded. Otherwise it describes the first problem and the other two
    // fields are only partly filled, so callers test it before they use them.
    std::string error;

    // `known` lists the options a command takes, dashes included; every one of them needs a value.
    static Arguments Parse(const std::vector<std::string>& args,
                           const std::vector<std::string_view>& known) {
        Arguments parsed;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // True when "--" is not at the very start. An argument with a single dash, such as
            // "-x", therefore counts as positional.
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
                // The increment consumes the value, so the loop does not look at it again and a
                // value may itself begin with "--".
                parsed.options.emplace_back(arg, args[++i]);
                continue;
            }
            return parsed;
        }
        return parsed;
    }

    // Goes through all the options without stopping, so the last one wins: "--seed 1 --seed 2"
    // gives "2".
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

// Every check comes before WriteFile, so a refused source leaves an existing OUT.slg as it was.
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
        // mt19937 takes its seed modulo 2^32, so seeds that differ by a multiple of that give the
        // same filler bytes.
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
    // Drawn as int and narrowed in the lambda, because the standard does not allow 8-bit types for
    // this distribution. How it maps the generator's output is left to the standard library, so a
    // seed repeats its bytes only with the same library.
    std::uniform_int_distribution<int> fillerByte(0, 253);
    const DerivedSlg derived =
        DeriveSlg(hex, [&] { return static_cast<std::uint8_t>(fillerByte(random)); });
    if (derived.lineWithZeroByte) {
        return Failure(in + ":" + std::to_string(*derived.lineWithZeroByte + 1) +
                       ": holds a zero byte");
    }
    const std::string& slg = derived.text;
    // These views refer to `derived.text`, so `derived` has to stay alive and unchanged until the
    // last use of `lines`.
    const std::vector<std::string_view> lines = SplitLines(slg);
    // The numbers returned are indexes from 0 into `lines`, and the message below prints them as
    // they are, unlike the source line numbers above.
    const auto notFillers = LinesNotFillers([&lines](std::uint32_t n) { return lines[n]; },
                                            static_cast<std::uint32_t>(lines.size()));
    if (!notFillers.empty()) {
        return Failure("not written: line " + std::to_string(notFillers.front()) +
                       " of the slg form would be " + std::string(lines[notFillers.front()]) +
                       ", not a filler record, and the loader re-types lines 100, 200 and 500; "
                       "add or remove a line of '" +
                       in + "'");
    }
    if (!WriteFile(out, slg)) {
        return Failure("cannot write '" + out + "'");
    }
    std::cout << out << ": " << lines.size() << " lines\n";
    // Only a warning: the file is already written and the status stays 0. Derivation adds lines,
    // so a source that fits the table can give a result that does not.
    if (lines.size() > LineTable::kSlots - 1) {
        std::cerr << "slgtool: warning: more lines than the loader can hold ("
                  << LineTable::kSlots - 1 << ")\n";
    }
    return kAccepted;
}

// The signatures of the settings folder's firmware.ini, which check and make use as the loader
// does; a setting that cannot be used is an error rather than quietly replaced.
std::optional<FirmwareSignatures> Signatures() {
    const SignatureSetting setting = ReadFirmwareSignatureSetting();
    // The message is printed here, so callers that get nothing back simply return kRefused.
    if (!setting.problem.empty()) {
        std::cerr << "slgtool: " << setting.file << ": " << setting.problem << "\n";
        return std::nullopt;
    }
    return setting.signatures;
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
        // The range is tested before the cast to int. Otherwise a large number could be cut down
        // to a valid code, as 4294967297 becomes 1 in a 32-bit int.
        if (!code || *code > 0xFF || !IsKnownModel(static_cast<int>(*code))) {
            return UsageError("--model takes a model code from 1 to 4, not '" + *codeText + "'");
        }
        lineLimit = DeviceModelOf(static_cast<int>(*code)).lineLimit;
    }
    const auto signatures = Signatures();
    if (!signatures) {
        return kRefused;
    }
    FirmwareImage image;
    image.SetSignatures(*signatures);
    const LoadStatus status = image.LoadFirmwareFile(parsed.positional[0], lineLimit);
    if (status != LoadStatus::Accepted) {
        // A refusal is the answer that was asked for, so it goes to stdout like the accepted line.
        std::cout << LoadStatusText(status) << "\n";
        return kRefused;
    }
    if (image.IsSlgForm()) {
        const auto notFillers = LinesNotFillers(
            [&image](std::uint32_t n) { return image.LineText(n); }, image.LineCount());
        // Names every offending line before refusing, where Derive stops at the first.
        for (const std::uint32_t n : notFillers) {
            std::cout << "line " << n << " is not a filler record: the loader sends lines 100, "
                      << "200 and 500 of an slg file re-typed as type 02\n";
        }
        if (!notFillers.empty()) {
            return kRefused;
        }
    }
    std::cout << "accepted: " << image.LineCount() << " lines, "
              << (image.IsSlgForm() ? "slg form" : "Intel HEX form") << "\n";
    return kAccepted;
}

// The text for a report: the line without its line feed.
std::string Shown(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return line.empty() ? "nothing" : std::string(line);
}

int Compare(const std::vector<std::string>& args) {
    const Arguments parsed = Arguments::Parse(args, {});
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.positional.size() != 2) {
        return UsageError("compare needs SENT and RECEIVED");
    }
    LineTable files[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& path = parsed.positional[i];
        // A file that cannot be opened and one too large for the table end in the same message.
        if (files[i].Read(path) != LineTable::ReadResult::Ok) {
            return Failure("cannot read '" + path + "' as a firmware file");
        }
    }
    const LineTable& sent = files[0];
    const LineTable& received = files[1];
    const bool slgForm = sent.LineCount() > 0 &&
                         sent.LineText(0) == std::string(FirmwareImage::kSlgFirstLine) + "\n";
    constexpr int kShownDifferences = 10;
    int differences = 0;
    int retyped = 0;
    // Covers only the lines both files have; a surplus on either side is caught by the count
    // comparison below.
    for (std::uint32_t n = 0; n < std::min(sent.LineCount(), received.LineCount()); ++n) {
        const std::string_view stored = sent.LineText(n);
        const std::string_view arrived = received.LineText(n);
        if (arrived == stored) {
            continue;
        }
        // Reached only when the lines differ, so a filler line that arrived unchanged has already
        // passed as equal. Any other change to a filler line counts as a difference.
        if (slgForm && IsSlgFillerLine(n) && arrived == RetypeFillerRecord(stored)) {
            ++retyped;
            continue;
        }
        // Counts every difference but prints the first 10: with 13, ten are shown and the line
        // after the loop says 3 more.
        if (++differences <= kShownDifferences) {
            std::cout << "line " << n << " differs: sent " << Shown(stored) << ", received "
                      << Shown(arrived) << "\n";
        }
    }
    if (differences > kShownDifferences) {
        std::cout << "... " << differences - kShownDifferences << " more lines differ\n";
    }
    // Unequal counts refuse the file even when every shared line agrees, as when a transfer
    // stopped early.
    if (sent.LineCount() != received.LineCount()) {
        std::cout << "sent " << sent.LineCount() << " lines, received " << received.LineCount()
                  << "\n";
        return kRefused;
    }
    if (differences != 0) {
        return kRefused;
    }
    std::cout << "same: " << sent.LineCount() << " lines";
    if (retyped != 0) {
        std::cout << ", " << retyped << " filler lines received re-typed as the loader sends them";
    }
    std::cout << "\n";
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
    // The upper bound also ensures that the later cast to 32 bits loses nothing.
    if (!lines || *lines < 3 || *lines > 1000000) {
        return UsageError("--lines takes a number from 3 to 1000000, not '" + *linesText + "'");
    }
    std::uint16_t base = 0x0800;
    if (const auto baseText = parsed.Option("--base")) {
        // Read as hexadecimal, so "0800" and "800" are the same base.
        const auto value = ParseNumber(*baseText, 16);
        if (!value || (*value != 0x0800 && *value != 0x0000)) {
            return UsageError("--base takes 0800 or 0000, not '" + *baseText + "'");
        }
        base = static_cast<std::uint16_t>(*value);
    }
    const std::string& out = parsed.positional[0];
    const auto signatures = Signatures();
    if (!signatures) {
        return kRefused;
    }
    if (!WriteFile(out, MakeTestFirmware(static_cast<std::uint32_t>(*lines), base, *signatures))) {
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
    // Recognised only in place of a command. After one, as in "check --help", it is an unknown
    // option and gives status 2.
    if (command == "--help" || command == "-h") {
        std::cout << kUsageText;
        return kAccepted;
    }
    if (IsVersionOption(command)) {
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
    if (command == "compare") {
        return Compare(rest);
    }
    return UsageError("unknown command '" + command + "'");
}
