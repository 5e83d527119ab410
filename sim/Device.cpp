/*
 * Routes incoming bytes to the part of the simulated switcher that must answer them, and sends the
 * answers out through the fault settings. Receive feeds a reader for each transport, whose
 * callbacks OnFrame and OnLine pick the control or the loader side by `inLoader_`. Replies pass
 * through Answer, which may suppress, drop, lose, decorate or delay them, and then through
 * Transmit. Challenges and raw text go straight to Transmit, so no fault touches them. Timed work
 * runs from the scheduler.
 */
#include "sim/Device.h"

#include <arpa/inet.h>

#include <cstdio>

namespace {

// The result is in host byte order, with the first number of the dotted text in the top byte. Text
// that inet_pton rejects takes the fixed fallback.
std::uint32_t Ipv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr)
                                                     : 0xc0a80164;  // 192.168.1.100
}

std::string CodeNote(const char* what, int code) {
    char out[80];
    std::snprintf(out, sizeof out, "%s %02x", what, code);
    return out;
}

}  // namespace

// `factory_` copies `state_`, so it must stay declared after it. The callbacks built here capture
// `this`: the Device must keep its address and outlive the tasks it schedules. `options` is held
// by reference and must outlive it too.
Device::Device(const SimOptions& options, ILinks& links, Scheduler& scheduler, Trace& trace)
    : options_(options),
      links_(links),
      scheduler_(scheduler),
      trace_(trace),
      state_(SwitcherState::Defaults(options.name, Ipv4(options.udpAddress))),
      factory_(state_),
      faults_(options.faults),
      inLoader_(options.loader),
      lossDice_(options.seed),
      challenger_(options.seed),
      upload_(options, SidesIo()),
      loader_(options, SidesIo()),
      serialReader_(
          [this](char l, const ReplyBuffer& b, std::string_view raw) {
              OnFrame(Peer::Serial(), l, b, raw);
          },
          [this](std::string_view line, Clock::time_point t) { OnLine(Peer::Serial(), line, t); }),
      udpReader_(
          [this](char l, const ReplyBuffer& b, std::string_view raw) {
              OnFrame(datagramPeer_, l, b, raw);
          },
          [this](std::string_view line, Clock::time_point t) { OnLine(datagramPeer_, line, t); }) {
    ScheduleChallenges();
    if (options.loaderAfterMs != 0) {
        scheduler_.After(std::chrono::milliseconds(options.loaderAfterMs),
                         [this] { EnterLoader(); });
    }
    if (options.restartAfterUpdate) {
        loader_.OnComplete([this] { LeaveLoader(); });
    }
}

void Device::EnterLoader() {
    // A second call does nothing, so the trace shows one event for each real change of mode.
    if (!inLoader_) {
        inLoader_ = true;
        trace_.Event("restarted into the loader");
    }
}

void Device::LeaveLoader() {
    if (inLoader_) {
        inLoader_ = false;
        // Routing, EDID, name and the other settings go back to their start values; the faults are
        // kept apart and stay on.
        state_ = factory_;
        trace_.Event("restarted into the new firmware with the factory settings");
    }
}

SideIo Device::SidesIo() {
    return {scheduler_, trace_, [this](const Peer& p, const Bytes& b, SideIo::OnSent s) {
                Answer(p, b, std::move(s));
            }};
}

void Device::Receive(const Peer& peer, std::string_view data, Clock::time_point arrival) {
    if (peer.kind == Peer::Kind::Serial) {
        for (char c : data) {
            // ExpectsLine is asked again for each byte, because a frame completed earlier in the
            // same chunk can start an upload and so change how the next bytes are to be read.
            serialReader_.Feed(c, ExpectsLine(peer), arrival);
        }
        return;
    }
    // The loss is decided first, so a lost datagram leaves no mark: its sender does not become the
    // last UDP peer.
    if (Lost(peer)) {
        trace_.Note("lost request " + Printable(data));
        return;
    }
    lastUdpPeer_ = peer;
    // Over the network a firmware line is one datagram of its own.
    if (ExpectsLine(peer) && !data.empty() && data.front() != '@') {
        OnLine(peer, data, arrival);
        return;
    }
    // The reader's callbacks are not told the sender, so they take it from here; it must be set
    // before the first byte is fed.
    datagramPeer_ = peer;
    for (char c : data) {
        udpReader_.Feed(c, false, arrival);
    }
}

bool Device::ExpectsLine(const Peer& peer) const {
    return inLoader_ ? loader_.ExpectsLine(peer) : upload_.ExpectsLine(peer);
}

void Device::OnLine(const Peer& peer, std::string_view line, Clock::time_point arrival) {
    trace_.Received(peer, line);
    if (inLoader_) {
        loader_.OnLine(line, arrival);
    } else {
        upload_.OnLine(line);
    }
}

void Device::OnFrame(const Peer& peer, char letter, const ReplyBuffer& b, std::string_view raw) {
    trace_.Received(peer, raw);
    if (inLoader_) {
        OnLoaderFrame(peer, b);
    } else {
        OnControlFrame(peer, letter, b);
    }
}

