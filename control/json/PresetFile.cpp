/*
 * Turns a device's routing, EDID settings and name into a JSON preset file and back, and works out
 * which writes bring a device to a preset. Saving runs from FromDevice through PresetText to a
 * replaced file; loading checks the file itself, then ParsePreset checks every value it uses
 * before a Preset is returned. Input and output numbers count from 1 in the file and in messages
 * but from 0 in memory. Functions that can fail put the reason in error.
 */
#include "control/json/PresetFile.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>

#include "common/text/ControlCharacters.h"
#include "control/edid/EdidControls.h"
#include "control/json/StateJson.h"

namespace {

const QString kFormat = QStringLiteral("lumarix-preset");
constexpr qint64 kMaxFileSize = 1 << 20;  // a preset is a few hundred bytes

QString Key(const char* name) {
    return QString::fromLatin1(name);
}

// Takes the index from 0: 2 gives "input 3", while 9 gives "no input (9)", so a device's odd value
// can still be shown.
std::string InputText(int index) {
    return index >= 0 && index < 8 ? "input " + std::to_string(index + 1)
                                   : "no input (" + std::to_string(index) + ")";
}

// A mode outside the list is shown by its number: mode 99 with options 2 gives "mode 99 options
// 0x02".
std::string EdidText(const InputEdidSetting& s) {
    const auto mode = ModeText(s.mode);
    char options[16];
    std::snprintf(options, sizeof options, "0x%02x", s.options & 0xFF);
    return (mode ? std::string(*mode) : "mode " + std::to_string(s.mode)) + " options " + options;
}

// An integer within [low, high], or none.
std::optional<int> IntIn(const QJsonValue& v, int low, int high) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    const int i = v.toInt();
    // toInt gives 0 for a number that is not whole, so 2.5 is compared with 0 and refused instead
    // of being rounded.
    if (d != i || i < low || i > high) {
        return std::nullopt;
    }
    return i;
}

}  // namespace

Preset Preset::FromDevice(const DeviceState& device) {
    // Filled by position, so the order must follow the members of Preset: name, routing, edid.
    return {device.deviceName, device.routing, device.edid};
}

std::string PresetTargetProblem(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by what it points to.
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        return {};  // nothing there yet (or unreadable: the write says why)
    }
    return path + ": not a regular file; a preset is written to a regular file only";
}

