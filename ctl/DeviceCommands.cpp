// status, route, edid, name, ip, reset, defaults, power, debug.
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "common/text/ControlCharacters.h"
#include "control/edid/EdidControls.h"
#include "control/json/StateJson.h"
#include "control/network/Ipv4Address.h"
#include "control/network/NetRecord.h"
#include "ctl/Cli.h"
#include "headless/NetRecordRules.h"

namespace {

// toVariant() comes first because QJsonValue::toString() gives empty text for a number. A key that
// is absent is undefined rather than null, so it prints as empty text, not as "unknown".
std::string Str(const QJsonValue& v) {
    return v.isNull() ? "unknown" : v.toVariant().toString().toStdString();
}

// The device's name, or what it reported where that is no name (control characters, an erased
// field), escaped: whatever another program wrote never reaches a terminal raw.
std::string NameLine(const DeviceAccess& device) {
    // Only the name is taken from the JSON, so the debug state can be left out.
    const QJsonValue name = StateJson(device.State(), std::nullopt)[QStringLiteral("name")];
    // A null name ends here as plain "unknown" when the mirror lacks the reported bytes, as
    // through the service; quoting them would present something the device never said.
    if (!name.isNull() || !device.HoldsReportedValues()) {
        return Str(name);
    }
    return "unknown (the device reported \"" + EscapeControls(NameText(device.State().deviceName)) +
           "\")";
}

// "4K2K@60Hz (YC420), HDR, 3D, deep colour 30/36 bit, audio 7.1" from an `inputs` entry.
std::string InputLine(const QJsonObject& in) {
    // A null mode means the code has no name here, so the number itself is shown for the operator
    // to look up.
    std::string text = in[QStringLiteral("mode")].isNull()
                           ? "mode unknown (the device reported " +
                                 std::to_string(in[QStringLiteral("mode_code")].toInt()) + ")"
                           : Str(in[QStringLiteral("mode")]);
    if (in[QStringLiteral("hdr")].toBool()) {
        text += ", HDR";
    }
    if (in[QStringLiteral("3d")].toBool()) {
        text += ", 3D";
    }
    const QJsonArray deep = in[QStringLiteral("deep_color")].toArray();
    if (!deep.isEmpty()) {
        text += ", deep colour ";
        for (qsizetype i = 0; i < deep.size(); ++i) {
            // The separator precedes every depth but the first: 30 and 36 give "30/36".
            text += (i > 0 ? "/" : "") + std::to_string(deep[i].toInt());
        }
        text += " bit";
    }
    if (!in[QStringLiteral("audio")].isNull()) {
        text += ", audio " + Str(in[QStringLiteral("audio")]);
    }
    // The mask holds the value to two hex digits, so 5 prints as 0x05 and the text takes 15
    // characters plus the terminator, within the 24 bytes.
    char options[24];
    std::snprintf(options, sizeof options, " (options 0x%02x)",
                  in[QStringLiteral("options")].toInt() & 0xFF);
    return text + options;
}

// DHCP has three states. Null is tested before toBool(), which turns null into false and would
// report an unknown setting as "off".
std::string NetworkLine(const QJsonObject& n) {
    return "mac " + Str(n[QStringLiteral("mac")]) + ", address " +
           Str(n[QStringLiteral("address")]) + ", mask " + Str(n[QStringLiteral("mask")]) +
           ", gateway " + Str(n[QStringLiteral("gateway")]) + ", DHCP " +
           (n[QStringLiteral("dhcp")].isNull()   ? "unknown"
            : n[QStringLiteral("dhcp")].toBool() ? "on"
                                                 : "off");
}

QJsonArray JsonList(const std::vector<std::string>& items) {
    QJsonArray list;
    for (const auto& item : items) {
        list.append(QString::fromStdString(item));
    }
    return list;
}

// Status 1, after saying so, when the device reported values out of range.
int UnknownOutcome(const std::vector<std::string>& unknown) {
    // Callers print their result first and return this last, so a partly unknown state is still
    // shown in full while the exit status tells a script about it.
    if (unknown.empty()) {
        return kExitOk;
    }
    std::string list;
    for (const auto& field : unknown) {
        list += (list.empty() ? "" : ", ") + field;
    }
    std::fprintf(stderr, "lumarixctl: the device reported values out of range: %s\n", list.c_str());
    return kExitFailed;
}

// A whole number within [low, high] from an argument, or none.
std::optional<int> Number(const QString& text, int low, int high) {
    bool ok = false;
    // toInt() clears ok for empty text, for trailing letters as in "3x" and for a number too large
    // for int, so none of these passes as 0 or as a wrapped value.
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high) {
        return std::nullopt;
    }
    return n;
}