// Codes as literal numbers, like the table in ControlReplies.cpp: the device checks the programs
// independently of their own list of codes.
void Device::OnControlFrame(const Peer& peer, char letter, const ReplyBuffer& b) {
    const int code = b[0];
    // The handshake and the upload start are handled ahead of the control table. Their replies do
    // not go through Distort, so the wrong-code and range faults leave them alone.
    if (code == 0x60) {
        if (b[1] == 0x00) {
            trace_.Note("device check: check byte " + std::to_string(options_.check));
            Answer(peer, {0x60, 0x02, options_.check});
        } else if (b[1] == 0x01) {
            CheckAnswer(b);
        } else {
            trace_.Note(CodeNote("ignored: 60 with sub-code", b[1]));
        }
        return;
    }
    if (code == 0x53) {
        upload_.Start(peer);
        return;
    }
    ControlContext ctx{state_, factory_, options_.ack};
    // Any letter other than "T" counts as a read.
    const ControlAnswer a = AnswerControlRequest(ctx, letter != 'T', b);
    if (!a.note.empty()) {
        trace_.Note(a.note);
    }
    // A known code can still have an empty reply, for instance a write to a read-only code; then
    // only the note above is traced.
    if (!a.known) {
        trace_.Note(CodeNote("no answer: unknown code", code));
    } else if (!a.reply.empty()) {
        Answer(peer, faults_.Distort(a.reply));
    }
}

void Device::OnLoaderFrame(const Peer& peer, const ReplyBuffer& b) {
    switch (b[0]) {
        case 0x95:
            Answer(peer, loader_.ModelReply());
            break;
        case 0x90:
            if (b[1] == 0x01) {
                CheckAnswer(b);
            }
            break;
        case 0x94:
            // High byte first: 0x01 and 0x2c give 300.
            loader_.Start(peer, static_cast<unsigned>(b[2] * 256 + b[3]));
            break;
        case 0x96:
            loader_.OnRestart();
            break;
        default:
            trace_.Note(CodeNote("no answer: not a loader code", b[0]));
            break;
    }
}

void Device::CheckAnswer(const ReplyBuffer& b) {
    std::string verdict;
    challenger_.Check(b, verdict);
    trace_.Event(verdict);
}

// The code follows the current mode, and the challenger remembers the expected answer before the
// frame leaves.
void Device::SendChallenge(const Peer& peer) {
    const Bytes frame = challenger_.Issue(inLoader_ ? 0x90 : 0x60);
    Transmit(peer, FormatFrame(frame), {});
}

void Device::SendRaw(const Peer& peer, std::string_view text) {
    Transmit(peer, std::string(text), {});
}

void Device::ScheduleChallenges() {
    if (options_.challengeEveryMs == 0) {
        return;
    }
    // Each run arms the next one, so challenges go on for as long as the scheduler runs; a period
    // of 0 must return above.
    scheduler_.After(std::chrono::milliseconds(options_.challengeEveryMs), [this] {
        SendChallenge(Peer::Serial());
        ScheduleChallenges();
    });
}

// `onSent` is called only if the reply is really transmitted, so a side waiting for it hears
// nothing after a silent, dropped or lost answer.
void Device::Answer(const Peer& peer, const Bytes& reply, SideIo::OnSent onSent) {
    const std::string frame = FormatFrame(reply);
    if (faults_.silent) {
        trace_.Note("silent: not sent " + frame);
        return;
    }
    ++answers_;
    // With 3, answers 3, 6 and 9 are dropped. The count runs from program start, not from when the
    // fault was set, and leaves out answers held back by "silent". The zero test also guards the
    // modulo.
    if (faults_.dropEvery != 0 && answers_ % faults_.dropEvery == 0) {
        trace_.Note("dropped " + frame);
        return;
    }
    if (Lost(peer)) {
        trace_.Note("lost answer " + frame);
        return;
    }
    std::string text = faults_.Decorate(frame);
    if (faults_.delayMs > 0) {
        // The task runs after this call has returned, so it holds its own copies of the peer, text
        // and callback.
        scheduler_.After(std::chrono::milliseconds(faults_.delayMs),
                         [this, peer, text = std::move(text), onSent = std::move(onSent)] {
                             Transmit(peer, text, onSent);
                         });
        return;
    }
    Transmit(peer, text, onSent);
}

// The tests short-circuit, so serial traffic and a loss of 0 draw no number and do not shift the
// sequence. At 30, remainders 0 to 29 are lost; at 100, all of them.
bool Device::Lost(const Peer& peer) {
    // The modulo of a 32-bit draw: the same sequence from every standard library.
    return peer.kind == Peer::Kind::Udp && faults_.lossPercent > 0 &&
           lossDice_() % 100 < faults_.lossPercent;
}

void Device::Transmit(const Peer& peer, const std::string& text, const SideIo::OnSent& onSent) {
    const Clock::time_point left = links_.Send(peer, text);
    trace_.Sent(peer, text);
    // The callback may be empty, as it is for challenges and raw text; otherwise it gets the time
    // that Send returned.
    if (onSent) {
        onSent(left);
    }
}

void Device::Finish() {
    upload_.Finish();
    loader_.Finish();
    if (challenger_.Passed() + challenger_.Failed() > 0) {
        trace_.Event("handshake answers: " + std::to_string(challenger_.Passed()) + " ok, " +
                     std::to_string(challenger_.Failed()) + " wrong");
    }
}
