#pragma once

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "daemon/DaemonConfig.h"
#include "daemon/DeviceLink.h"
#include "daemon/RetryPause.h"

// One configured switcher of the site: it owns the device's link (a serial port has one owner),
// opens it, and retries a lost device with a growing pause. It keeps the last state the device
// reported and whether it is online, and runs the commands it is given one at a time in arrival
// order: those that arrive before the first open ended wait for it, an offline device refuses
// at once, and a loss or a stop answers every waiting command with a text that says so.
// Answers come on the event loop, never inside the call that was given them.
class SiteDevice : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const CommandOutcome&)>;

    SiteDevice(const DeviceConfig& config, DeviceLinkFactory factory, QObject* parent = nullptr);
    ~SiteDevice() override;  // stops first

    void Start();  // opens the device
    // Closes the link; commands that waited or ran end with a text that says so.
    void Stop();

    const std::string& Id() const { return config_.id; }
    const DeviceConfig& Config() const { return config_; }
    // A new configuration of the same link (its command list): the link stays.
    void SetConfig(const DeviceConfig& config) { config_ = config; }

    bool IsOnline() const { return reach_ == Reach::Online; }
    // The state JSON of `lumarixctl status --json` last read; empty before the first read.
    // Kept as its compact text (a tenth of the object's heap, for a thousand devices), read
    // into an object only when asked.
    QJsonObject State() const;
    // The same as compact JSON text: unchanged as long as the state is.
    const QByteArray& StateText() const { return stateText_; }
    // Change-stamp polls that went unanswered, and how often the device was lost (failed
    // attempts to open it included).
    std::uint64_t PollFailures() const;
    std::uint64_t Losses() const { return losses_; }

    void Execute(const DeviceCommand& command, Done done);

    // A firmware update takes the serial port: the link closes (commands that waited end
    // with a text that says so), no retry opens it, and commands are refused until TakeBack.
    void HandOver();
    // The update ended: the link opens again and reads the device's state afresh.
    void TakeBack();
    bool Updating() const { return updating_; }
    // Why a command is refused meanwhile.
    std::string UpdatingText() const;

signals:
    void StateRead();
    void AvailabilityChanged(bool online);

private:
    struct Pending {
        DeviceCommand command;
        Done done;
    };
    // Unknown until the first open ended: commands wait for it instead of being refused.
    enum class Reach { Unknown, Online, Offline };

    void Open();
    void LinkStateRead(const QJsonObject& state);
    void LinkLost(const std::string& reason);
    void SetOnline(bool online);
    void RunNext();
    // Answers every command of the queue as failed: the one running as unanswered with
    // `running`, the others as not sent with `waiting`.
    void AnswerQueue(const std::string& running, const std::string& waiting);
    // Calls `done` from the event loop: out of the link's own calls, so that whoever is
    // answered may stop this device.
    void Answer(Done done, CommandOutcome outcome);

    DeviceConfig config_;
    DeviceLinkFactory factory_;
    std::unique_ptr<IDeviceLink> link_;
    unsigned generation_ = 0;  // events of an older link are ignored
    Reach reach_ = Reach::Unknown;
    bool started_ = false;
    bool stopping_ = false;
    bool updating_ = false;  // handed over to a firmware update
    QTimer retry_;
    RetryPause pause_;
    std::string lastLossReason_;
    QByteArray stateText_;
    std::deque<Pending> queue_;  // the front one runs while running_
    bool running_ = false;
    bool stateHeld_ = false;  // a state read while a command ran, told after its answer
    std::uint64_t pollFailuresBefore_ = 0;  // of the links before this one
    std::uint64_t losses_ = 0;
};
