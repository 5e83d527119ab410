#pragma once
// Peers of switcher-sim in the tests: a scripted one on its pseudo-terminal, and one on UDP. The
// program itself runs as a SimProcess.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace simtest {

using namespace std::chrono_literals;
constexpr auto kPatience = SimProcess::kPatience;

// The decoded bytes of a frame, code first (through the programs' own FrameParser).
std::vector<int> Decode(const std::string& frame);

// The far end of the sim's serial line: opens the registered COM path in raw mode.
class PtyPeer {
public:
    explicit PtyPeer(const std::string& path);
    ~PtyPeer();
    void Send(const std::string& text);
    // The next frame "@ ... #", skipping anything before its "@"; none on time-out.
    std::optional<std::string> NextFrame(std::chrono::milliseconds timeout = kPatience);
    // Everything that arrived, without waiting.
    std::string Drain();

private:
    int fd_ = -1;
    std::string pending_;
};

class UdpPeer {
public:
    explicit UdpPeer(const std::string& localAddress = "127.0.0.1");
    ~UdpPeer();
    void SendTo(const std::string& address, std::uint16_t port, const std::string& text);
    struct Datagram {
        std::string text;
        std::string from;  // "a.b.c.d:port"
    };
    std::optional<Datagram> Receive(std::chrono::milliseconds timeout = kPatience);

private:
    int fd_ = -1;
};

// The device path that COM `n` of `configHome`'s port map links to; empty without a link.
std::string ComPath(const std::string& configHome, unsigned n);

}  // namespace simtest
