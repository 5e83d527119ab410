#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/firmware/FirmwareSignatures.h"
#include "common/qt/QtUiThread.h"
#include "common/serial/CSerialLink.h"
#include "control/json/PresetFile.h"
#include "headless/DeviceSession.h"
#include "headless/LinkAddress.h"
#include "headless/campaign/CampaignReport.h"
#include "headless/campaign/RackTable.h"
#include "headless/campaign/UnitFlash.h"

// What every unit of a campaign is done with.
struct CampaignSettings {
    std::string file;
    int modelWaitSeconds = 5;
    bool keepSettings = false;
    std::string reportFolder;  // where the report and the preset files go
    FirmwareSignatures signatures = DefaultFirmwareSignatures();
};

// A unit's loader port on the serial driver. Closing waits for the event loop's next turn: the
// driver is not closed from inside its own delivery of a byte.
class SerialUnitPort : public QObject, public IUnitPort, public ISerialOwner {
    Q_OBJECT
public:
    explicit SerialUnitPort(LinkAddress link);
    void Deliver(UnitFlash* flash) { flash_ = flash; }

    bool Open(std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void Send(std::string_view text) override { serial_.SendText(text); }

    void OnReceivedChar(int ch, unsigned) override;
    void OnPortError(const std::string& text) override;

private:
    LinkAddress link_;
    QtUiThread ui_;
    CSerialLink serial_;
    bool open_ = false;
    UnitFlash* flash_ = nullptr;
};

// One unit through the campaign: its settings saved over its control link (with
// --keep-settings), its firmware sent, its settings written back once it answers as a control
// device again. Each step that ends a link lets the event loop turn before the next one opens
// a link, so that a control link on the loader's port finds it free.
class UnitJob : public QObject {
    Q_OBJECT
public:
    UnitJob(const CampaignSettings& settings, LinkAddress link, LinkAddress control,
            std::function<void()> changed);
    ~UnitJob() override;

    void Start();
    // Ends the unit now (Ctrl-C): its links are released, its result is a failure.
    void Abort(const std::string& text);
    bool Ended() const { return ended_; }
    const UnitRecord& Record() const { return record_; }
    RackRow Row() const;
    std::uint32_t Line() const { return flash_ ? flash_->ShownLine() : 0; }
    std::uint32_t Lines() const { return flash_ ? flash_->LineCount() : 0; }

private:
    enum class Stage { Waiting, Saving, Flashing, Restoring, Ended };

    void SaveSettings();
    void StartFlash();
    void FlashChanged();
    void TryRestore();
    void WriteBack(std::size_t index, std::shared_ptr<std::vector<std::string>> written);
    void EndSession();  // on the loop's next turn
    void Finish(UnitResult result, const std::string& text);
    // `work` on the event loop's next turn (after a link's deferred close).
    void Later(std::function<void()> work, int ms = 0);

    const CampaignSettings& settings_;
    LinkAddress link_;
    LinkAddress control_;
    std::function<void()> changed_;
    UnitRecord record_;
    Stage stage_ = Stage::Waiting;
    bool ended_ = false;
    SerialUnitPort port_;
    std::unique_ptr<UnitFlash> flash_;
    std::unique_ptr<DeviceSession> session_;
    std::optional<Preset> preset_;
    std::vector<PresetWrite> writes_;
    QElapsedTimer restoreClock_;
};
