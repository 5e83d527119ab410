/*
 * Runs one unit's transfer without a window: the protocol gets this object as its link, log,
 * display, timer client and message boxes. Received characters and timer ticks go to the protocol
 * first and then to Step, which acts only while the model is awaited. How the transfer goes is
 * read from the protocol's log texts in AppendLog. End closes the port and sets the Ended phase,
 * after which further input is ignored.
 */
#include "headless/campaign/UnitFlash.h"

#include "common/firmware/LoadStatus.h"
#include "loader/protocol/DeviceModel.h"

// timers_ is declared before protocol_, so the host exists when the protocol takes a reference to
// it.
UnitFlash::UnitFlash(IUnitPort& port, const TimerFactory& makeTimers,
                     const FirmwareSignatures& signatures)
    : port_(port), timers_(makeTimers(*this)), protocol_(*this, *this, *this, *timers_, *this) {
    protocol_.SetFirmwareSignatures(signatures);
}

UnitFlash::~UnitFlash() {
    timers_->StopTimer(CLoaderProtocol::kWatchdogTimer);
    timers_->StopTimer(CLoaderProtocol::kModelPollTimer);
}

void UnitFlash::Start(std::string file, int modelWaitSeconds, std::function<void()> changed) {
    file_ = std::move(file);
    modelWaitSeconds_ = modelWaitSeconds;
    changed_ = std::move(changed);
    std::string error;
    bool opened = false;
    // Set before the port opens, because PortFailed ignores a unit that is still Idle.
    phase_ = Phase::WaitingForModel;
    // As Connect in the loader's dialog: the model is reset, the port opened, polling starts.
    protocol_.Connect([&] { opened = port_.Open(error); });
    if (!opened) {
        End(UnitResult::Failed, error);
        return;
    }
    changed_();
}

void UnitFlash::FeedChar(int ch) {
    if (phase_ == Phase::Ended) {
        return;
    }
    // The protocol may end the unit within this call; Step then finds another phase and does
    // nothing.
    protocol_.FeedChar(ch);
    Step();
}

void UnitFlash::SendText(std::string_view text) {
    port_.Send(text);
    lastSentLine_ = !text.empty() && text.front() != '@';  // a firmware line, not a request
    linesSent_ += lastSentLine_ ? 1 : 0;
}

void UnitFlash::AppendLog(const std::string& text) {
    if (phase_ == Phase::Ended) {
        return;
    }
    // The texts are compared whole, so their spelling must match what the protocol logs, or the
    // phase does not move on.
    if (text == "Start update FW...") {
        phase_ = Phase::Transferring;
        changed_();
    } else if (text == "R") {
        // The line just sent went again: counted apart, so that the lines match the unit's.
        ++resends_;
        linesSent_ -= lastSentLine_ && linesSent_ > 0 ? 1 : 0;
    } else if (text == "Update FW Compate!") {
        End(UnitResult::Succeeded, {});
    } else if (text == "Update FW Fail!") {
        End(UnitResult::Failed, "Update FW Fail! The unit asked for no line for 16 s (at line " +
                                    std::to_string(line_) + " of " + std::to_string(LineCount()) +
                                    ")");
    }
}

void UnitFlash::ShowModelName(const std::string& name) {
    modelName_ = name;
    // Stays true once a model code other than 0 was seen.
    modelReported_ = modelReported_ || protocol_.Model().modelCode != 0;
}

void UnitFlash::ShowProgress(const std::string&, int position) {
    line_ = position < 0 ? 0 : static_cast<std::uint32_t>(position);
    changed_();
}

void UnitFlash::OnTimer(int id) {
    if (phase_ == Phase::Ended) {
        return;
    }
    // Each poll tick counts as one second of the wait, whatever period the timer runs at.
    if (id == CLoaderProtocol::kModelPollTimer && phase_ == Phase::WaitingForModel) {
        ++waitedSeconds_;
    }
    protocol_.OnTimer(id);
    Step();
}

void UnitFlash::ShowMessage(const std::string& text, const std::string& detail) {
    if (phase_ != Phase::Ended) {
        End(UnitResult::Failed, detail.empty() ? text : text + " (" + detail + ")");
    }
}

void UnitFlash::Step() {
    if (phase_ != Phase::WaitingForModel) {
        return;
    }
    const int code = protocol_.Model().modelCode;
    if (modelReported_ && !IsKnownModel(code)) {
        End(UnitResult::Skipped, "Check Device Fail! The unit reports model code " +
                                     std::to_string(code) +
                                     ", which takes no firmware of this loader");
        return;
    }
    if (modelReported_) {
        // The call logs its start through AppendLog, which moves the phase to Transferring; the
        // last branch below relies on that. A file too long for the model is a skip, other load
        // problems are failures.
        protocol_.StartUpdate(file_);
        const LoadStatus status = protocol_.Image().Status();
        if (status == LoadStatus::NotMatch) {
            End(UnitResult::Skipped,
                std::string(LoadStatusText(status)) + " " + modelName_ + " takes at most " +
                    std::to_string(protocol_.Model().lineLimit) + " lines; the file has more");
        } else if (status != LoadStatus::Accepted) {
            End(UnitResult::Failed, std::string(LoadStatusText(status)) + " (" + file_ + ")");
        } else if (phase_ != Phase::Transferring && phase_ != Phase::Ended) {
            End(UnitResult::Failed, "the transfer did not start");
        }
        return;
    }
    // Tested after the model, so a model that arrives on the last tick still counts.
    if (waitedSeconds_ >= modelWaitSeconds_) {
        End(UnitResult::Failed, "Check Device Fail! No model reported within " +
                                    std::to_string(modelWaitSeconds_) + " s (--model-wait)");
    }
}

void UnitFlash::PortFailed(const std::string& text) {
    if (phase_ != Phase::Ended && phase_ != Phase::Idle) {
        End(UnitResult::Failed, text);
    }
}

// Unlike PortFailed this also ends an Idle unit; changed_ does nothing until Start sets it.
void UnitFlash::Abort(const std::string& text) {
    if (phase_ != Phase::Ended) {
        End(UnitResult::Failed, text);
    }
}

// The phase changes first, so that whatever closing the port sets off is ignored. changed_ runs
// last, when result and text are in place for its reader.
void UnitFlash::End(UnitResult result, std::string text) {
    phase_ = Phase::Ended;
    result_ = result;
    text_ = std::move(text);
    timers_->StopTimer(CLoaderProtocol::kWatchdogTimer);
    timers_->StopTimer(CLoaderProtocol::kModelPollTimer);
    port_.Close();
    changed_();
}
