#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/serial/UniqueFd.h"
#include "tests/support/TempDir.h"

// A pseudo-terminal whose far (master) side the test plays. The slave side is what a program
// opens by its path; the fixture keeps one slave descriptor of its own, in raw mode, so that the
// terminal survives between the program's opens.
class Pty {
public:
    Pty();
    bool Ok() const { return master_.Valid(); }
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_.Get(); }
    int SlaveFd() const { return slave_.Get(); }

    // Writes all of `bytes` to the far side; false on error or time-out.
    bool Write(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads until `count` bytes arrived or `timeout` passed; returns what arrived.
    std::string Read(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads what arrives until nothing more comes for `quiet`.
    std::string ReadUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
    // Bytes written by the far side and not yet read by anyone on the slave side.
    int PendingInput() const;
    // The far side goes away, as when a USB adapter is pulled.
    void CloseMaster() { master_.Reset(); }

private:
    UniqueFd master_;
    UniqueFd slave_;
    std::string slavePath_;
};

// Points XDG_CONFIG_HOME at a fresh folder for the fixture's lifetime, so that COM numbers can
// be given to pseudo-terminals without touching the user's port map.
class TempPortDirectory {
public:
    TempPortDirectory();
    ~TempPortDirectory();
    TempPortDirectory(const TempPortDirectory&) = delete;
    TempPortDirectory& operator=(const TempPortDirectory&) = delete;
    std::string Root() const { return dir_.Root(); }

private:
    TempDir dir_;
    std::string saved_;
    bool hadSaved_ = false;
};
