/*
 * Serves a firmware file to a device that asks for each line itself. Characters enter through
 * FeedChar, the parser hands completed frames to Dispatch, and from there a challenge is answered,
 * the model is recorded or a line goes out from the loaded image. Two timers take turns: polling
 * identifies the model between transfers, and the watchdog counts seconds and silence during one.
 * StartUpdate needs a known model, so Connect and a poll reply must come first. The running flag
 * decides whether line requests are served; EndTransfer clears it and returns to polling.
 */
#include "loader/protocol/CLoaderProtocol.h"

#include <cstdio>

#include "common/firmware/HexRecord.h"
#include "common/firmware/Progress.h"
#include "common/firmware/SlgForm.h"
#include "common/protocol/Handshake.h"
#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "loader/protocol/DeviceModel.h"

namespace {

// With idleTicks starting at 0, ticks 1 to 15 raise it to 15 and tick 16 fails the transfer.
constexpr std::uint16_t kIdleTicksToFail = 15;
// Two unanswered ticks raise pollCount to 2; the third drops the model.
constexpr std::uint16_t kPollTicksToDrop = 2;

const std::string kDisconnected = "Device is disconnected!";
const std::string kNoModel = "Null";

// AppendLog ends each line itself, so the record's own line feed would leave a blank line in the
// log. An empty view passes through unchanged.
std::string_view WithoutLineFeed(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// The parser's callback captures this, so the object must stay at its address while characters are
// fed.
CLoaderProtocol::CLoaderProtocol(ILoaderLink& link, ILoaderLog& log, ILoaderDisplay& display,
                                 ITimerHost& timers, IMessageBoxes& boxes)
    : link_(link),
      log_(log),
      display_(display),
      timers_(timers),
      boxes_(boxes),
      parser_([this](const ReplyBuffer& reply) { Dispatch(reply); }) {
    percentText_.reserve(32);
}

// The toggle may open or close the link, so the next step is read from IsOpen afterwards. Clearing
// the code first makes StartUpdate refuse until the device has identified itself again.
void CLoaderProtocol::Connect(const std::function<void()>& toggleConnection) {
    model_.modelName = kNoModel;
    model_.modelCode = 0;
    ShowModel();
    toggleConnection();
    if (link_.IsOpen() && transfer_.running) {
        // A transfer outlives a reconnect: it needs its silence watchdog again, and a model query
        // would mix into its lines. The silence while the link was closed was not the device's.
        transfer_.idleTicks = 0;
        timers_.StartTimer(kWatchdogTimer, kTickMs);
    } else if (link_.IsOpen()) {
        timers_.StartTimer(kModelPollTimer, kTickMs);
        model_.pollCount = 0;
        Send(BuildRequest<RequestKind::LoaderModelQuery>(code::kLoaderModel));
    } else {
        // On a closed link each poll would raise the disconnected box. The watchdog needs no stop
        // here, as it stops itself on its next tick.
        timers_.StopTimer(kModelPollTimer);
    }
}

void CLoaderProtocol::StartUpdate(const std::string& path) {
    // Checked before loading, because a load replaces the table that a running transfer is served
    // from.
    if (!IsKnownModel(model_.modelCode)) {
        log_.AppendLog("Check Device Fail!");
        return;
    }
    const LoadStatus status = image_.LoadFirmwareFile(path, model_.lineLimit);
    // A file that cannot be opened leaves the old log in place and adds its message below; other
    // results start from an empty log.
    if (status != LoadStatus::CannotOpen) {
        log_.ClearLog();
    }
    if (status != LoadStatus::Accepted) {
        log_.AppendLog(std::string(LoadStatusText(status)));
        // The table no longer holds the running transfer's file: end that transfer rather than
        // feed the device lines of a refused file.
        if (transfer_.running) {
            EndTransfer();
            log_.AppendLog("Update FW Fail!");
        }
        return;
    }
    if (!Send(BuildRequest<RequestKind::LoaderTransferStart>(code::kLoaderTransfer, 0x00,
                                                             image_.LineCount()))) {
        // A running transfer would go on with lines of the newly loaded file.
        if (transfer_.running) {
            EndTransfer();
            log_.AppendLog("Update FW Fail!");
        }
        return;
    }
    log_.ClearLog();
    log_.AppendLog("Start update FW...");
    transfer_.running = true;
    transfer_.currentLine = 0;
    transfer_.nextLine = 0;
    transfer_.seconds = 0;
    transfer_.idleTicks = 0;
    transfer_.shownLine = 1;
    figures_.Start(image_.LineCount());
    display_.ShowTransferFigures({});
    display_.SetProgressRange(0, static_cast<int>(image_.LineCount()));
    ShowProgress();
    // The timers swap here, since model queries would mix into the firmware lines; EndTransfer
    // swaps them back.
    timers_.StopTimer(kModelPollTimer);
    timers_.StartTimer(kWatchdogTimer, kTickMs);
}

void CLoaderProtocol::Restart() {
    if (Send(BuildRequest<RequestKind::LoaderRestart>(code::kLoaderRestart))) {
        log_.AppendLog("Restart system!");
    }
}

void CLoaderProtocol::FeedChar(int ch) {
    parser_.FeedChar(ch);
}

void CLoaderProtocol::Dispatch(const ReplyBuffer& reply) {
    switch (reply[0]) {
        case code::kLoaderHandshake:
            if (reply[1] == code::kChallenge) {
                AnswerChallenge(reply);
            }
            break;
        case code::kLoaderTransfer:
            transfer_.requestedLine = static_cast<std::uint32_t>(reply[2] * 256 + reply[3]);
            HandleLineRequest(reply[1]);
            break;
        case code::kLoaderModel:
            OnModelReply(reply[1], reply[2]);
            break;
        default:
            break;
    }
}

void CLoaderProtocol::AnswerChallenge(const ReplyBuffer& reply) {
    HandshakeBytes challenge{};
    // The challenge follows the command and kind bytes, so it starts at reply[2].
    for (std::size_t i = 0; i < challenge.size(); ++i) {
        challenge[i] = static_cast<std::uint8_t>(reply[2 + i]);
    }
    const HandshakeBytes answer = HandshakeAnswer(challenge);
    Send(BuildRequest<RequestKind::LoaderHandshakeAnswer>(code::kLoaderHandshake, code::kChallenge,
                                                          answer[0], answer[1], answer[2],
                                                          answer[3], answer[4]));
}

void CLoaderProtocol::OnModelReply(int code, int fillerFlag) {
    model_.pollCount = 0;
    // A dropped model has code 0, so a returning device counts as changed and gets its name and
    // limit back. An unknown code is stored too, which leaves updates refused.
    if (code != model_.modelCode) {
        const DeviceModel& model = DeviceModelOf(code);
        model_.modelCode = code;
        model_.modelName = model.name;
        model_.lineLimit = model.lineLimit;
        ShowModel();
    }
    model_.rawFillers = fillerFlag == 1;
}

// Once the model is dropped the count rests at 3, where neither branch applies: queries go on, but
// the display is not redrawn. A reply sets the count back to 0.
void CLoaderProtocol::ModelPollTick() {
    Send(BuildRequest<RequestKind::LoaderModelQuery>(code::kLoaderModel));
    if (model_.pollCount < kPollTicksToDrop) {
        ++model_.pollCount;
    } else if (model_.pollCount == kPollTicksToDrop) {
        model_.modelCode = 0;
        model_.lineLimit = 1;
        model_.modelName = kNoModel;
        ShowModel();
        model_.pollCount = kPollTicksToDrop + 1;
    }
}

void CLoaderProtocol::HandleLineRequest(int kind) {
    // Ignored requests return before idleTicks is cleared, so they cannot keep a silent transfer
    // alive.
    if (!transfer_.running || (kind != code::kLineResend && kind != code::kLineNext &&
                               kind != code::kLineFinished && kind != code::kLineByNumber)) {
        return;
    }
    transfer_.idleTicks = 0;
    const std::uint32_t lineCount = image_.LineCount();
    switch (kind) {
        case code::kLineResend: {
            const std::string_view text = image_.LineText(transfer_.currentLine);
            if (Send(text)) {
                figures_.LineSent(transfer_.currentLine);
            }
            log_.AppendLog("R");
            log_.AppendLog(std::string(WithoutLineFeed(text)));
            break;
        }
        case code::kLineNext:
            transfer_.currentLine = transfer_.nextLine;
            if (transfer_.currentLine > lineCount) {
                log_.AppendLog("Send File Complate!");
                transfer_.shownLine = static_cast<std::int32_t>(transfer_.currentLine);
                ShowProgress();
                LogTime();
                ShowSummary();
            } else {
                SendCurrentLine(transfer_.lastShownSequential, false);
            }
            break;
        case code::kLineFinished:
            transfer_.currentLine = transfer_.nextLine;
            transfer_.shownLine = static_cast<std::int32_t>(transfer_.currentLine);
            ShowProgress();
            LogTime();
            log_.AppendLog("Update FW Compate!");
            EndTransfer();
            // Must follow EndTransfer, which blanks the figures; the seconds survive it.
            ShowSummary();
            break;
        case code::kLineByNumber:
            transfer_.nextLine = transfer_.requestedLine;
            transfer_.currentLine = transfer_.requestedLine;
            if (transfer_.currentLine > lineCount) {
                log_.AppendLog("Send File over Line!");
                transfer_.shownLine = static_cast<std::int32_t>(transfer_.currentLine);
                ShowProgress();
                LogTime();
                ShowSummary();
            } else {
                SendCurrentLine(transfer_.lastShownByNumber, true);
            }
            break;
        default:
            break;
    }
}

void CLoaderProtocol::SendCurrentLine(std::int32_t& lastShown, bool retypeFiller) {
    const std::uint32_t line = transfer_.currentLine;
    const std::string_view text = image_.LineText(line);
    const bool sent =
        retypeFiller && image_.IsSlgForm() && !model_.rawFillers && IsSlgFillerLine(line)
            ? Send(RetypeFillerRecord(text))
            : Send(text);
    if (sent) {
        figures_.LineSent(line);
    }
    if (sent && lastShown != transfer_.shownLine) {
        ShowProgress();
        lastShown = transfer_.shownLine;
    }
    transfer_.shownLine = static_cast<std::int32_t>(line);
    transfer_.nextLine = line + 1;
}

void CLoaderProtocol::ShowProgress() {
    percentText_ = ProgressText(transfer_.shownLine, image_.LineCount());
    display_.ShowProgress(percentText_, transfer_.shownLine);
}

void CLoaderProtocol::OnTimer(int id) {
    if (id == kWatchdogTimer) {
        WatchdogTick();
    } else if (id == kModelPollTimer) {
        ModelPollTick();
    }
}

void CLoaderProtocol::WatchdogTick() {
    // The running flag stays set, so Connect can resume the transfer. Seconds do not advance while
    // the watchdog is stopped.
    if (!link_.IsOpen()) {
        timers_.StopTimer(kWatchdogTimer);
        return;
    }
    ++transfer_.seconds;
    figures_.Tick();
    display_.ShowTransferFigures(figures_.Text());
    if (transfer_.idleTicks < kIdleTicksToFail) {
        ++transfer_.idleTicks;
    } else if (transfer_.idleTicks == kIdleTicksToFail) {
        transfer_.running = false;
        transfer_.idleTicks = kIdleTicksToFail + 1;
    }
    if (!transfer_.running) {
        log_.AppendLog("Update FW Fail!");
        EndTransfer();
    }
}

void CLoaderProtocol::StopUpdate() {
    if (transfer_.running) {
        EndTransfer();
        log_.AppendLog("Update FW Fail!");
    }
}

// Logs nothing, so callers add their own success or failure text. With running cleared, late line
// requests are ignored.
void CLoaderProtocol::EndTransfer() {
    display_.ShowTransferFigures({});
    transfer_.running = false;
    transfer_.idleTicks = 0;
    timers_.StopTimer(kWatchdogTimer);
    // Polling belongs to an open link; on a closed one it would only raise boxes.
    if (link_.IsOpen()) {
        timers_.StartTimer(kModelPollTimer, kTickMs);
    }
}

void CLoaderProtocol::ShowModel() {
    display_.ShowModelName(model_.modelName);
}

void CLoaderProtocol::LogTime() {
    char text[32];
    std::snprintf(text, sizeof text, "Time:%d s", static_cast<int>(transfer_.seconds));
    log_.AppendLog(text);
}

// The totals go beside the percentage: the log keeps the protocol's own words.
void CLoaderProtocol::ShowSummary() {
    display_.ShowTransferFigures(figures_.Summary(static_cast<int>(transfer_.seconds)));
}

// True means only that the text was handed to the link, not that the device received it.
bool CLoaderProtocol::Send(std::string_view text) {
    if (!link_.IsOpen()) {
        boxes_.ShowMessage(kDisconnected);
        return false;
    }
    link_.SendText(text);
    return true;
}
