/*
 * Turns a campaign's report into JSON and CSV, and reads the JSON back to find the ports worth
 * another try. Both writers walk the units in the order of the report and take the result's word
 * from UnitResultText; RetryPorts compares with the same words. A change to the JSON's keys or to
 * those words therefore has to be made for writer and reader together.
 */
#include "headless/campaign/CampaignReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// RetryPorts accepts just this format and version, so raising the version makes it refuse the
// reports written before.
const QString kFormat = QStringLiteral("lumarix-firmware-report");
constexpr int kVersion = 1;

// A default QJsonValue is null, which is how an empty text appears in the report.
QJsonValue Text(const std::string& text) {
    return text.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(text));
}

// The separator goes in front of an item once there is text before it, so "a" and "b" give "a; b"
// with nothing trailing.
std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : "; ") + item;
    }
    return out;
}

// One CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    // Quotes inside the field are doubled: a"b becomes "a""b".
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

}  // namespace

std::string CampaignReportJson(const CampaignReport& report) {
    QJsonArray units;
    for (const UnitRecord& u : report.units) {
        // Stays null unless the settings were restored. A restore that had nothing to write gives
        // an empty array instead, so a reader can tell the two apart.
        QJsonValue restored;
        if (u.settingsRestored) {
            QJsonArray writes;
            for (const auto& w : *u.settingsRestored) {
                writes.append(QString::fromStdString(w));
            }
            restored = writes;
        }
        // The file and its checksum are repeated in each unit, so that a unit's record can be read
        // by itself. QJsonObject sorts its keys, so the written order is alphabetical and not the
        // one given here.
        units.append(QJsonObject{
            {QStringLiteral("port"), QString::fromStdString(u.port)},
            {QStringLiteral("device"), Text(u.device)},
            {QStringLiteral("adapter_serial"), Text(u.adapterSerial)},
            {QStringLiteral("adapter"), Text(u.adapter)},
            {QStringLiteral("model_code"),
             u.modelCode == 0 ? QJsonValue() : QJsonValue(u.modelCode)},
            {QStringLiteral("model"), Text(u.modelName)},
            {QStringLiteral("file"), QString::fromStdString(report.file)},
            {QStringLiteral("sha256"), QString::fromStdString(report.sha256)},
            {QStringLiteral("started"), Text(u.started)},
            {QStringLiteral("ended"), Text(u.ended)},
            {QStringLiteral("lines"), static_cast<qint64>(u.lines)},
            {QStringLiteral("resends"), static_cast<qint64>(u.resends)},
            {QStringLiteral("result"), QString::fromLatin1(UnitResultText(u.result))},
            {QStringLiteral("failure"), Text(u.failure)},
            {QStringLiteral("settings_saved"), Text(u.settingsSaved)},
            {QStringLiteral("settings_restored"), restored},
        });
    }
    // Units that are still pending or running fall under none of the four counts, so in a report
    // written during the campaign the summary can add up to less than the number of units.
    const auto count = [&report](UnitResult r) {
        return static_cast<qint64>(
            std::count_if(report.units.begin(), report.units.end(),
                          [r](const UnitRecord& u) { return u.result == r; }));
    };
    const QJsonObject root{
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("file"), QString::fromStdString(report.file)},
        {QStringLiteral("sha256"), QString::fromStdString(report.sha256)},
        {QStringLiteral("lines"), static_cast<qint64>(report.fileLines)},
        {QStringLiteral("started"), Text(report.started)},
        {QStringLiteral("ended"), Text(report.ended)},
        {QStringLiteral("stopped"), Text(report.stopReason)},
        {QStringLiteral("summary"),
         QJsonObject{{QStringLiteral("ok"), count(UnitResult::Succeeded)},
                     {QStringLiteral("failed"), count(UnitResult::Failed)},
                     {QStringLiteral("skipped"), count(UnitResult::Skipped)},
                     {QStringLiteral("not_started"), count(UnitResult::NotStarted)}}},
        {QStringLiteral("units"), units},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

std::string CampaignReportCsv(const CampaignReport& report) {
    // The column names must stay in step with the order of the fields vector below; nothing checks
    // one against the other.
    std::string out =
        "port,device,adapter_serial,adapter,model_code,model,file,sha256,started,ended,lines,"
        "resends,result,failure,settings_saved,settings_restored\r\n";
    for (const UnitRecord& u : report.units) {
        // The last field has three forms: empty when nothing was restored, "nothing differed" when
        // a restore had no writes to make, else the writes joined into one text.
        const std::vector<std::string> fields = {
            u.port,
            u.device,
            u.adapterSerial,
            u.adapter,
            u.modelCode == 0 ? std::string() : std::to_string(u.modelCode),
            u.modelName,
            report.file,
            report.sha256,
            u.started,
            u.ended,
            std::to_string(u.lines),
            std::to_string(u.resends),
            UnitResultText(u.result),
            u.failure,
            u.settingsSaved,
            u.settingsRestored ? (u.settingsRestored->empty() ? std::string("nothing differed")
                                                              : Joined(*u.settingsRestored))
                               : std::string(),
        };
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Each field is quoted before the commas are added, so a comma within a path or an
            // adapter's name does not shift the columns.
            line += (i == 0 ? "" : ",") + CsvField(fields[i]);
        }
        out += line + "\r\n";
    }
    return out;
}

// It is all or nothing: one unreadable unit refuses the whole report, so that a retry never runs
// with a part of the ports. An empty list is a valid answer and means that no unit needs another
// try; callers must not take it for an error.
std::optional<std::vector<std::string>> RetryPorts(std::string_view reportJson,
                                                   std::string& error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(reportJson.data(), static_cast<qsizetype>(reportJson.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = "not JSON: " + parseError.errorString().toStdString();
        return std::nullopt;
    }
    // A document whose top level is an array gives an empty object here, and the format check then
    // refuses it.
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != kFormat) {
        error = "not a firmware report (its \"format\" is not \"lumarix-firmware-report\")";
        return std::nullopt;
    }
    // A missing version, or one that is no number, reads as 0 and is refused as well.
    if (root.value(QStringLiteral("version")).toInt() != kVersion) {
        error = "a firmware report of another version";
        return std::nullopt;
    }
    const QJsonValue units = root.value(QStringLiteral("units"));
    if (!units.isArray()) {
        error = "the report lists no units";
        return std::nullopt;
    }
    std::vector<std::string> ports;
    for (const QJsonValue& value : units.toArray()) {
        // An entry that is no object becomes an empty one and ends in the error for a missing
        // port.
        const QJsonObject unit = value.toObject();
        const QString port = unit.value(QStringLiteral("port")).toString();
        const QString result = unit.value(QStringLiteral("result")).toString();
        if (port.isEmpty() || result.isEmpty()) {
            error = "a unit of the report has no port or no result";
            return std::nullopt;
        }
        if (result == QLatin1String(UnitResultText(UnitResult::Failed)) ||
            result == QLatin1String(UnitResultText(UnitResult::NotStarted))) {
            ports.push_back(port.toStdString());
        }
    }
    return ports;
}
