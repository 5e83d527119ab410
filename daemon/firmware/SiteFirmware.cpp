/*
 * Start checks a request, writes the image into a temporary folder that the campaign owns, hands
 * the devices' ports over and starts the run. The run reports back through two hooks: Changed
 * turns row updates into feed events, and Finished returns the ports, publishes each unit's result
 * and trims the kept campaigns. The device list, the run's units and its report share one order,
 * so an index into one fits the others. A campaign stays in campaigns_ after its end, so that
 * CampaignJson can still read its report.
 */
#include "daemon/firmware/SiteFirmware.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <algorithm>
#include <set>

#include "daemon/Log.h"
#include "daemon/hub/SiteDevice.h"
#include "headless/LinkAddress.h"

using namespace Qt::StringLiterals;

namespace {

// Ended campaigns kept for GET /api/firmware/{id}; the oldest goes first.
constexpr std::size_t kKeptCampaigns = 16;
// How long each unit's loader has to report its model once its port is open.
constexpr int kModelWaitSeconds = 30;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The run is declared after the folder and so destroyed before it, while the files it was given
// still exist. The map holds campaigns by pointer, so their addresses stay fixed for the hooks.
struct SiteFirmware::Campaign {
    std::string id;
    std::string by;
    std::vector<std::string> devices;
    QTemporaryDir folder;  // the file and the report
    std::unique_ptr<CampaignRun> run;
    bool ended = false;
};

SiteFirmware::SiteFirmware(SiteHub& hub, QObject* parent) : QObject(parent), hub_(hub) {}

SiteFirmware::~SiteFirmware() {
    // No events from here on: the front end that owns this may be half gone.
    stopping_ = true;
    for (auto& [id, campaign] : campaigns_) {
        if (!campaign->ended) {
            // The run is interrupted before its ports go back to the hub, the same order as at a
            // normal end.
            campaign->run->Interrupt("the service stopped");
            for (const std::string& device : campaign->devices) {
                // Devices are looked up by id again, and one the hub does not know is passed over.
                if (SiteDevice* d = hub_.Device(device)) {
                    d->TakeBack();
                }
            }
        }
    }
}

// Every refusal returns before the first HandOver, so nothing has to be undone; the temporary
// folder goes with the local campaign pointer. A refused request uses up no id either, since next_
// moves on only after the last check.
SiteFirmware::Started SiteFirmware::Start(const Actor& actor, const std::string& file,
                                          const std::vector<std::string>& devices,
                                          const RolloutRules& rules) {
    const auto refuse = [](HubError error, std::string text) {
        return Started{{error, std::move(text)}, {}};
    };
    if (devices.empty()) {
        return refuse(HubError::BadInput, "name the devices to update: ?devices=a,b");
    }
    std::vector<CampaignUnit> units;
    std::set<std::string> seen;
    for (const std::string& id : devices) {
        // A device listed twice would give two units on one port, so "a,b,a" is refused at its
        // third entry.
        if (!seen.insert(id).second) {
            return refuse(HubError::BadInput, id + " is given twice");
        }
        SiteDevice* device = hub_.Device(id);
        if (device == nullptr) {
            return refuse(HubError::NotFound, "no device " + id + " on this site");
        }
        std::string error;
        const auto link = LinkAddress::ParseSerial(device->Config().link, error);
        if (!link) {
            return refuse(HubError::BadInput, id + ": its link " + device->Config().link +
                                                  " is no serial port; the loader runs over "
                                                  "serial only");
        }
        if (device->Updating()) {
            return refuse(HubError::Locked, device->UpdatingText());
        }
        // Pushed in the order of `devices`; Changed and Finished index campaign.devices by the
        // unit's position.
        units.push_back({*link, *link});
    }
    if (file.size() > kMaxFileBytes) {
        return refuse(HubError::BadInput, "the firmware file is larger than " +
                                              std::to_string(kMaxFileBytes) + " bytes");
    }
    auto campaign = std::make_unique<Campaign>();
    const std::string path = campaign->folder.filePath(u"firmware.slg"_s).toStdString();
    QFile out(Q(path));
    // A short write or a failed flush counts as a failure too, since a full disk may show only
    // when the buffered bytes go out. A cut-off image must not reach the check below.
    if (!campaign->folder.isValid() || !out.open(QIODevice::WriteOnly) ||
        out.write(file.data(), static_cast<qint64>(file.size())) !=
            static_cast<qint64>(file.size()) ||
        !out.flush()) {
        return refuse(HubError::Storage, "the firmware file could not be kept for the update");
    }
    out.close();
    CampaignSettings settings{.file = path,
                              .modelWaitSeconds = kModelWaitSeconds,
                              .keepSettings = false,
                              .reportFolder = campaign->folder.path().toStdString()};
    CampaignReport report;
    std::string error;
    if (!PrepareCampaignFile(path, settings.signatures, report, error)) {
        // The loader's text names the temporary path; the client sent no name.
        if (const auto at = error.find(" (" + path + ")"); at != std::string::npos) {
            error.erase(at);
        }
        return refuse(HubError::BadInput, "not a firmware file for these devices: " + error);
    }
    report.file = "firmware.slg";

    campaign->id = std::to_string(next_++);
    campaign->by = actor.user;
    campaign->devices = devices;
    // The hooks keep this raw pointer. Moving the unique_ptr into the map later does not move the
    // campaign itself.
    Campaign* c = campaign.get();
    CampaignRun::Hooks hooks{
        .changed = [this, c](std::size_t index, const RackRow& row, std::uint32_t line,
                             std::uint32_t lines) { Changed(*c, index, row, line, lines); },
        .finished = [this, c] { Finished(*c); },
    };
    campaign->run = std::make_unique<CampaignRun>(settings, std::move(units), rules,
                                                  std::move(report), std::move(hooks));
    // Each id was found in the checking loop above, hence no null test here.
    for (const std::string& id : devices) {
        hub_.Device(id)->HandOver();
    }
    LogLine(LogLevel::Info, "firmware campaign " + campaign->id + " by " + actor.user + " for " +
                                std::to_string(devices.size()) + " device(s)");
    // The ports closed above; the campaign opens them on the loop's next turn.
    campaign->run->Start();
    // Entered before the event loop turns again, so Finished and CampaignJson find the campaign in
    // the map.
    campaigns_[campaign->id] = std::move(campaign);
    // `campaign` is null after the move, so the id is read through c.
    return {{}, c->id};
}

void SiteFirmware::Changed(Campaign& campaign, std::size_t index, const RackRow& row,
                           std::uint32_t line, std::uint32_t lines) {
    if (stopping_) {
        return;
    }
    QJsonObject values{
        {u"campaign"_s, Q(campaign.id)},
        {u"state"_s, Q(row.state)},
        {u"percent"_s, row.percent  ? *row.percent
                       : lines != 0 ? static_cast<int>(std::uint64_t{line} * 100 / lines)
                                    : 0},
        {u"line"_s, static_cast<qint64>(line)},
        {u"lines"_s, static_cast<qint64>(lines)},
        {u"model"_s, row.model.empty() ? QJsonValue() : QJsonValue(Q(row.model))},
        {u"result"_s, row.result.empty() ? QJsonValue() : QJsonValue(Q(row.result))}};
    hub_.Events().Publish({0, "firmware", campaign.devices[index], values, campaign.by});
}

void SiteFirmware::Finished(Campaign& campaign) {
    if (stopping_) {
        return;
    }
    // Set before any event goes out, so a client that asks for the campaign on such an event
    // already reads "ended". It also keeps the destructor from taking the ports back a second
    // time.
    campaign.ended = true;
    const CampaignReport report = campaign.run->Report();
    for (std::size_t i = 0; i < campaign.devices.size(); ++i) {
        const std::string& id = campaign.devices[i];
        if (SiteDevice* device = hub_.Device(id)) {
            // The port goes back before this device's event is published, so whoever reacts to the
            // event finds the device returned to the hub.
            device->TakeBack();
        }
        const UnitRecord& unit = report.units[i];
        // The percentage is the unit's share of the file's lines, so a unit that stopped at 24576
        // of 32768 ends with 75, not 100.
        QJsonObject values{
            {u"campaign"_s, Q(campaign.id)},
            {u"state"_s, u"ended"_s},
            {u"percent"_s, report.fileLines != 0 ? static_cast<int>(std::uint64_t{unit.lines} *
                                                                    100 / report.fileLines)
                                                 : 0},
            {u"result"_s, QLatin1String(UnitResultText(unit.result))},
            {u"failure"_s, unit.failure.empty() ? QJsonValue() : QJsonValue(Q(unit.failure))}};
        hub_.Events().Publish({0, "firmware", id, values, campaign.by});
    }
    LogLine(LogLevel::Info, "firmware campaign " + campaign.id + " ended");
    // The oldest ended campaigns go once more than kKeptCampaigns are kept.
    while (campaigns_.size() > kKeptCampaigns) {
        auto oldest = std::find_if(campaigns_.begin(), campaigns_.end(),
                                   [](const auto& entry) { return entry.second->ended; });
        // With no ended campaign to drop, or only this one found, the map stays above the limit
        // until a later campaign ends. Running campaigns count towards the limit but are not
        // dropped.
        if (oldest == campaigns_.end() || oldest->second.get() == &campaign) {
            break;
        }
        // Not from inside another campaign's hook: this one's own run is still on the stack.
        campaigns_.erase(oldest);
    }
}

std::optional<QJsonObject> SiteFirmware::CampaignJson(const std::string& id) const {
    const auto found = campaigns_.find(id);
    if (found == campaigns_.end()) {
        return std::nullopt;
    }
    const Campaign& campaign = *found->second;
    // The report is written as text and parsed back, so its fields appear here just as
    // CampaignReportJson names them. The keys inserted below replace any of the same name.
    const std::string text = CampaignReportJson(campaign.run->Report());
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    QJsonArray devices;
    for (const std::string& device : campaign.devices) {
        devices.append(Q(device));
    }
    json.insert(u"id"_s, Q(campaign.id));
    json.insert(u"state"_s, campaign.ended ? u"ended"_s : u"running"_s);
    json.insert(u"by"_s, Q(campaign.by));
    json.insert(u"devices"_s, devices);
    return json;
}
