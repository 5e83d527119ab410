/*
 * Turns a parsed reply into changes of the shared device mirror and calls on the pages. A table of
 * code ranges picks the handler, which reads its fields at fixed positions after the code byte.
 * Handlers that store page data do so before calling the page, since the calls carry at most an
 * output or input number and not the data. Replies that answer a page's command also end that
 * page's wait, at once or through a release timer.
 */
#include "control/main/ReplyDispatcher.h"

#include <algorithm>
#include <cstdint>

#include "common/protocol/ProtocolCodes.h"

namespace {

// Keeps the low eight bits of a reply element, so 0x1FF becomes 0xFF; used where the mirror stores
// bytes.
std::uint8_t Low(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

// clang-format off
const ReplyDispatcher::Row ReplyDispatcher::kRows[] = {
    {code::kRouteOutput1,   code::kRouteOutput4,   &ReplyDispatcher::RouteOne},
    {code::kRouteAll,       code::kRouteAll,       &ReplyDispatcher::RouteAll},
    {code::kEdidInput1,     code::kEdidInput4,     &ReplyDispatcher::InputSetting},
    {code::kSetAcknowledge, code::kSetAcknowledge, &ReplyDispatcher::SetAcknowledged},
    {code::kFullState,      code::kFullState,      &ReplyDispatcher::FullState},
    {code::kDebugMode,      code::kDebugMode,      &ReplyDispatcher::DebugState},
    {code::kRouteOutput5,   code::kRouteOutput8,   &ReplyDispatcher::RouteOne},
    {code::kEdidInput5,     code::kEdidInput8,     &ReplyDispatcher::InputSetting},
    {code::kDeviceName,     code::kDeviceName,     &ReplyDispatcher::DeviceName},
    {code::kNetRecord,      code::kNetRecord,      &ReplyDispatcher::NetRecord},
    {code::kChangeStamp,    code::kChangeStamp,    &ReplyDispatcher::ChangeStamp},
    {code::kUploadStep,     code::kUploadStep,     &ReplyDispatcher::UploadRequest},
    {code::kHandshake,      code::kHandshake,      &ReplyDispatcher::Handshake},
};
// clang-format on

ReplyDispatcher::ReplyDispatcher(DeviceState& device, const LinkState& links, IStatusLog& log,
                                 IMainDialogOps& dialog, const MainDialogPages& pages)
    : device_(device), links_(links), log_(log), dialog_(dialog), pages_(pages) {}

void ReplyDispatcher::DispatchReply(const ReplyBuffer& replyBuf) {
    const int code = replyBuf[0];
    // Both ends of a row's range are inclusive and the first match wins, so ranges must not
    // overlap. The code is passed on because one handler can serve several codes.
    const auto row = std::find_if(std::begin(kRows), std::end(kRows), [code](const Row& r) {
        return code >= r.first && code <= r.last;
    });
    if (row != std::end(kRows)) {
        (this->*(row->handle))(code, replyBuf);
    }
}

void ReplyDispatcher::RouteOne(int code, const ReplyBuffer& b) {
    const int output = code::OutputOfRouteCode(code);
    // Outputs count from 1 and the array from 0: output 8 goes to index 7.
    device_.routing[static_cast<std::size_t>(output - 1)] = b[1];
    pages_.routing.ShowRoute(output);
    pages_.routing.EndWait();
}

void ReplyDispatcher::RouteAll(int, const ReplyBuffer& b) {
    std::copy_n(b.begin() + 1, device_.routing.size(), device_.routing.begin());
    pages_.routing.ShowAllRoutes();
    log_.LogMessage("Load all ports success!", LOG_ROUTING);
    pages_.routing.EndWait();
}

void ReplyDispatcher::InputSetting(int code, const ReplyBuffer& b) {
    const int input = code::InputOfEdidCode(code);
    device_.edid[static_cast<std::size_t>(input - 1)] = {b[1], b[2]};
    pages_.edid.ShowInputSetting(input);
    pages_.edid.EndWait();
    log_.LogMessage("Load success!", LOG_EDID);
}

void ReplyDispatcher::SetAcknowledged(int, const ReplyBuffer& b) {
    if (b[1] != 1) {
        return;
    }
    // The success must be noted before the wait ends, because PageWait counts it only while
    // waiting. The reply is not tied to one page here, so both are told.
    pages_.routing.NoteSetSuccess();
    pages_.edid.NoteSetSuccess();
    // Over the network the device acknowledges before it has applied the setting; the pages
    // release their buttons a moment later.
    if (links_.serialOpen == 1) {
        pages_.routing.EndWait();
        pages_.edid.EndWait();
    } else {
        pages_.routing.StartReleaseTimer();
        pages_.edid.StartReleaseTimer();
    }
    log_.LogMessage("Set success!", LOG_BOTH);
}

void ReplyDispatcher::FullState(int, const ReplyBuffer& b) {
    // Each input index takes three elements from position 1: route, EDID mode, EDID options. For i
    // = 7 these are 22, 23 and 24, so the 16 name bytes start at 25.
    for (std::size_t i = 0; i < 8; ++i) {
        device_.routing[i] = b[1 + 3 * i];
        device_.edid[i] = {b[2 + 3 * i], b[3 + 3 * i]};
    }
    std::transform(b.begin() + 25, b.begin() + 41, device_.deviceName.begin(), Low);
    pages_.routing.ShowAllRoutes();
    pages_.routing.EndWait();
    for (int input = 1; input <= 8; ++input) {
        pages_.edid.ShowInputSetting(input);
    }
    pages_.edid.EndWait();
    dialog_.ShowDeviceName();
    log_.LogMessage("Load All config data success!", LOG_BOTH);
    // The network record is not part of this reply, so it is requested separately and arrives
    // through NetRecord.
    pages_.ipConfig.RequestIpConfig();
}

void ReplyDispatcher::DebugState(int, const ReplyBuffer& b) {
    pages_.system.SetDebugState(b[1]);
}

void ReplyDispatcher::DeviceName(int, const ReplyBuffer& b) {
    std::transform(b.begin() + 1, b.begin() + 17, device_.deviceName.begin(), Low);
    dialog_.ShowDeviceName();
}

void ReplyDispatcher::NetRecord(int, const ReplyBuffer& b) {
    std::transform(b.begin() + 1, b.begin() + 20, device_.netRecord.begin(), Low);
    pages_.ipConfig.ShowIpConfig();
}

void ReplyDispatcher::ChangeStamp(int, const ReplyBuffer& b) {
    // High byte first: 1 and 44 give 300. An unchanged stamp requests nothing, and neither does a
    // first stamp of 0, the mirror's initial value.
    const auto value = static_cast<std::uint16_t>(b[1] * 256 + b[2]);
    if (value != device_.changeStamp) {
        pages_.netConnect.RequestFullStateUdp();
        device_.changeStamp = value;
    }
}

void ReplyDispatcher::UploadRequest(int, const ReplyBuffer& b) {
    pages_.system.HandleUploadRequest(b[1]);
}

void ReplyDispatcher::Handshake(int, const ReplyBuffer& b) {
    if (b[1] == code::kChallenge) {
        // Elements 2 to 6 fill the five challenge bytes, which must be stored before the dialog is
        // asked to answer.
        std::transform(b.begin() + 2, b.begin() + 7, device_.challenge.begin(), Low);
        dialog_.AnswerChallenge();
    } else if (b[1] == code::kDeviceCheckResult) {
        device_.machineCheck = Low(b[2]);
        pages_.system.StartUpload();
    }
}
