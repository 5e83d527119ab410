#pragma once

#include <string>

#include "common/protocol/FrameParser.h"
#include "sim/Frames.h"
#include "sim/SwitcherState.h"

// How routing and EDID writes are acknowledged: with a reply of their own code, or with the
// set acknowledgement 0x09 value 1. The control program accepts either.
enum class WriteAck { OwnCode, Ack09 };

struct ControlContext {
    SwitcherState& state;
    const SwitcherState& factory;  // what "restore defaults" returns to
    WriteAck ack = WriteAck::OwnCode;
};

struct ControlAnswer {
    bool known = false;  // the code is one of the control program's
    Bytes reply;         // empty: nothing to answer
    std::string note;    // what the request changed, for the trace
};

// The switcher's answer to one control-program request. `read` is true for the letter "R".
// `b` holds the decoded bytes, code first; bytes the frame did not carry read as 0.
ControlAnswer AnswerControlRequest(ControlContext& ctx, bool read, const ReplyBuffer& b);

// The full-state reply 0x0e: eight (route, EDID mode, EDID options) triples, then the name.
Bytes FullStateReply(const SwitcherState& s);
