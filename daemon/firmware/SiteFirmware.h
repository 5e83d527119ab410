#pragma once

#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/hub/SiteHub.h"
#include "headless/campaign/CampaignRun.h"
#include "headless/campaign/Rollout.h"

// Firmware campaigns over the site's own serial devices: the hub hands each device's port over
// for the campaign's run (its link closed, commands refused meanwhile) and takes it back once
// the campaign ended. Progress goes out as "firmware" events of the hub's feed:
// {"campaign", "state", "percent", "result", "model"} per device. Runs on the event loop.
class SiteFirmware : public QObject {
    Q_OBJECT
public:
    explicit SiteFirmware(SiteHub& hub, QObject* parent = nullptr);
    ~SiteFirmware() override;  // running campaigns end; their ports go back to the hub

    // The largest firmware file taken (a full image of 32768 lines is well below it).
    static constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

    struct Started {
        HubResult result;  // BadInput, NotFound or Locked when nothing started
        std::string id;    // the campaign's, when it started
    };
    // Checks the devices and `file` (the loader's own checks) before any device is touched,
    // then hands the devices over and starts the campaign.
    Started Start(const Actor& actor, const std::string& file,
                  const std::vector<std::string>& devices, const RolloutRules& rules);

    // {"id", "state": "running" | "ended", "by", "devices": [ids], ...the report's fields
    // (its units in the order of "devices")}; none for an unknown id.
    std::optional<QJsonObject> CampaignJson(const std::string& id) const;

private:
    struct Campaign;

    void Changed(Campaign& campaign, std::size_t index, const RackRow& row, std::uint32_t line,
                 std::uint32_t lines);
    void Finished(Campaign& campaign);

    SiteHub& hub_;
    std::map<std::string, std::unique_ptr<Campaign>> campaigns_;
    unsigned next_ = 1;
    bool stopping_ = false;
};
