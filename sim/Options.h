#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/ControlReplies.h"
#include "sim/Faults.h"

struct SimOptions {
    unsigned com = 0;           // 0: the pseudo-terminal is not registered
    bool firstFreeCom = false;  // register as the first free COM number instead
    std::string udpAddress;     // empty: no network side
    std::uint16_t udpPort = 5000;
    std::string name = "Matrix-Sim";  // device name, 16 bytes at most
    WriteAck ack = WriteAck::OwnCode;
    Faults faults;
    bool quiet = false;
    bool exitOnStdinEof = false;
    unsigned challengeEveryMs = 0;  // 0: challenges only on the console's request
    std::string receivedFile;       // where an upload or transfer is written

    // Upload (control mode) and transfer (loader mode).
    std::uint8_t check = 1;
    unsigned resendEvery = 0;  // ask for the last line again after every N-th line
    unsigned stopAfter = 0;    // stop asking after N lines (0: never)
    unsigned uploadIdleMs = 1500;

    // Loader mode.
    bool loader = false;
    unsigned loaderAfterMs = 0;       // start as a control device, enter the loader this much later
    bool restartAfterUpdate = false;  // after a complete transfer, a control device again
    std::uint8_t model = 1;
    std::uint8_t fillers = 0;
    bool byNumber = false;        // every line by number (kind 5), in random order
    bool fillerRequests = false;  // lines 100, 200 and 500 by number
    std::uint32_t seed = 1;
    unsigned paceBaud = 0;      // 0: requests leave at once
    bool paceReceived = false;  // what arrives takes the paced line's time too
    bool stats = false;
};

struct ParsedOptions {
    enum class Outcome { Run, Help, Version, Error } outcome = Outcome::Run;
    SimOptions options;
    std::string error;
};

ParsedOptions ParseOptions(int argc, char** argv);
const char* UsageText();
