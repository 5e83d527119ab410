#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/Options.h"
#include "sim/SideIo.h"

// The device's side of the control program's in-tool upload: after "@ T 53  00 #" it asks for
// lines with reply 0x53 (kind 2 next, kind 1 the last one again) and collects them. It knows no
// line count: the end record ":00000001FF" or a silence after a request ends the upload.
class UploadSide {
public:
    UploadSide(const SimOptions& options, SideIo io) : options_(options), io_(std::move(io)) {}

    void Start(const Peer& peer);
    bool ExpectsLine(const Peer& peer) const { return awaiting_ && peer == peer_; }
    void OnLine(std::string_view line);
    void Finish();  // at program end: an upload still running is written as it stands

private:
    enum Kind : std::uint8_t { Resend = 1, Next = 2 };

    void Ask(Kind kind);
    void OnSilence();
    void End(const char* reason);

    const SimOptions& options_;
    SideIo io_;
    Peer peer_;
    bool running_ = false;
    bool awaiting_ = false;
    Kind lastKind_ = Next;
    std::vector<std::string> lines_;
    std::size_t bytes_ = 0;
    unsigned resends_ = 0;
    unsigned mismatches_ = 0;
    Scheduler::Id silenceTimer_ = 0;
    Clock::time_point started_{};
};