// Reads an input or output number as the operator counts them, from 1. On a bad value it reports
// the usage error itself and leaves the exit status in `status`, which the caller returns; on
// success `status` is untouched.
std::optional<int> PortNumber(Cli& cli, const QString& text, const char* what, int& status) {
    const auto n = Number(text, 1, 8);
    if (!n) {
        status = cli.Usage(std::string(what) + " must be 1 to 8, not '" + text.toStdString() + "'");
    }
    return n;
}

// The fields given on the command line, each on its own, and the address under the mask when
// both are given.
std::string GivenFieldsProblem(const DeviceSession::NetworkChange& change) {
    // An empty string from a rule means no problem. The checks stop at the first one found, and
    // because this needs no device it runs before the link is opened.
    if (change.mask) {
        if (std::string why = NetMaskProblem(*change.mask); !why.empty()) {
            return "--mask: " + why;
        }
    }
    // The gateway is judged by itself here, not against the address or mask.
    if (change.gateway) {
        if (std::string why = GatewayProblem(*change.gateway); !why.empty()) {
            return "--gateway: " + why;
        }
    }
    if (change.address) {
        // Without a mask only what no mask makes right.
        if (std::string why = HostAddressProblem(*change.address, change.mask.value_or(0));
            !why.empty()) {
            return "--address: " + why;
        }
    }
    return {};
}

// The address under the mask of the record as it will be written: one of them from the device.
// With DHCP on the device takes neither, and the fixed fields are not held against the change.
std::string RecordProblem(const DeviceSession::NetworkChange& change,
                          const std::array<std::uint8_t, 19>& record) {
    // A --dhcp on the command line outranks the record: with --dhcp off the address is checked
    // even if the device has DHCP on now, and with --dhcp on the check is skipped.
    if (change.dhcp.value_or(record[netrecord::kDhcp] != 0)) {
        return {};
    }
    const std::uint32_t address =
        change.address.value_or(netrecord::Address(record, netrecord::kHost));
    const std::uint32_t mask = change.mask.value_or(netrecord::Address(record, netrecord::kMask));
    if (std::string why = HostAddressProblem(address, mask); !why.empty()) {
        // The hint names the half that the operator did not type. It is right only because RunIp
        // calls this when exactly one of address and mask was given.
        return why +
               (change.address ? " (the mask is the device's)" : " (the address is the device's)");
    }
    return {};
}

}  // namespace

// RunEdid also walks this list to see whether an EDID option was given, so an option added here
// joins that check at once; its value must still be read in ParseOptions.
std::vector<QCommandLineOption> EdidOptions() {
    return {Opt("hdr", "HDR."), Opt("3d", "3D video."),
            Opt("deep", "Deep colour depths, any of 30, 36 and 48.", "30,36,48"),
            Opt("audio", "Audio channels.", "7.1|5.1|2.0")};
}

std::vector<QCommandLineOption> IpOptions() {
    return {Opt("address", "IP address.", "A"), Opt("mask", "Net mask.", "M"),
            Opt("gateway", "Router address.", "G"), Opt("dhcp", "DHCP.", "on|off")};
}

// Empty although reset and defaults honour --yes: RunSystem gets that through Cli::Yes(), not from
// this list.
std::vector<QCommandLineOption> SystemOptions() {
    return {};
}

