/*
 * Runs one upload as a loop of requests and lines. Start clears the state and asks for the first
 * line; OnLine stores or compares what arrives, then asks again or goes to End, which reports the
 * figures and writes the lines out. One timer guards the request in flight: Ask sets it anew, a
 * line or End cancels it. running_ tells whether more lines are wanted, awaiting_ whether one is
 * due right now.
 */
#include "sim/UploadSide.h"

#include <chrono>
#include <cstdio>

namespace {

bool IsEndRecord(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line == ":00000001FF";
}

}  // namespace

void UploadSide::Start(const Peer& peer) {
    if (running_) {
        io_.trace.Event("upload restarted; the lines received so far are dropped");
        io_.scheduler.Cancel(silenceTimer_);
    }
    peer_ = peer;
    running_ = true;
    lines_.clear();
    bytes_ = 0;
    resends_ = 0;
    mismatches_ = 0;
    started_ = Clock::now();
    io_.trace.Event("upload started by " + peer.Describe());
    Ask(Next);
}

void UploadSide::Ask(Kind kind) {
    lastKind_ = kind;
    awaiting_ = running_;
    io_.send(peer_, {0x53, kind}, {});
    io_.scheduler.Cancel(silenceTimer_);
    if (running_) {
        silenceTimer_ = io_.scheduler.After(std::chrono::milliseconds(options_.uploadIdleMs),
                                            [this] { OnSilence(); });
    }
}

void UploadSide::OnLine(std::string_view line) {
    awaiting_ = false;
    io_.scheduler.Cancel(silenceTimer_);
    // A line asked for with Resend is a second copy: it is compared with the last one stored and
    // not added, so lines_ and bytes_ do not count it twice.
    if (lastKind_ == Resend) {
        const bool same = !lines_.empty() && lines_.back() == line;
        mismatches_ += same ? 0 : 1;
        io_.trace.Note(same ? "resent line matches" : "resent line DIFFERS from the first copy");
    } else {
        lines_.emplace_back(line);
        bytes_ += line.size();
    }
    const std::size_t count = lines_.size();
    if (IsEndRecord(line)) {
        End("end record");
    } else if (options_.stopAfter != 0 && count >= options_.stopAfter) {
        // Cleared before End, which would otherwise send its extra request; Finish does the same.
        running_ = false;
        io_.trace.Event("stopped asking after " + std::to_string(count) + " lines");
        End("stopped");
    } else if (lastKind_ == Next && options_.resendEvery != 0 &&
               count % options_.resendEvery == 0) {
        ++resends_;
        Ask(Resend);
    } else {
        Ask(Next);
    }
}

void UploadSide::OnSilence() {
    io_.trace.Note("no line within " + std::to_string(options_.uploadIdleMs) + " ms");
    End("silence");
}

void UploadSide::End(const char* reason) {
    // Read before it is cleared, since it decides about the extra request. awaiting_ stays false
    // after that request, so ExpectsLine does not claim the reply.
    const bool stillAsking = running_;
    running_ = false;
    awaiting_ = false;
    io_.scheduler.Cancel(silenceTimer_);
    if (stillAsking) {
        // One more request past the end, so that the program reports the end itself.
        io_.send(peer_, {0x53, Next}, {});
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    char summary[200];
    std::snprintf(summary, sizeof summary,
                  "upload ended (%s): %zu lines, %zu bytes in %.3f s; %u resends asked, %u "
                  "differed",
                  reason, lines_.size(), bytes_, seconds, resends_, mismatches_);
    io_.trace.Event(summary);
    WriteReceivedLines(options_.receivedFile, lines_, io_.trace);
}

void UploadSide::Finish() {
    if (running_) {
        running_ = false;
        End("program end");
    }
}
