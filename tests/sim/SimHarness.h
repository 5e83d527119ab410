#pragma once
// Running switcher-sim as the tests' device: the program with its console and trace on pipes, a
// scripted peer on its pseudo-terminal, and one on UDP.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

using namespace std::chrono_literals;
constexpr auto Patience = 10s;  // generous: CI machines are small and busy

// The decoded bytes of a frame, code first (through the programs' own FrameParser).
std::vector<int> Decode(const std::string& frame);

// A temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class SimProcess {
public:
    // Starts switcher-sim with `args` and the test's environment, its port map in `configHome`.
    SimProcess(const std::vector<std::string>& args, const std::string& configHome);
    ~SimProcess();

    // Waits until the trace holds `text` after what earlier waits consumed; true when it came.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = Patience);
    void Command(const std::string& line);
    void CloseConsole();  // the sim's standard input ends
    // SIGTERM, then the exit status (or -1 when it did not end normally).
    int Terminate();
    std::string Output();

private:
    void ReadOutput(int fd);

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::size_t consumed_ = 0;
    bool ended_ = false;
};

// The far end of the sim's serial line: opens the registered COM path in raw mode.
class PtyPeer {
public:
    explicit PtyPeer(const std::string& path);
    ~PtyPeer();
    void Send(const std::string& text);
    // The next frame "@ ... #", skipping anything before its "@"; none on time-out.
    std::optional<std::string> NextFrame(std::chrono::milliseconds timeout = Patience);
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
    std::optional<Datagram> Receive(std::chrono::milliseconds timeout = Patience);

private:
    int fd_ = -1;
};

// The device path that COM `n` of `configHome`'s port map links to; empty without a link.
std::string ComPath(const std::string& configHome, unsigned n);

}  // namespace simtest
