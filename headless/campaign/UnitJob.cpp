/*
 * Takes one unit through the campaign as a chain of event loop callbacks: save the settings if
 * asked, send the firmware, then write the settings back. SerialUnitPort passes the driver's
 * characters and errors to UnitFlash, whose change callback leads back into FlashChanged. Links
 * close on a later turn of the loop, so a step that needs the port again is queued with Later.
 * Finish alone sets the final result, and the queued steps test ended_ first because an abort may
 * have come in between.
 */
#include "headless/campaign/UnitJob.h"

#include <QDateTime>
#include <QTimer>

#include "common/qt/QtTimerHost.h"
#include "common/serial/AdapterInfo.h"
#include "common/serial/PortMap.h"
#include "control/main/DeviceName.h"

namespace {

// After the update the unit restarts; each state read of the come-back waits this long.
constexpr int kComeBackReadMs = 2000;
// The pause before another attempt, so that a link that fails at once is not reopened without a
// break.
constexpr int kComeBackPauseMs = 500;

std::string Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// "COM3" stays, "/dev/ttyUSB0" becomes "dev_ttyUSB0": a file name of the report folder.
std::string FileNameOf(const std::string& port) {
    std::string name = port;
    // Leading slashes go first; otherwise "/dev/ttyUSB0" would become "_dev_ttyUSB0".
    while (!name.empty() && name.front() == '/') {
        name.erase(0, 1);
    }
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    return name;
}

}  // namespace

SerialUnitPort::SerialUnitPort(LinkAddress link) : link_(std::move(link)), serial_(ui_, true) {
    serial_.RefuseFailedSetUp();  // a command line keeps no port it cannot set up
}

bool SerialUnitPort::Open(std::string& error) {
    open_ = link_.kind == LinkAddress::Kind::ComNumber
                ? serial_.Open(this, link_.com, 115200, 'N', 8, 1, CSerialLink::EV_RXCHAR)
                : serial_.OpenDevice(this, link_.path, CSerialLink::EV_RXCHAR);
    // The port counts as open only if its monitor runs as well; otherwise the driver is closed
    // again below.
    open_ = open_ && serial_.StartMonitor();
    if (!open_) {
        error = serial_.SetUpRefused() ? serial_.LastOpenError()
                                       : "Cannot open serial port: " + serial_.LastOpenError();
        serial_.Close();
    }
    return open_;
}

void SerialUnitPort::Close() {
    if (open_) {
        // Cleared at once, so that characters and errors arriving before the deferred close are
        // dropped.
        open_ = false;
        QTimer::singleShot(0, this, [this] { serial_.Close(); });
    }
}

void SerialUnitPort::OnReceivedChar(int ch, unsigned) {
    if (open_ && flash_ != nullptr) {
        flash_->FeedChar(ch);
    }
}

void SerialUnitPort::OnPortError(const std::string& text) {
    if (open_ && flash_ != nullptr) {
        flash_->PortFailed(text);
    }
}

// The settings are held by reference and must outlive the job. link_ is declared before port_, so
// it already holds the address that port_ copies.
UnitJob::UnitJob(const CampaignSettings& settings, LinkAddress link, LinkAddress control,
                 std::function<void()> changed)
    : settings_(settings),
      link_(std::move(link)),
      control_(std::move(control)),
      changed_(std::move(changed)),
      port_(link_) {
    record_.port = link_.Text();
    const auto device =
        link_.kind == LinkAddress::Kind::ComNumber ? portmap::DevicePath(link_.com) : link_.path;
    record_.device = device.value_or("");
    // Without a device path there is nothing to look up, and the adapter fields of the record are
    // left alone.
    if (const auto adapter =
            record_.device.empty() ? std::nullopt : LookUpAdapter(record_.device)) {
        record_.adapterSerial = adapter->serialNumber;
        record_.adapter = AdapterDescription(*adapter);
    }
}

UnitJob::~UnitJob() {
    // flash_ is destroyed before port_, so the port has to drop its pointer first.
    port_.Deliver(nullptr);
}

void UnitJob::Start() {
    record_.started = Now();
    if (settings_.keepSettings) {
        SaveSettings();
    } else {
        StartFlash();
    }
}

