#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/firmware/TransferFigures.h"

class IFrameSender;
class IMessageBoxes;
class ITimerHost;
class IUploadView;
class LineTable;
struct DeviceState;

// The firmware upload of the system page. The device starts it by answering a device check and
// then asks for the lines of the file one at a time; lines go out over whichever link is up.
class UploadTransfer {
public:
    static constexpr int kClockTimer = 2;
    static constexpr int kClockPeriodMs = 1000;

    UploadTransfer(const DeviceState& device, IFrameSender& sender, IMessageBoxes& boxes,
                   ITimerHost& timers, IUploadView& view);
    ~UploadTransfer();
    UploadTransfer(const UploadTransfer&) = delete;
    UploadTransfer& operator=(const UploadTransfer&) = delete;

    void OnLoadFile();
    void OnUpdataFw();
    // Reply 0x60 sub-code 2, after DeviceState::machineCheck has been stored.
    void StartUpload();
    // Reply 0x53: 1 sends the current line again, 2 the next one.
    void HandleUploadRequest(int kind);
    void OnClockTick();

private:
    bool LoadUploadFile();
    void SendLine(const std::string& text);
    void ShowProgress();

    const DeviceState& device_;
    IFrameSender& sender_;
    IMessageBoxes& boxes_;
    ITimerHost& timers_;
    IUploadView& view_;

    // The running upload keeps its own file: a new start reads into the spare table and takes it
    // over only once the device has been asked to start, so a refused file is never sent.
    std::unique_ptr<LineTable> lines_;
    std::unique_ptr<LineTable> spare_;

    bool running_ = false;
    std::uint32_t currentLine_ = 0;
    std::uint32_t nextLine_ = 0;
    std::int32_t seconds_ = 0;
    std::int32_t shownLine_ = 1;
    TransferFigures figures_{std::nullopt};  // nothing ends a silent upload
};
