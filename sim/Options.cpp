/*
 * Turns the command line into a SimOptions, or into a request for help, for the version, or an
 * error text. ParseOptions walks the arguments with getopt_long, checks each value as it comes and
 * stops at the first bad one; rules that tie two options together are checked after the walk.
 * Nothing is printed here: the caller acts on the outcome, and the options count only when it is
 * Run.
 */
#include "sim/Options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cstring>
#include <string_view>

#include "sim/Number.h"

namespace {

// These start at 256, above every character code, so that they cannot clash with the letters
// getopt_long returns for short options in the same switch.
enum LongOnly {
    OptCom = 256,
    OptUdp,
    OptUdpPort,
    OptName,
    OptAck,
    OptFault,
    OptStdin,
    OptChallengeEvery,
    OptReceived,
    OptCheck,
    OptResend,
    OptStopAfter,
    OptUploadIdle,
    OptLoader,
    OptLoaderAfter,
    OptRestartAfterUpdate,
    OptModel,
    OptFillers,
    OptByNumber,
    OptFillerRequests,
    OptSeed,
    OptPaceBaud,
    OptPaceReceived,
    OptStats,
};

// An option that also has a short form returns that letter, so both spellings reach one case. The
// names also serve the "bad value" message, and the all-zero entry at the end is what stops
// getopt_long.
const option kLongOptions[] = {
    {"com", required_argument, nullptr, OptCom},
    {"udp", required_argument, nullptr, OptUdp},
    {"udp-port", required_argument, nullptr, OptUdpPort},
    {"name", required_argument, nullptr, OptName},
    {"ack", required_argument, nullptr, OptAck},
    {"fault", required_argument, nullptr, OptFault},
    {"quiet", no_argument, nullptr, 'q'},
    {"stdin", no_argument, nullptr, OptStdin},
    {"challenge-every", required_argument, nullptr, OptChallengeEvery},
    {"received", required_argument, nullptr, OptReceived},
    {"check", required_argument, nullptr, OptCheck},
    {"resend", required_argument, nullptr, OptResend},
    {"stop-after", required_argument, nullptr, OptStopAfter},
    {"upload-idle", required_argument, nullptr, OptUploadIdle},
    {"loader", no_argument, nullptr, OptLoader},
    {"loader-after", required_argument, nullptr, OptLoaderAfter},
    {"restart-after-update", no_argument, nullptr, OptRestartAfterUpdate},
    {"model", required_argument, nullptr, OptModel},
    {"fillers", required_argument, nullptr, OptFillers},
    {"by-number", no_argument, nullptr, OptByNumber},
    {"filler-requests", no_argument, nullptr, OptFillerRequests},
    {"seed", required_argument, nullptr, OptSeed},
    {"pace-baud", required_argument, nullptr, OptPaceBaud},
    {"pace-received", no_argument, nullptr, OptPaceReceived},
    {"stats", no_argument, nullptr, OptStats},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Stores the number only when it is valid and leaves `out` alone otherwise. `hi` must fit into T,
// since the cast would silently cut off higher bits: 65535 is the most for the 16-bit port, 255
// for the one-byte model code.
template <class T>
bool Number(const char* text, unsigned long lo, unsigned long hi, T& out) {
    const auto v = WholeNumber(text, lo, hi);
    if (v) {
        out = static_cast<T>(*v);
    }
    return v.has_value();
}

}  // namespace

// The limits and defaults in this text are written by hand. Change them together with the ranges
// in ParseOptions and the initial values in SimOptions.
const char* UsageText() {
    return R"(Usage: switcher-sim [OPTION]...
A substitute HDMI 2.0 8x8 matrix switcher on a pseudo-terminal and on UDP, printing a trace of
every frame it receives and sends. Commands are read from standard input (type "help").

Links:
  --com N|free         register the pseudo-terminal as COM N (1-30) in the port map, or as
                       the first number that is free (no entry of the user's, no device of
                       the machine behind it); an entry that no running switcher-sim made
                       is the user's and is refused
  --udp ADDRESS        answer on UDP port 5000 of ADDRESS, and to the broadcast search
  --udp-port PORT      another UDP port than 5000
Control mode:
  --name TEXT          device name (16 bytes at most; default "Matrix-Sim")
  --ack own|09         acknowledge routing and EDID writes with their own code (default) or 0x09
  --check BYTE         check byte of the upload device check (default 1; 0 refuses)
  --upload-idle MS     silence after a line request that ends an upload (default 1500)
Loader mode:
  --loader             play the device's loader instead of the control side
  --loader-after MS    play the control side first and enter the loader MS later, as a
                       unit does that a technician restarts into its loader (the console's
                       "loader" command does it at once)
  --restart-after-update
                       after a complete transfer, restart into the new firmware: the
                       control side with the factory settings
  --model CODE         model code of the model query answer (default 1)
  --fillers 0|1        filler flag of the model query answer (default 0)
  --by-number          request every line by number (kind 5), in random order
  --filler-requests    request lines 100, 200 and 500 by number
  --seed N             seed of the random order, the challenges and the loss fault
                       (default 1)
  --pace-baud BAUD     send requests paced as a serial line of BAUD would carry them
  --pace-received      with --pace-baud, take in the lines received at that speed too, so
                       that a transfer lasts as long as on the device's line
  --stats              print transfer figures when a transfer ends
Both upload sides:
  --received FILE      write the lines received to FILE
  --resend N           ask for the last line again after every N-th line
  --stop-after N       stop asking after N lines (exercises the peer's time-outs)
  --challenge-every MS send a handshake challenge every MS milliseconds
Faults (repeatable; also the console's "fault" command):
  --fault silent | delay=MS | drop=N | loss=PERCENT | wrong | range | unsolicited | garbage
                       (loss: that share of the UDP datagrams in and out, lost at random)
Other:
  -q, --quiet          no frame trace
  --stdin              end when standard input ends
  -h, --help           this text
  -v, -V, --version    version
Exit status: 0 after a clean end (quit, SIGINT, SIGTERM, SIGHUP, end of input with --stdin), 1
when a link cannot be set up (a COM number that another instance serves or the user's own entry
holds included), 2 for a usage
error.
)";
}

ParsedOptions ParseOptions(int argc, char** argv) {
    ParsedOptions p;
    SimOptions& o = p.options;
    // Marks the shared result as an error and returns a copy of it, so that a caller can leave
    // with one return statement. Options parsed before the error stay in the result but are not
    // meant to be used.
    const auto fail = [&p](std::string message) {
        p.outcome = ParsedOptions::Outcome::Error;
        p.error = std::move(message);
        return p;
    };
    // getopt keeps its position in globals: starting at 1 again lets this function run more than
    // once in a process. With opterr at 0 the library prints nothing itself, and the message
    // travels in p.error.
    optind = 1;
    opterr = 0;
    int c = 0;
    int longIndex = -1;
    while ((c = getopt_long(argc, argv, "qhvV", kLongOptions, &longIndex)) != -1) {
        const char* arg = optarg;
        bool ok = true;
        switch (c) {
            case OptCom:
                // Both fields are set each time, so the last --com wins: after "--com 5 --com
                // free" com is 0 again and firstFreeCom is true, while the reverse order leaves 5
                // and false.
                o.firstFreeCom = std::strcmp(arg, "free") == 0;
                o.com = 0;
                ok = o.firstFreeCom || Number(arg, 1, 30, o.com);
                break;
            case OptUdp: {
                // The parsed address is only a check and is thrown away; the text itself is kept.
                // inet_pton takes dotted IPv4 numbers alone, so a host name is refused.
                in_addr a{};
                ok = inet_pton(AF_INET, arg, &a) == 1;
                o.udpAddress = arg;
                break;
            }
            case OptUdpPort:
                ok = Number(arg, 1, 65535, o.udpPort);
                break;
            case OptName:
                // Counts bytes, not characters: a letter that takes two bytes in UTF-8 uses up two
                // of the 16.
                ok = std::strlen(arg) <= 16;
                o.name = arg;
                break;
            case OptAck:
                ok = std::strcmp(arg, "own") == 0 || std::strcmp(arg, "09") == 0;
                o.ack = std::strcmp(arg, "09") == 0 ? WriteAck::Ack09 : WriteAck::OwnCode;
                break;
            case OptFault: {
                // Splits at the first "=": "delay=20" gives the name "delay" and the value "20".
                // Without "=" the whole text is the name and the value is "on", as for "silent".
                // Each --fault adds to the same Faults object.
                std::string_view f(arg);
                const auto eq = f.find('=');
                const std::string_view name = f.substr(0, eq);
                std::string error;
                if (!o.faults.Set(name, eq == f.npos ? "on" : f.substr(eq + 1), error)) {
                    // These three need a number, so a user who left it out is shown how to write
                    // it.
                    if (name == "delay" || name == "drop" || name == "loss") {
                        error += " (write delay=MS, drop=N or loss=PERCENT)";
                    }
                    // Leaves directly, because Set's own message says more than the general "bad
                    // value" text below.
                    return fail(error);
                }
                break;
            }
            case 'q':
                o.quiet = true;
                break;
            case OptStdin:
                o.exitOnStdinEof = true;
                break;
            case OptChallengeEvery:
                // The range starts at 1 because 0 is the default that stands for "off"; the same
                // holds for --resend, --stop-after and --loader-after.
                ok = Number(arg, 1, 3600000, o.challengeEveryMs);
                break;
            case OptReceived:
                o.receivedFile = arg;
                // An empty name is refused because it would look the same as the option not being
                // given.
                ok = !o.receivedFile.empty();
                break;
            case OptCheck:
                ok = Number(arg, 0, 255, o.check);
                break;
            case OptResend:
                ok = Number(arg, 1, 1000000, o.resendEvery);
                break;
            case OptStopAfter:
                ok = Number(arg, 1, 1000000, o.stopAfter);
                break;
            case OptUploadIdle:
                ok = Number(arg, 1, 600000, o.uploadIdleMs);
                break;
            case OptLoader:
                o.loader = true;
                break;
            case OptLoaderAfter:
                ok = Number(arg, 1, 3600000, o.loaderAfterMs);
                break;
            case OptRestartAfterUpdate:
                o.restartAfterUpdate = true;
                break;
            case OptModel:
                ok = Number(arg, 0, 255, o.model);
                break;
            case OptFillers:
                ok = Number(arg, 0, 1, o.fillers);
                break;
            case OptByNumber:
                o.byNumber = true;
                break;
            case OptFillerRequests:
                o.fillerRequests = true;
                break;
            case OptSeed:
                ok = Number(arg, 0, 0xffffffffUL, o.seed);
                break;
            case OptPaceBaud:
                // The bounds keep the time per byte usable: ten bits last 200 ms at 50 baud and
                // 2.5 us at 4000000.
                ok = Number(arg, 50, 4000000, o.paceBaud);
                break;
            case OptPaceReceived:
                o.paceReceived = true;
                break;
            case OptStats:
                o.stats = true;
                break;
            case 'h':
                // Ends the walk at once, so arguments after --help are not checked, whereas an
                // error before it has already been returned.
                p.outcome = ParsedOptions::Outcome::Help;
                return p;
            case 'v':
            case 'V':
                p.outcome = ParsedOptions::Outcome::Version;
                return p;
            default:
                // getopt_long has moved past the argument it refused, so the one before optind is
                // shown: with "--com" as the last word, optind equals argc and "--com" is named.
                // The range test keeps the index inside argv.
                return fail(std::string("unknown option or missing value: ") +
                            (optind > 0 && optind <= argc ? argv[optind - 1] : "?"));
        }
        if (!ok) {
            // An option without a value leaves arg null, which must not be added to a string.
            return fail(std::string("bad value \"") + (arg != nullptr ? arg : "") + "\" for --" +
                        (longIndex >= 0 ? kLongOptions[longIndex].name : "?"));
        }
        // getopt_long sets the index for long options only; without the reset a short option would
        // still carry the name of the long one before it.
        longIndex = -1;
    }
    // getopt_long normally moves words that are not options to the end of argv, so whatever is
    // left from optind on is a stray argument.
    if (optind < argc) {
        return fail(std::string("unexpected argument: ") + argv[optind]);
    }
    // Checked after the walk, so the order of the two options does not matter. A delay other than
    // 0 means that --loader-after was given, as its smallest value is 1.
    if (o.loader && o.loaderAfterMs != 0) {
        return fail("give either --loader or --loader-after MS");
    }
    // Without a baud rate TakeIn returns at once, so the option would silently do nothing.
    if (o.paceReceived && o.paceBaud == 0) {
        return fail("--pace-received needs --pace-baud");
    }
    return p;
}