// Reads the unit's state over the control link and stores it as a preset file before any firmware
// goes out. A failure at any step ends the unit here, with its firmware untouched.
void UnitJob::SaveSettings() {
    stage_ = Stage::Saving;
    changed_();
    session_ = std::make_unique<DeviceSession>();
    std::string error;
    if (!session_->Open(control_, error)) {
        EndSession();
        Finish(UnitResult::Failed, "settings not saved, so nothing was sent: " + error);
        return;
    }
    session_->ReadState([this](const DeviceSession::Result& r) {
        if (!r.ok) {
            EndSession();
            Finish(UnitResult::Failed, "settings not saved over " + control_.Text() +
                                           ", so nothing was sent: " + r.text);
            return;
        }
        // Taken before EndSession, which empties session_.
        preset_ = Preset::FromDevice(session_->State());
        EndSession();
        const std::string path =
            settings_.reportFolder + "/" + FileNameOf(record_.port) + ".preset.json";
        std::string problem;
        if (!SavePreset(*preset_, path, problem)) {
            Finish(UnitResult::Failed, "settings not saved, so nothing was sent: " + problem);
            return;
        }
        record_.settingsSaved = path;
        // Queued behind the session's close, so that the loader finds the port free if both links
        // share it.
        Later([this] { StartFlash(); });
    });
}

void UnitJob::StartFlash() {
    if (ended_) {
        return;
    }
    stage_ = Stage::Flashing;
    flash_ = std::make_unique<UnitFlash>(
        port_, [](ITimerClient& client) { return std::make_unique<QtTimerHost>(client); },
        settings_.signatures);
    // The port needs its receiver before Start opens it, since characters without one are dropped.
    port_.Deliver(flash_.get());
    flash_->Start(settings_.file, settings_.modelWaitSeconds, [this] { FlashChanged(); });
}

void UnitJob::FlashChanged() {
    if (ended_) {
        return;
    }
    // Copied on each change, so the record also holds the figures of a transfer that fails or is
    // aborted halfway.
    record_.modelCode = flash_->ModelCode();
    record_.modelName = flash_->ModelCode() != 0 ? flash_->ModelName() : std::string();
    record_.lines = flash_->LinesSent();
    record_.resends = flash_->Resends();
    if (flash_->CurrentPhase() != UnitFlash::Phase::Ended) {
        changed_();
        return;
    }
    // Only a success with a saved preset goes on to the restore; preset_ is empty when the
    // settings were not to be kept.
    if (flash_->Result() != UnitResult::Succeeded || !preset_) {
        Finish(flash_->Result(), flash_->Text());
        return;
    }
    stage_ = Stage::Restoring;
    changed_();
    // The time allowed for the come-back runs from here, not from each attempt.
    restoreClock_.start();
    Later([this] { TryRestore(); });  // the loader's port closes first
}

void UnitJob::TryRestore() {
    if (ended_) {
        return;
    }
    // The limit is tested only after a failed attempt. With a wait of 5 s and reads that each time
    // out after 2 s, attempts begin at about 0, 2.5 and 5 s, and the third one's failure at about
    // 7 s ends the unit.
    const auto retry = [this](const std::string& why) {
        EndSession();
        if (restoreClock_.elapsed() < settings_.modelWaitSeconds * 1000LL) {
            Later([this] { TryRestore(); }, kComeBackPauseMs);
            return;
        }
        Finish(UnitResult::Failed,
               "firmware written, settings not restored: the unit did not "
               "answer as a control device over " +
                   control_.Text() + " within " + std::to_string(settings_.modelWaitSeconds) +
                   " s (" + why + "); they are in " + record_.settingsSaved);
    };
    session_ = std::make_unique<DeviceSession>();
    session_->SetReplyTimeout(kComeBackReadMs);
    std::string error;
    if (!session_->Open(control_, error)) {
        retry(error);
        return;
    }
    // retry is captured by value, because this call has returned by the time the reply comes.
    session_->ReadState([this, retry](const DeviceSession::Result& r) {
        if (!r.ok) {
            retry(r.text);
            return;
        }
        // Only what differs from the saved preset is written. If nothing does, WriteBack ends the
        // unit as a success right at index 0.
        writes_ = PresetDifferences(*preset_, session_->State());
        WriteBack(0, std::make_shared<std::vector<std::string>>());
    });
}