int RunStatus(Cli& cli) {
    if (!cli.Args().isEmpty()) {
        return cli.Usage("status takes no arguments");
    }
    std::unique_ptr<DeviceAccess> device;
    // OpenDevice returns a status only on failure; an empty result means that `device` is set and
    // may be used below.
    if (const auto failed = cli.OpenDevice(device)) {
        return *failed;
    }
    const auto r = device->ReadState();
    if (!r.ok) {
        return cli.Fail(r);
    }
    // Both are taken from the mirror after the read has succeeded, so the values printed and the
    // list of unknown ones describe the same state.
    QJsonObject state = StateJson(device->State(), device->DebugOn());
    const auto unknown = UnknownFields(device->State(), device->DebugOn());
    if (cli.Json()) {
        // With --json the unknown fields appear as a list in the object, and the stderr line and
        // failing status still follow.
        state.insert(QStringLiteral("unknown"), JsonList(unknown));
        cli.OutJson(state);
        return UnknownOutcome(unknown);
    }
    cli.Out("Name:    " + NameLine(*device));
    const QJsonArray routes = state[QStringLiteral("routes")].toArray();
    for (qsizetype o = 0; o < routes.size(); ++o) {
        // Entry o of the JSON routes and of the mirror's routing belong to the same output,
        // counted from 0; the printed label adds 1. The mirror is consulted because the JSON holds
        // only null for an index out of range.
        const int reported = device->State().routing[static_cast<std::size_t>(o)];
        cli.Out("Output " + std::to_string(o + 1) + ": input " +
                (!routes[o].isNull() ? Str(routes[o])
                 : !device->HoldsReportedValues()
                     ? "unknown"
                     : "unknown (the device reported index " + std::to_string(reported) + ")"));
    }
    const QJsonArray inputs = state[QStringLiteral("inputs")].toArray();
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        cli.Out("Input " + std::to_string(i + 1) + ":  " + InputLine(inputs[i].toObject()));
    }
    cli.Out("Network: " + NetworkLine(state[QStringLiteral("network")].toObject()));
    const QJsonValue debug = state[QStringLiteral("debug")];
    // As with DHCP, null has to be ruled out before toBool(), or an unknown debug state would read
    // as "off".
    cli.Out("Debug:   " + std::string(debug.isNull() ? "unknown" : debug.toBool() ? "on" : "off"));
    return UnknownOutcome(unknown);
}

int RunRoute(Cli& cli) {
    if (cli.Args().size() != 2) {
        return cli.Usage("route takes an input and an output (or 'all')");
    }
    int status = kExitOk;
    // `status` matters only when no number comes back; PortNumber has then printed the error and
    // set it.
    const auto input = PortNumber(cli, cli.Args()[0], "the input", status);
    if (!input) {
        return status;
    }
    const bool all = cli.Args()[1] == QStringLiteral("all");
    // 0 stands for every output in DeviceAccess::Route. It is reachable only through the word
    // "all", since PortNumber starts at 1 and refuses a typed 0.
    const auto output =
        all ? std::optional<int>(0) : PortNumber(cli, cli.Args()[1], "the output", status);
    if (!output) {
        return status;
    }
    std::unique_ptr<DeviceAccess> device;
    if (const auto failed = cli.OpenDevice(device)) {
        return *failed;
    }
    const auto r = device->Route(*input, *output);
    // The JSON gives the output as the word "all" rather than the 0 used internally, so readers
    // must accept a string or a number there.
    return cli.Outcome(
        r,
        "Input " + std::to_string(*input) + " to " +
            (all ? std::string("all outputs") : "output " + std::to_string(*output)) +
            ": confirmed",
        {{QStringLiteral("input"), *input},
         {QStringLiteral("output"), all ? QJsonValue(QStringLiteral("all")) : QJsonValue(*output)},
         {QStringLiteral("confirmed"), true}});
}

