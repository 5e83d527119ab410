#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/Frames.h"
#include "sim/Peer.h"
#include "sim/Scheduler.h"
#include "sim/Trace.h"

// What the upload and loader sides need from the device: the clock, the trace, and a way to
// send a frame (through the fault settings). `onSent` learns when the frame's last byte left; it
// is never called for a frame that a fault swallowed.
struct SideIo {
    using OnSent = std::function<void(Clock::time_point)>;
    Scheduler& scheduler;
    Trace& trace;
    std::function<void(const Peer&, const Bytes&, OnSent)> send;
};

// Writes the lines one after the other to `path`; reports the outcome through `trace`.
void WriteReceivedLines(const std::string& path, const std::vector<std::string>& lines,
                        Trace& trace);