// Sends one write at a time: the reply to write `index` starts the next one. The descriptions of
// confirmed writes gather in the shared `written`, so a restore that breaks off still records what
// was done.
void UnitJob::WriteBack(std::size_t index, std::shared_ptr<std::vector<std::string>> written) {
    if (ended_) {
        return;
    }
    if (index == writes_.size()) {
        EndSession();
        record_.settingsRestored = *written;
        Finish(UnitResult::Succeeded, {});
        return;
    }
    const PresetWrite& w = writes_[index];
    auto next = [this, index, written](const DeviceSession::Result& r) {
        if (!r.ok) {
            EndSession();
            record_.settingsRestored = *written;
            Finish(UnitResult::Failed,
                   "firmware written, settings not all restored: failed to "
                   "write " +
                       writes_[index].description + ": " + r.text);
            return;
        }
        written->push_back(writes_[index].description);
        WriteBack(index + 1, written);
    };
    // Numbers count from 1 and the preset's arrays from 0, and a stored routing value is raised by
    // one as well: number 3 with routing[2] equal to 4 calls Route(5, 3). The name write does not
    // use it.
    const auto number = static_cast<std::size_t>(w.number - 1);
    switch (w.kind) {
        case PresetWrite::Kind::Route:
            session_->Route(preset_->routing[number] + 1, w.number, next);
            break;
        case PresetWrite::Kind::Edid:
            session_->WriteEdid(w.number, preset_->edid[number], next);
            break;
        case PresetWrite::Kind::Name:
            session_->WriteName(DeviceNameText(preset_->name), next);
            break;
    }
}

// session_ is empty as soon as this returns, so a second call does nothing and a new session can
// be created; the queued lambda keeps the old one alive until it is closed.
void UnitJob::EndSession() {
    if (session_) {
        // Not from inside the session's own callback: on the loop's next turn.
        std::shared_ptr<DeviceSession> ending(session_.release());
        QTimer::singleShot(0, this, [ending] { ending->Close(); });
    }
}

void UnitJob::Abort(const std::string& text) {
    if (ended_) {
        return;
    }
    // Ended first, so that what the aborted steps report afterwards does not replace the text.
    Finish(UnitResult::Failed, text);
    if (session_) {
        session_->Abort(text);
        EndSession();
    }
    if (flash_) {
        flash_->Abort(text);  // releases the loader's port
    }
}

// The first result stands and later calls are ignored. ended_ and the record are complete before
// changed_ runs, since its receiver may read them.
void UnitJob::Finish(UnitResult result, const std::string& text) {
    if (ended_) {
        return;
    }
    ended_ = true;
    stage_ = Stage::Ended;
    record_.result = result;
    record_.failure = text;
    record_.ended = Now();
    changed_();
}

void UnitJob::Later(std::function<void()> work, int ms) {
    // With the job as context, Qt drops the pending work if the job is destroyed first.
    QTimer::singleShot(ms, this, std::move(work));
}

RackRow UnitJob::Row() const {
    RackRow row;
    row.port = record_.port;
    row.model = record_.modelName;
    switch (stage_) {
        case Stage::Waiting:
            row.state = "waiting";
            break;
        case Stage::Saving:
            row.state = "saving settings";
            break;
        case Stage::Flashing:
            // StartFlash sets this stage and creates flash_ in the same call, so the pointer is
            // valid here.
            row.state = flash_->CurrentPhase() == UnitFlash::Phase::Transferring
                            ? "sending"
                            : "waiting for model";
            break;
        case Stage::Restoring:
            row.state = "restoring settings";
            break;
        case Stage::Ended:
            row.state = "done";
            break;
    }
    // A file that was loaded but never sent, as for a skipped unit, shows no percentage. The line
    // count above 0 also guards the division.
    if (flash_ && flash_->LineCount() > 0 &&
        (flash_->CurrentPhase() == UnitFlash::Phase::Transferring || record_.lines > 0)) {
        const std::uint32_t lines = flash_->LineCount();
        const std::uint32_t line = std::min(flash_->ShownLine(), lines);
        row.percent = static_cast<int>(100ULL * line / lines);
        if (flash_->Seconds() > 0 && stage_ == Stage::Flashing) {
            const double rate = static_cast<double>(line) / flash_->Seconds();
            row.linesPerSecond = rate;
            // At a rate of 0 the time left is unknown and stays empty.
            if (rate > 0) {
                row.secondsLeft = static_cast<int>((lines - line) / rate);
            }
        }
    }
    if (ended_) {
        row.result = UnitResultText(record_.result);
        if (!record_.failure.empty()) {
            row.result += ": " + record_.failure;
        }
    }
    return row;
}
