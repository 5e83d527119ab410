/*
 * Turns one line of operator text into an action on the device. Execute takes words off the front
 * of the line, checks them, and then either writes the switcher state directly and calls Touch, or
 * calls a method of the device. Results and usage errors go to the trace. A bad command changes
 * nothing and keeps the program running; only "quit" and "exit" return false.
 */
#include "sim/Console.h"

#include <optional>
#include <vector>

#include "sim/Number.h"

namespace {

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // For an empty or all-blank string the search gives npos, and substr would throw on that as a
    // start position.
    if (first == s.npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The first word of `s`, which then holds the rest.
std::string_view NextWord(std::string_view& s) {
    s = Trim(s);
    const auto end = s.find_first_of(" \t");
    const std::string_view word = s.substr(0, end);
    // "route 3 5" gives "route" and leaves "3 5". When the word ends the text, `end` is npos: the
    // substr above then takes everything, but here npos must not be used as a start.
    s = end == s.npos ? std::string_view{} : Trim(s.substr(end));
    return word;
}

// Both bounds must be zero or more, since they are cast to unsigned long, where a negative one
// would become huge. A word that WholeNumber rejects comes back as nullopt.
std::optional<int> Number(std::string_view word, int lo, int hi, int base = 10) {
    const auto v =
        WholeNumber(word, static_cast<unsigned long>(lo), static_cast<unsigned long>(hi), base);
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
}

}  // namespace

const char* Console::HelpText() {
    return "commands:\n"
           "  route OUTPUT INPUT      route an input (1-8) to an output (1-8)\n"
           "  edid INPUT MODE OPTS    set an input's EDID mode (0-11) and options (hex)\n"
           "  name TEXT               set the device name (16 bytes at most)\n"
           "  challenge [udp]         send a handshake challenge (serial, or the last UDP sender)\n"
           "  raw TEXT                send TEXT as it stands on the serial line\n"
           "  raw-udp TEXT            send TEXT to the last UDP sender\n"
           "  fault [NAME [VALUE]]    show or change faults: silent, delay MS, drop N, loss\n"
           "                          PERCENT, wrong, range, unsolicited, garbage; \"fault off\"\n"
           "                          clears them\n"
           "  state                   print the device's settings\n"
           "  loader                  restart into the loader (as --loader-after does)\n"
           "  quit                    end the program";
}

bool Console::Execute(std::string_view line) {
    std::string_view rest = line;
    const std::string_view command = NextWord(rest);
    SwitcherState& state = device_.State();
    if (command.empty()) {
        return true;
    }
    if (command == "quit" || command == "exit") {
        return false;
    }
    if (command == "help") {
        trace_.Event(HelpText());
    } else if (command == "state") {
        trace_.Event(state.Describe());
    } else if (command == "loader") {
        device_.EnterLoader();
    } else if (command == "route") {
        // Each NextWord call shortens `rest`, so the order of these statements decides which word
        // is the output and which the input. A missing word arrives as an empty string.
        const auto out = Number(NextWord(rest), 1, 8);
        const auto in = Number(NextWord(rest), 1, 8);
        if (!out || !in) {
            trace_.Event("usage: route OUTPUT INPUT (both 1-8)");
            return true;
        }
        // The operator counts ports from 1, the arrays from 0: "route 3 5" stores 4 in routing[2].
        state.routing[*out - 1] = static_cast<std::uint8_t>(*in - 1);
        state.Touch();
        trace_.Event("front panel: output " + std::to_string(*out) + " <- input " +
                     std::to_string(*in));
    } else if (command == "edid") {
        const auto in = Number(NextWord(rest), 1, 8);
        const auto mode = Number(NextWord(rest), 0, 11);
        // Read in base 16, so "10" means 16 here but ten in the mode before it.
        const auto opts = Number(NextWord(rest), 0, 255, 16);
        // All three values are checked before the state is touched, so a half-valid line never
        // leaves a half-made change.
        if (!in || !mode || !opts) {
            trace_.Event("usage: edid INPUT MODE OPTIONS (1-8, 0-11, 00-ff)");
            return true;
        }
        state.edid[*in - 1] = {static_cast<std::uint8_t>(*mode), static_cast<std::uint8_t>(*opts)};
        state.Touch();
        trace_.Event("front panel: input " + std::to_string(*in) + " EDID changed");
    } else if (command == "name") {
        // The limit counts bytes, not characters: a UTF-8 letter with an accent takes two or more.
        // Spaces inside the name are kept, because `rest` is not split any further.
        if (rest.size() > state.name.size()) {
            trace_.Event("a name has 16 bytes at most");
            return true;
        }
        state.SetName(rest);
        state.Touch();
        trace_.Event("front panel: name \"" + state.NameText() + "\"");
    } else if (command == "challenge") {
        const std::string_view where = NextWord(rest);
        if (where == "udp") {
            // Empty until a datagram has been accepted, so there may be nobody to send to.
            if (const auto peer = device_.LastUdpPeer()) {
                device_.SendChallenge(*peer);
            } else {
                trace_.Event("no UDP peer yet");
            }
        } else {
            device_.SendChallenge(Peer::Serial());
        }
    } else if (command == "raw") {
        device_.SendRaw(Peer::Serial(), rest);
    } else if (command == "raw-udp") {
        if (const auto peer = device_.LastUdpPeer()) {
            device_.SendRaw(*peer, rest);
        } else {
            trace_.Event("no UDP peer yet");
        }
    } else if (command == "fault") {
        const std::string_view name = NextWord(rest);
        std::string error;
        // A bare "fault" skips Set and just prints the current faults. After an error the list is
        // not printed, only the reason.
        if (!name.empty() && !device_.CurrentFaults().Set(name, rest, error)) {
            trace_.Event(error);
            return true;
        }
        trace_.Event("faults: " + device_.CurrentFaults().Describe());
    } else {
        trace_.Event("unknown command \"" + std::string(command) + "\"; type help");
    }
    return true;
}
