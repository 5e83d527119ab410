/*
 * Checks how a firmware campaign report is written as CSV and JSON, and how the JSON is read back
 * to find the ports to retry. The fixture holds one unit for each of four results, and both
 * writers get the same report. The JSON then goes to RetryPorts, which picks the units that failed
 * or were not started. Texts that are no complete report must be refused with an error.
 */
#include "headless/campaign/CampaignReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

CampaignReport ThreeUnits() {
    CampaignReport report;
    // The comma in the file name forces quoting in the CSV.
    report.file = "/srv/fw,2.slg";
    report.sha256 = "ab12";
    report.fileLines = 300;
    UnitRecord ok{.port = "COM1",
                  .device = "/dev/ttyUSB0",
                  .adapterSerial = "A50285BI",
                  .modelCode = 3,
                  .modelName = "QBW30",
                  .started = "2026-12-21T10:00:00Z",
                  .ended = "2026-12-21T10:01:24Z",
                  .lines = 300,
                  .resends = 2,
                  .result = UnitResult::Succeeded};
    ok.settingsSaved = "COM1.preset.json";
    // Two entries, to show both list forms: joined with "; " in the CSV and an array in the JSON.
    // The other units leave this unset, which the JSON writes as null.
    ok.settingsRestored = std::vector<std::string>{"output 6: input 1 -> input 3", "name"};
    UnitRecord failed{.port = "COM2", .result = UnitResult::Failed};
    // Holds a comma and double quotes, so the CSV must both quote the field and double the inner
    // quotes.
    failed.failure = "Check Device Fail! No model reported within 5 s, \"silent\"";
    UnitRecord skipped{
        .port = "COM3", .modelCode = 1, .modelName = "QAV10", .result = UnitResult::Skipped};
    UnitRecord notStarted{.port = "/dev/ttyACM0", .result = UnitResult::NotStarted};
    report.units = {ok, failed, skipped, notStarted};
    return report;
}

TEST(CampaignReportTest, Csv_HasEveryFieldAndQuotesWhatNeedsIt) {
    const std::string csv = CampaignReportCsv(ThreeUnits());
    const std::string header =
        "port,device,adapter_serial,adapter,model_code,model,file,sha256,started,ended,lines,"
        "resends,result,failure,settings_saved,settings_restored\r\n";
    ASSERT_EQ(csv.substr(0, header.size()), header);
    // The empty field after A50285BI is the adapter name, which the fixture does not set. Success
    // is written as "ok".
    EXPECT_THAT(csv, HasSubstr("COM1,/dev/ttyUSB0,A50285BI,,3,QBW30,\"/srv/fw,2.slg\",ab12,"
                               "2026-12-21T10:00:00Z,2026-12-21T10:01:24Z,300,2,ok,,"
                               "COM1.preset.json,output 6: input 1 -> input 3; name\r\n"));
    EXPECT_THAT(csv, HasSubstr(",failed,\"Check Device Fail! No model reported within 5 s, "
                               "\"\"silent\"\"\",,\r\n"));
    // Five empty fields follow the port, up to the file: an unset model code is left blank, not
    // written as a number.
    EXPECT_THAT(csv, HasSubstr("/dev/ttyACM0,,,,,,"));
}

TEST(CampaignReportTest, Json_RoundTripsIntoTheRetryOfUnitsStillWaiting) {
    const CampaignReport report = ThreeUnits();
    const std::string json = CampaignReportJson(report);
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    EXPECT_EQ(root[QStringLiteral("summary")].toObject()[QStringLiteral("failed")].toInt(), 1);
    const QJsonObject first = root[QStringLiteral("units")].toArray()[0].toObject();
    EXPECT_EQ(first[QStringLiteral("adapter_serial")].toString(), QStringLiteral("A50285BI"));
    EXPECT_EQ(first[QStringLiteral("settings_restored")].toArray().size(), 2);
    EXPECT_TRUE(root[QStringLiteral("units")]
                    .toArray()[1]
                    .toObject()[QStringLiteral("settings_restored")]
                    .isNull());

    std::string error;
    const auto ports = RetryPorts(json, error);
    ASSERT_TRUE(ports) << error;
    // COM1 succeeded and COM3 was skipped, so neither is tried again. The order is that of the
    // report.
    EXPECT_THAT(*ports, ElementsAre("COM2", "/dev/ttyACM0"));
}

TEST(CampaignReportTest, RetryPorts_RefusesWhatIsNoReport) {
    // From top to bottom: no JSON, no object, another format, another version, no units, and a
    // unit that has a port but no result.
    const char* cases[] = {
        "",
        "[]",
        "{\"format\": \"lumarix-preset\", \"version\": 1}",
        "{\"format\": \"lumarix-firmware-report\", \"version\": 2, \"units\": []}",
        "{\"format\": \"lumarix-firmware-report\", \"version\": 1}",
        "{\"format\": \"lumarix-firmware-report\", \"version\": 1, \"units\": [{\"port\": "
        "\"COM1\"}]}",
    };
    for (const char* text : cases) {
        std::string error;
        EXPECT_FALSE(RetryPorts(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
