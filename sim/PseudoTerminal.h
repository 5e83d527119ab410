#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sim/Scheduler.h"

// The device's serial line: the master side of a pseudo-terminal whose other side the programs
// open as a COM port. The device keeps the other side open too (in raw mode), so that a program
// closing it is no hang-up and bytes stay unaltered before a program has set the line up.
class PseudoTerminal {
public:
    static std::unique_ptr<PseudoTerminal> Open(std::string& error);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Makes the line COM `com` in the port map until the device ends.
    bool Register(unsigned com, std::string& error);

    // The user's link target whose place the registered number took, put back at the end.
    const std::string& Borrowed() const { return borrowed_; }

    int Fd() const { return master_; }
    const std::string& Path() const { return path_; }

    // Writes `text`; with `paceBaud` each byte leaves when a line of that speed would carry it
    // (10 bits a byte). Returns when the last byte has left. `error` is set when bytes were lost.
    Clock::time_point Write(std::string_view text, unsigned paceBaud, std::string& error);

    // Returns when `bytes` just read would have crossed a line of `paceBaud` (10 bits a byte),
    // after what arrived before them: the far side's writes to a pseudo-terminal take no time.
    void TakeIn(std::size_t bytes, unsigned paceBaud);

private:
    PseudoTerminal(int master, int slave, std::string path)
        : master_(master), slave_(slave), path_(std::move(path)) {}

    int master_;
    int slave_;
    std::string path_;
    unsigned com_ = 0;
    std::string borrowed_;
    long long inBusyUntilNs_ = 0;  // when the line has carried what arrived so far
};