namespace {

// MODE as the EDID page lists it (any letter case) or its number 0-11.
std::optional<int> ParseMode(const QString& text) {
    // The position in the table is the mode number. Names are tried before numbers, so a text that
    // matches a name is never read as an index.
    for (std::size_t i = 0; i < kEdidModeTexts.size(); ++i) {
        if (text.compare(QString::fromLatin1(kEdidModeTexts[i]), Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    // The upper bound follows the table: twelve entries allow 0 to 11.
    return Number(text, 0, static_cast<int>(kEdidModeTexts.size()) - 1);
}

std::string ModeList() {
    std::string list;
    for (std::size_t i = 0; i < kEdidModeTexts.size(); ++i) {
        list += (i > 0 ? ", " : "") + std::to_string(i) + " \"" + kEdidModeTexts[i] + "\"";
    }
    return list;
}

// The option bits from --hdr, --3d, --deep and --audio; none, after a usage error, when one is
// wrong.
std::optional<int> ParseOptions(Cli& cli, int& status) {
    auto& p = cli.Options();
    // Starts from nothing rather than from the device's present options. RunEdid writes the result
    // as the whole option value, so an option left out of the command line is written as off.
    int options = 0;
    if (p.isSet(QStringLiteral("hdr"))) {
        options |= kOptionHdr;
    }
    if (p.isSet(QStringLiteral("3d"))) {
        options |= kOption3d;
    }
    if (p.isSet(QStringLiteral("deep"))) {
        // A repeated depth does no harm, as the bits are ORed. Blanks around a depth are accepted,
        // but "30," yields an empty second part, which matches nothing and is a usage error.
        for (const QString& depth : p.value(QStringLiteral("deep")).split(QLatin1Char(','))) {
            int bits = 0;
            for (const auto& [mask, bitsPerPixel] : kEdidDeepColours) {
                // Keeps an earlier match while the rest of the table is scanned. 0 doubles as "no
                // match", so each table mask must be nonzero.
                bits = depth.trimmed() == QString::number(bitsPerPixel) ? mask : bits;
            }
            if (bits == 0) {
                status = cli.Usage("--deep takes 30, 36 and 48, comma-separated, not '" +
                                   depth.toStdString() + "'");
                return std::nullopt;
            }
            options |= bits;
        }
    }
    if (p.isSet(QStringLiteral("audio"))) {
        for (const auto& choice : kEdidAudioChoices) {
            // "7.1 CH" on the page, "7.1" here.
            if (p.value(QStringLiteral("audio")) ==
                QString::fromLatin1(choice.caption).section(QLatin1Char(' '), 0, 0)) {
                options |= choice.mask;
            }
        }
        // A value that matched no caption is noticed by its effect: the audio bits are still
        // clear. A choice whose mask lay outside kAudioBits would therefore be refused as well.
        if ((options & kAudioBits) == 0) {
            status = cli.Usage("--audio takes 7.1, 5.1 or 2.0");
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

// One argument reads the input's setting and more arguments write it. The whole command line is
// checked before the device is opened, so a usage error leaves the link untouched.
int RunEdid(Cli& cli) {
    const QStringList& a = cli.Args();
    if (a.isEmpty() || a.size() > 3) {
        return cli.Usage("edid takes an input, then a mode or 'copy N'");
    }
    int status = kExitOk;
    const auto input = PortNumber(cli, a[0], "the input", status);
    if (!input) {
        return status;
    }
    std::optional<InputEdidSetting> setting;
    const auto edidOptions = EdidOptions();
    // The parser looks an option up by its name, so these freshly built options match the ones it
    // was set up with.
    const bool optionsGiven =
        std::any_of(edidOptions.begin(), edidOptions.end(),
                    [&cli](const QCommandLineOption& o) { return cli.Options().isSet(o); });
    // Without this, edid 1 --hdr would quietly act as a read and drop the option.
    if (a.size() == 1 && optionsGiven) {
        return cli.Usage("the EDID options go with a mode to write: edid IN MODE [OPTIONS]");
    }
    if (a.size() > 1) {
        const auto options = ParseOptions(cli, status);
        if (!options) {
            return status;
        }
        if (a[1] == QStringLiteral("copy")) {
            if (a.size() != 3) {
                return cli.Usage("edid IN copy takes the output whose display's EDID to copy");
            }
            const auto output = PortNumber(cli, a[2], "the output", status);
            if (!output) {
                return status;
            }
            // Copy modes follow the fixed ones, so output 1 becomes kLastFixedMode + 1 and output
            // 8 kLastFixedMode + 8.
            setting = InputEdidSetting{kLastFixedMode + *output, *options};
        } else {
            // Three arguments without "copy" are usually a mode name with blanks that was not
            // quoted. They are refused, and the message joins them again so that the operator sees
            // the name as typed.
            const auto mode = a.size() == 2 ? ParseMode(a[1]) : std::nullopt;
            if (!mode) {
                return cli.Usage("unknown mode '" + a.mid(1).join(QLatin1Char(' ')).toStdString() +
                                 "'; the modes are " + ModeList());
            }
            setting = InputEdidSetting{*mode, *options};
        }
        // Tests the resulting mode number, not the word "copy", so a mode above kLastFixedMode is
        // refused options however it was given.
        if (setting->mode > kLastFixedMode && optionsGiven) {
            // The page hides the option boxes for a copied EDID: the display's own is sent.
            return cli.Usage("a copied EDID is the display's own: it takes no options");
        }
    }
    std::unique_ptr<DeviceAccess> device;
    if (const auto failed = cli.OpenDevice(device)) {
        return *failed;
    }
    const int n = *input;
    const auto r = setting ? device->WriteEdid(n, *setting) : device->ReadEdid(n);
    if (!r.ok) {
        return cli.Fail(r);
    }
    // Output comes from the mirror after the operation, not from the requested setting. The input
    // is 1 to 8 and the array counts from 0.
    const InputEdidSetting& now = device->State().edid[static_cast<std::size_t>(n - 1)];
    QJsonObject json = InputJson(now);
    if (cli.Json()) {
        if (setting) {
            json.insert(QStringLiteral("confirmed"), true);
            json.insert(QStringLiteral("how"), QString::fromStdString(r.text));
        }
        cli.OutJson(json);
    } else if (!cli.Quiet() || !setting) {
        // --quiet silences only the confirmation of a write; a read still prints, because the
        // setting is what was asked for.
        cli.Out("Input " + std::to_string(n) + ": " + InputLine(json) +
                (setting ? ": confirmed (" + r.text + ")" : ""));
    }
    // Only this input's fields count, so an unknown value elsewhere on the device does not fail
    // the command.
    return UnknownOutcome(UnknownFields(n, now));
}

int RunName(Cli& cli) {
    if (cli.Args().size() > 1) {
        return cli.Usage("name takes one text at most (quote a name with blanks)");
    }
    const bool write = cli.Args().size() == 1;
    const std::string text = write ? cli.Args()[0].toStdString() : std::string();
    // An unsafe name is refused outright, before the warning below could print it.
    if (write && !IsSafeName(text)) {
        return cli.Usage(kUnsafeNameMessage);
    }
    // A name that will not survive the device's format is still written. The round trip through
    // the device's form shows what will be left of it, and the warning goes straight to stderr, so
    // --quiet does not hide it.
    if (write && !DeviceNameKeepsText(text)) {
        std::fprintf(stderr,
                     "lumarixctl: warning: the device keeps 16 Latin-1 characters; the name is "
                     "written as \"%s\"\n",
                     DeviceNameText(DeviceNameFromText(text)).c_str());
    }
    std::unique_ptr<DeviceAccess> device;
    if (const auto failed = cli.OpenDevice(device)) {
        return *failed;
    }
    const auto r = write ? device->WriteName(text) : device->ReadName();
    if (!r.ok) {
        return cli.Fail(r);
    }
    // In JSON an unusable name stays null; the plain output of a read goes through NameLine
    // instead, which can quote the reported bytes.
    const QJsonValue name = StateJson(device->State(), std::nullopt)[QStringLiteral("name")];
    if (cli.Json()) {
        QJsonObject json{{QStringLiteral("name"), name}};
        if (write) {
            json.insert(QStringLiteral("written"), true);
            json.insert(QStringLiteral("how"), QString::fromStdString(r.text));
        }
        cli.OutJson(json);
    } else if (!write) {
        cli.Out(NameLine(*device));
    } else if (!cli.Quiet()) {
        cli.Out("Name written: \"" + Str(name) + "\" (" + r.text + ")");
    }
    // Reached after a write too: if the mirror then holds no usable name, the result has been
    // printed but the status is a failure.
    if (name.isNull()) {
        return UnknownOutcome({"name"});
    }
    return kExitOk;
}

int RunIp(Cli& cli) {
    if (!cli.Args().isEmpty()) {
        return cli.Usage("ip takes only options");
    }
    auto& p = cli.Options();
    DeviceSession::NetworkChange change;
    // Pairs each option with the field it fills, so one loop parses all three. Fields whose option
    // is absent stay empty, which later means "not given".
    const std::pair<const char*, std::optional<std::uint32_t>*> fields[] = {
        {"address", &change.address}, {"mask", &change.mask}, {"gateway", &change.gateway}};
    for (const auto& [name, target] : fields) {
        if (p.isSet(QString::fromLatin1(name))) {
            const auto value = ParseIpv4(p.value(QString::fromLatin1(name)).toStdString());
            if (!value) {
                return cli.Usage(std::string("--") + name +
                                 " takes four octets, such as "
                                 "192.168.1.10");
            }
            *target = value;
        }
    }
    if (p.isSet(QStringLiteral("dhcp"))) {
        const QString v = p.value(QStringLiteral("dhcp"));
        if (v != QStringLiteral("on") && v != QStringLiteral("off")) {
            return cli.Usage("--dhcp takes on or off");
        }
        change.dhcp = v == QStringLiteral("on");
    }
    if (const std::string problem = GivenFieldsProblem(change); !problem.empty()) {
        return cli.Usage(problem);
    }
    // These test whether a field was given, not its value: --dhcp off holds false and yet makes
    // this a write.
    const bool write = change.address || change.mask || change.gateway || change.dhcp;
    std::unique_ptr<DeviceAccess> device;
    // Over the network the page asks first, since a new address can cut the link.
    if (const auto failed = cli.OpenDevice(device, [&cli](const std::string& question) {
            // --yes answers before the terminal is touched.
            return cli.Yes() || Cli::Ask(question);
        })) {
        return *failed;
    }
    // Only the opened device knows whether it is reached over the network, so this check cannot
    // come earlier. It still precedes the write, which would otherwise have a question with nobody
    // to answer it.
    if (write && device->OverNetwork() && !cli.Yes() && !Cli::Interactive()) {
        return cli.Usage(
            "ip over the network asks for confirmation: give --yes when there is no "
            "terminal");
    }
    // True when exactly one of the two was given. If both were, GivenFieldsProblem has already
    // compared them; if neither was, the pair does not change.
    if (write && change.address.has_value() != change.mask.has_value()) {
        // The address and the mask must fit together: the one not given is the device's.
        const auto read = device->ReadNetRecord();
        if (!read.ok) {
            return cli.Fail(read);
        }
        // The read above must come first, since it brings the device's record into the mirror.
        // Nothing has been written yet, so a refusal here leaves the device as it was.
        if (const std::string problem = RecordProblem(change, device->State().netRecord);
            !problem.empty()) {
            return cli.Usage(problem);
        }
    }
    const auto r = write ? device->WriteNetRecord(change) : device->ReadNetRecord();
    if (!r.ok) {
        return cli.Fail(r);
    }
    // Taken after the operation, so a write prints the complete record in the mirror and not just
    // the fields given.
    QJsonObject network =
        StateJson(device->State(), std::nullopt)[QStringLiteral("network")].toObject();
    if (cli.Json()) {
        if (write) {
            network.insert(QStringLiteral("written"), true);
            network.insert(QStringLiteral("how"), QString::fromStdString(r.text));
        }
        cli.OutJson(network);
    } else if (!write || !cli.Quiet()) {
        cli.Out(NetworkLine(network) + (write ? " (written; " + r.text + ")" : ""));
    }
    // Only an unknown DHCP value turns the status into a failure, and only after the record has
    // been printed.
    if (network[QStringLiteral("dhcp")].isNull()) {
        return UnknownOutcome({"DHCP"});
    }
    return kExitOk;
}

int RunSystem(Cli& cli) {
    const std::string& command = cli.Command();
    const bool onOff = command == "power" || command == "debug";
    if (cli.Args().size() != (onOff ? 1 : 0)) {
        return cli.Usage(onOff ? command + " takes on or off" : command + " takes no arguments");
    }
    bool on = false;
    if (onOff) {
        const QString v = cli.Args()[0];
        if (v != QStringLiteral("on") && v != QStringLiteral("off")) {
            return cli.Usage(command + " takes on or off");
        }
        on = v == QStringLiteral("on");
    }
    const bool confirms = command == "reset" || command == "defaults";
    // Whether a question comes up depends on the command alone, so unlike in RunIp this is settled
    // before the device is opened.
    if (confirms && !cli.Yes() && !Cli::Interactive()) {
        return cli.Usage(command + " asks for confirmation: give --yes when there is no terminal");
    }
    std::unique_ptr<DeviceAccess> device;
    // The pages' questions: reset and defaults are asked on the terminal unless --yes was given;
    // a command the operator named explicitly (power off) needs no second word.
    if (const auto failed = cli.OpenDevice(device, [&cli, confirms](const std::string& question) {
            return !confirms || cli.Yes() || Cli::Ask(question);
        })) {
        return *failed;
    }
    // Debug is the fallback, not a test: another command word routed to RunSystem without a branch
    // of its own would be sent as Debug.
    const SystemCommand which = command == "reset"      ? SystemCommand::Reset
                                : command == "defaults" ? SystemCommand::Defaults
                                : command == "power"    ? SystemCommand::Power
                                                        : SystemCommand::Debug;
    const auto r = device->System(which, on);
    QJsonObject json{{QStringLiteral("command"), QString::fromStdString(command)},
                     {QStringLiteral("done"), true}};
    // For reset and defaults `on` merely keeps its initial false, so it is left out of the JSON
    // rather than reported as a setting.
    if (onOff) {
        json.insert(QStringLiteral("on"), on);
    }
    return cli.Outcome(r, command + (onOff ? (on ? " on" : " off") : "") + ": done", json);
}
