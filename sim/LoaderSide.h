#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Options.h"
#include "sim/SideIo.h"
#include "sim/TransferStats.h"

// The device's loader: it answers the model query and, after the transfer start with its line
// count, asks for every line (reply 0x94: kind 2 next, 1 the last one again, 5 by number) and
// ends the transfer with kind 3.
class LoaderSide {
public:
    struct Step {
        std::uint8_t kind;
        std::uint16_t line;
        bool operator==(const Step&) const = default;
    };

    LoaderSide(const SimOptions& options, SideIo io) : options_(options), io_(std::move(io)) {}

    // The order in which the lines of a transfer of `count` lines are asked for.
    static std::vector<Step> Plan(const SimOptions& options, unsigned count);

    Bytes ModelReply() const { return {0x95, options_.model, options_.fillers}; }
    void Start(const Peer& peer, unsigned lineCount);
    void OnRestart();
    bool ExpectsLine(const Peer& peer) const { return awaiting_ && peer == peer_; }
    void OnLine(std::string_view line, Clock::time_point arrival);
    void Finish();  // at program end: a transfer still running is written as it stands
    // Called after a transfer ended with the device's word that it is complete.
    void OnComplete(std::function<void()> done) { onComplete_ = std::move(done); }

private:
    void AskNext();
    void End(const char* reason);

    const SimOptions& options_;
    SideIo io_;
    Peer peer_;
    bool running_ = false;
    bool awaiting_ = false;
    std::vector<Step> plan_;
    std::size_t next_ = 0;
    std::vector<std::string> lines_;
    unsigned received_ = 0;
    unsigned mismatches_ = 0;
    unsigned resendRequests_ = 0;
    std::function<void()> onComplete_;
    std::vector<LineSample> samples_;
    std::size_t requestBytes_ = 0;
    Clock::time_point requestLeft_{};
    Clock::time_point started_{};
    Clock::time_point lastLine_{};
};
