#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "headless/LinkAddress.h"
#include "headless/campaign/CampaignReport.h"
#include "headless/campaign/Rollout.h"
#include "headless/campaign/UnitJob.h"

// One unit of a campaign: its loader port and the link it answers on as a control device.
struct CampaignUnit {
    LinkAddress link;
    LinkAddress control;
};

// Reads and judges the firmware file once, before any unit is asked anything (each unit's own
// model check comes when it reports its model): the report's file, checksum and line count, or
// the loader's text for a file that is no firmware.
bool PrepareCampaignFile(const std::string& path, const FirmwareSignatures& signatures,
                         CampaignReport& report, std::string& error);

// A firmware campaign over many units on the event loop's thread: a job per unit, started in
// the rollout's order, the report kept up to date in the report folder after every unit.
class CampaignRun : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Unit `index` shows `row`; `line` of `lines` is its transfer's position.
        std::function<void(std::size_t index, const RackRow& row, std::uint32_t line,
                           std::uint32_t lines)>
            changed;
        std::function<void()> finished;  // every unit ended or was left out
    };

    CampaignRun(CampaignSettings settings, std::vector<CampaignUnit> units, RolloutRules rules,
                CampaignReport report, Hooks hooks);
    ~CampaignRun() override;

    void Start();
    // No further unit starts; every running one ends now with `why` and frees its links.
    void Interrupt(const std::string& why);
    bool Finished() const { return rollout_.Finished(); }
    bool Interrupted() const { return interrupted_; }
    // The report as it stands (each unit as its job has it now), with the end time once
    // finished.
    CampaignReport Report() const { return Collected(); }
    // report.json and report.csv in the report folder; false when they could not be written.
    bool WriteReport();

private:
    void Advance();
    void OnChanged(std::size_t index);
    CampaignReport Collected() const;

    CampaignSettings settings_;
    Rollout rollout_;
    CampaignReport report_;
    Hooks hooks_;
    std::vector<std::unique_ptr<UnitJob>> jobs_;
    bool interrupted_ = false;
    bool finishedReported_ = false;
};