std::string PresetText(const Preset& preset) {
    QJsonArray routes;
    for (const int input : preset.routing) {
        routes.append(input + 1);
    }
    QJsonArray inputs;
    for (const auto& setting : preset.edid) {
        QJsonObject entry{{Key("mode_code"), setting.mode}, {Key("options"), setting.options}};
        // A mode without a text leaves "mode" out; ParsePreset never reads that key, so nothing is
        // lost on loading.
        if (const auto mode = ModeText(setting.mode)) {
            entry.insert(Key("mode"), QString::fromLatin1(*mode));
        }
        inputs.append(entry);
    }
    // QJsonObject keeps its keys sorted, so the file lists them alphabetically whatever their
    // order here.
    const QJsonObject root{
        {Key("format"), kFormat},
        {Key("version"), Preset::kVersion},
        {Key("name"), QString::fromStdString(NameText(preset.name))},
        {Key("routes"), routes},
        {Key("inputs"), inputs},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

bool SavePreset(const Preset& preset, const std::string& path, std::string& error) {
    // The assignment also clears an error left from an earlier call when the target is acceptable.
    if (error = PresetTargetProblem(path); !error.empty()) {
        return false;
    }
    QSaveFile file(QString::fromStdString(path));
    const std::string text = PresetText(preset);
    // The conditions run in order and stop at the first failure. Only commit puts the new content
    // in place of the old, so a failed open or write leaves an existing preset as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) < 0 || !file.commit()) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

std::optional<Preset> LoadPreset(const std::string& path, std::string& error) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) {
        error = path + ": no such file";
        return std::nullopt;
    }
    // A directory or a FIFO is refused before it is opened: reading a FIFO would wait forever.
    if (!info.isFile()) {
        error = path + ": not a regular file";
        return std::nullopt;
    }
    if (info.size() > kMaxFileSize) {
        error = path + ": too large for a preset";
        return std::nullopt;
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    std::string why;
    // The read is limited as well, in case the file has grown since its size was checked.
    const QByteArray text = file.read(kMaxFileSize);
    auto preset =
        ParsePreset(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), why);
    if (!preset) {
        error = path + ": " + why;
    }
    return preset;
}

// The checks run from the outside in: JSON, format, version, then the fields. A file of a later
// version is therefore refused for its version, not for a field that may have changed. The first
// problem ends the parse, and a partly filled preset is never returned.
std::optional<Preset> ParsePreset(std::string_view text, std::string& error) {
    QJsonParseError parse{};
    // fromRawData shares the bytes of text without copying them, so they must stay alive during
    // the parse.
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &parse);
    const auto refuse = [&](const std::string& why) {
        error = why;
        return std::nullopt;
    };
    if (parse.error != QJsonParseError::NoError) {
        return refuse("not JSON (" + parse.errorString().toStdString() + " at byte " +
                      std::to_string(parse.offset) + ")");
    }
    // A root that is not an object, such as [1, 2], becomes an empty object here and fails the
    // format check below.
    const QJsonObject root = doc.object();
    if (root.value(Key("format")).toString() != kFormat) {
        return refuse("not a preset file (no \"format\": \"lumarix-preset\")");
    }
    const auto version = IntIn(root.value(Key("version")), 1, 1 << 20);
    // A version that is missing, not whole or out of range has no value and is reported as 0; a 2
    // is reported as 2.
    if (!version || *version > Preset::kVersion) {
        return refuse("preset version " + std::to_string(version.value_or(0)) +
                      " is not one this program reads (" + std::to_string(Preset::kVersion) + ")");
    }
    Preset preset;
    const QJsonValue name = root.value(Key("name"));
    // The conversion to device bytes further down runs only once the text is known to fit the
    // field and to pass IsSafeName.
    if (!name.isString() || !DeviceNameKeepsText(name.toString().toStdString())) {
        return refuse("\"name\" must be a text of at most 16 Latin-1 characters");
    }
    if (!IsSafeName(name.toString().toStdString())) {
        return refuse(std::string("\"name\": ") + kUnsafeNameMessage);
    }
    preset.name = DeviceNameFromText(name.toString().toStdString());
    // A name shorter than 16 bytes reads back from the device padded with spaces or zeros:
    // both count as the same name.
    const QJsonArray routes = root.value(Key("routes")).toArray();
    // A missing "routes", or one that is not an array, reads as an empty array and is refused here
    // too.
    if (routes.size() != 8) {
        return refuse("\"routes\" must list 8 input numbers");
    }
    for (int i = 0; i < 8; ++i) {
        const auto input = IntIn(routes[i], 1, 8);
        if (!input) {
            return refuse("\"routes\" entry " + std::to_string(i + 1) + " is no input 1-8");
        }
        // The file's input 3 is stored as index 2; the place in the list gives the output.
        preset.routing[static_cast<std::size_t>(i)] = *input - 1;
    }
    const QJsonArray inputs = root.value(Key("inputs")).toArray();
    if (inputs.size() != 8) {
        return refuse("\"inputs\" must hold 8 entries");
    }
    for (int i = 0; i < 8; ++i) {
        // An entry that is not an object becomes an empty one, so both lookups find nothing and it
        // is refused below.
        const QJsonObject entry = inputs[i].toObject();
        // The device has modes 0-11 only; a higher code would be refused after the writes
        // before it were done.
        const int lastMode = static_cast<int>(kEdidModeTexts.size()) - 1;
        const auto mode = IntIn(entry.value(Key("mode_code")), 0, lastMode);
        const auto options = IntIn(entry.value(Key("options")), 0, 255);
        if (!mode || !options) {
            return refuse("\"inputs\" entry " + std::to_string(i + 1) +
                          " needs \"mode_code\" of 0-" + std::to_string(lastMode) +
                          " and \"options\" of 0-255");
        }
        preset.edid[static_cast<std::size_t>(i)] = {*mode, *options};
    }
    return preset;
}

// Lists only what differs, so an empty result means the device already matches. With index 2
// wanted and 1 present at o = 5, the entry is number 6, "output 6: input 2 -> input 3".
std::vector<PresetWrite> PresetDifferences(const Preset& preset, const DeviceState& device) {
    std::vector<PresetWrite> writes;
    for (int o = 0; o < 8; ++o) {
        const int want = preset.routing[static_cast<std::size_t>(o)];
        const int have = device.routing[static_cast<std::size_t>(o)];
        if (want != have) {
            writes.push_back({PresetWrite::Kind::Route, o + 1,
                              "output " + std::to_string(o + 1) + ": " + InputText(have) + " -> " +
                                  InputText(want)});
        }
    }
    for (int i = 0; i < 8; ++i) {
        const auto& want = preset.edid[static_cast<std::size_t>(i)];
        const auto& have = device.edid[static_cast<std::size_t>(i)];
        // Mode and options share one write, so a change in either lists the input once.
        if (want.mode != have.mode || want.options != have.options) {
            writes.push_back({PresetWrite::Kind::Edid, i + 1,
                              "input " + std::to_string(i + 1) + " EDID: " + EdidText(have) +
                                  " -> " + EdidText(want)});
        }
    }
    // Names compare as shown, without the spaces that pad them.
    if (NameText(preset.name) != NameText(device.deviceName)) {
        writes.push_back(
            {PresetWrite::Kind::Name, 0,
             "name: \"" + NameText(device.deviceName) + "\" -> \"" + NameText(preset.name) + "\""});
    }
    return writes;
}
