/*
 * Keeps a JSON record of device ids with their two topic prefixes in the state folder. Reading
 * goes from the file through the parser, and writing builds the same layout, an object whose
 * "devices" array holds one object per device. The two empty optionals differ: from the parser it
 * means malformed text, from the reader it means no file, and the reader turns the first into an
 * empty list with an error text.
 */
#include "daemon/mqtt/PublishedDevices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

std::string PublishedDevicesPath(const std::string& folder) {
    return folder + "/mqtt-devices.json";
}

std::optional<std::vector<PublishedDevice>> ParsePublishedDevices(std::string_view text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        !doc.object().value(u"devices"_s).isArray()) {
        return std::nullopt;
    }
    std::vector<PublishedDevice> devices;
    for (const QJsonValue& entry : doc.object().value(u"devices"_s).toArray()) {
        const QJsonObject o = entry.toObject();
        PublishedDevice device{o.value(u"id"_s).toString().toStdString(),
                               o.value(u"prefix"_s).toString().toStdString(),
                               o.value(u"discovery_prefix"_s).toString().toStdString()};
        // A member that is missing or no string comes out as an empty string, so such an entry is
        // dropped while the others are kept.
        if (!device.id.empty() && !device.prefix.empty() && !device.discoveryPrefix.empty()) {
            devices.push_back(std::move(device));
        }
    }
    return devices;
}

std::optional<std::vector<PublishedDevice>> ReadPublishedDevices(const std::string& folder,
                                                                 std::string& error) {
    QFile file(QString::fromStdString(PublishedDevicesPath(folder)));
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = PublishedDevicesPath(folder) + ": " + file.errorString().toStdString();
        return std::vector<PublishedDevice>{};
    }
    // At most 16 MiB (16,777,216 bytes) are read; a longer file is cut there, and the cut JSON
    // normally fails to parse and is reported as no record.
    const QByteArray text = file.read(1 << 24);
    auto devices = ParsePublishedDevices(std::string_view(text.constData(), text.size()));
    if (!devices) {
        error = PublishedDevicesPath(folder) + ": not a record of published devices";
        return std::vector<PublishedDevice>{};
    }
    return devices;
}

bool WritePublishedDevices(const std::string& folder, const std::vector<PublishedDevice>& devices,
                           std::string& error) {
    QJsonArray list;
    for (const PublishedDevice& device : devices) {
        list.append(
            QJsonObject{{u"id"_s, QString::fromStdString(device.id)},
                        {u"prefix"_s, QString::fromStdString(device.prefix)},
                        {u"discovery_prefix"_s, QString::fromStdString(device.discoveryPrefix)}});
    }
    QSaveFile file(QString::fromStdString(PublishedDevicesPath(folder)));
    // The order matters: the old record is replaced only by the commit, so a failed open or write
    // leaves it as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{u"devices"_s, list}}).toJson()) < 0 ||
        !file.commit()) {
        error = PublishedDevicesPath(folder) + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}
