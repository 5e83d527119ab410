#pragma once

#include "common/protocol/FrameParser.h"
#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/main/PageOperations.h"

// Acts on one complete reply by its first byte: stores what it carries in DeviceState and calls
// the page operations concerned, in a fixed order. Unlisted codes are dropped.
class ReplyDispatcher {
public:
    ReplyDispatcher(DeviceState& device, const LinkState& links, IStatusLog& log,
                    IMainDialogOps& dialog, const MainDialogPages& pages);

    void DispatchReply(const ReplyBuffer& replyBuf);

private:
    using Handler = void (ReplyDispatcher::*)(int code, const ReplyBuffer& b);
    struct Row {
        int first;
        int last;
        Handler handle;
    };
    static const Row kRows[];

    void RouteOne(int code, const ReplyBuffer& b);
    void RouteAll(int code, const ReplyBuffer& b);
    void InputSetting(int code, const ReplyBuffer& b);
    void SetAcknowledged(int code, const ReplyBuffer& b);
    void FullState(int code, const ReplyBuffer& b);
    void DebugState(int code, const ReplyBuffer& b);
    void DeviceName(int code, const ReplyBuffer& b);
    void NetRecord(int code, const ReplyBuffer& b);
    void ChangeStamp(int code, const ReplyBuffer& b);
    void UploadRequest(int code, const ReplyBuffer& b);
    void Handshake(int code, const ReplyBuffer& b);

    DeviceState& device_;
    const LinkState& links_;
    IStatusLog& log_;
    IMainDialogOps& dialog_;
    MainDialogPages pages_;
};
