#pragma once

#include <optional>
#include <random>
#include <string_view>

#include "sim/Challenger.h"
#include "sim/ControlReplies.h"
#include "sim/LoaderSide.h"
#include "sim/Options.h"
#include "sim/RequestReader.h"
#include "sim/Scheduler.h"
#include "sim/SwitcherState.h"
#include "sim/Trace.h"
#include "sim/UploadSide.h"

// The substitute switcher: its settings, its answers to the control program (or, in loader
// mode, to the loader), the handshake, and the two upload sides. It knows nothing of file
// descriptors: bytes come in through Receive and go out through ILinks.
class Device {
public:
    Device(const SimOptions& options, ILinks& links, Scheduler& scheduler, Trace& trace);

    // `data` is a chunk of the serial stream, or one whole UDP datagram.
    void Receive(const Peer& peer, std::string_view data, Clock::time_point arrival);

    // The front panel and the operator's console.
    SwitcherState& State() { return state_; }
    Faults& CurrentFaults() { return faults_; }
    void SendChallenge(const Peer& peer);
    void SendRaw(const Peer& peer, std::string_view text);
    std::optional<Peer> LastUdpPeer() const { return lastUdpPeer_; }
    // Program end: uploads still running are written and summed up.
    void Finish();
    // The unit restarts into its loader (a technician holds its update button), or into its
    // firmware, a control device with the factory settings.
    void EnterLoader();
    void LeaveLoader();

private:
    void OnFrame(const Peer& peer, char letter, const ReplyBuffer& b, std::string_view raw);
    void OnControlFrame(const Peer& peer, char letter, const ReplyBuffer& b);
    void OnLoaderFrame(const Peer& peer, const ReplyBuffer& b);
    void OnLine(const Peer& peer, std::string_view line, Clock::time_point arrival);
    bool ExpectsLine(const Peer& peer) const;
    void CheckAnswer(const ReplyBuffer& b);
    void Answer(const Peer& peer, const Bytes& reply, SideIo::OnSent onSent = {});
    // The loss fault's throw for one datagram to or from `peer` (a serial line loses nothing).
    bool Lost(const Peer& peer);
    void Transmit(const Peer& peer, const std::string& text, const SideIo::OnSent& onSent);
    void ScheduleChallenges();
    SideIo SidesIo();  // the upload and loader sides send through Answer, with the faults

    const SimOptions& options_;
    ILinks& links_;
    Scheduler& scheduler_;
    Trace& trace_;
    SwitcherState state_;
    SwitcherState factory_;
    Faults faults_;
    bool inLoader_;
    unsigned answers_ = 0;
    std::mt19937 lossDice_;  // seeded by --seed, so a lossy run repeats
    Challenger challenger_;
    UploadSide upload_;
    LoaderSide loader_;
    Peer datagramPeer_;  // sender of the datagram being read
    std::optional<Peer> lastUdpPeer_;
    RequestReader serialReader_;
    RequestReader udpReader_;
};
