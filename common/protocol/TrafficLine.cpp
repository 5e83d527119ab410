/*
 * Turns the text of one frame into a readable log line. TrafficLine adds the time, the direction
 * and the escaped text, then asks DescribeFrame for the decoding. DescribeFrame first checks that
 * the text holds a frame, since the helpers after it count on an "@" being there. It then decodes
 * the bytes, looks the first one up as the code and lets Meaning word the rest. Nothing is kept
 * between calls, so each line depends on its arguments alone.
 */
#include "common/protocol/TrafficLine.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/protocol/FrameParser.h"
#include "common/protocol/ProtocolCodes.h"
#include "common/text/Hex.h"

namespace {

using Bytes = std::vector<int>;

std::string Hex2(int value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

// The frame's bytes, decoded by the programs' own parser; the count is the number of hex-digit
// pairs the frame carried (a lone last digit counts as a byte).
Bytes Decode(std::string_view text) {
    // Starts out zeroed, and the callback overwrites it whenever the parser reports a frame, so
    // the last report is the one used.
    ReplyBuffer decoded{};
    FrameParser parser([&decoded](const ReplyBuffer& b) { decoded = b; });
    for (const char c : text) {
        parser.FeedChar(static_cast<unsigned char>(c));
    }
    // The buffer has a fixed size and does not tell how much the frame filled, so the length comes
    // from the text. "@ 12 02 #" has four hex digits, (4 + 1) / 2 = 2 bytes; "@ 12 0 #" has three
    // and also gives 2. The request letters R, T and W are not hex digits and do not count. The
    // text must contain "@", or the start position would lie outside it.
    const auto from = text.rfind('@');
    const auto digits = static_cast<std::size_t>(
        std::count_if(text.begin() + static_cast<long>(from), text.end(),
                      [](char c) { return HexDigitValue(static_cast<unsigned char>(c)) >= 0; }));
    const std::size_t count = std::min((digits + 1) / 2, decoded.size());
    return Bytes(decoded.begin(), decoded.begin() + static_cast<long>(count));
}

// The "#" has to come after the first "@"; a stray "#" before it does not make a frame.
bool IsFrame(std::string_view text) {
    const auto at = text.find('@');
    return at != std::string_view::npos && text.find('#', at) != std::string_view::npos;
}

// The request letter of a sent frame ("R", "T", "W"), or 0.
char RequestLetter(std::string_view text) {
    // Spaces after "@" are skipped, so "@ T 12" and "@T40" both give "T". The first other
    // character ends the search, which keeps letters further on from being taken for the request
    // letter.
    for (const char c : text.substr(text.find('@') + 1)) {
        if (c == 'R' || c == 'T' || c == 'W') {
            return c;
        }
        if (c != ' ') {
            break;
        }
    }
    return 0;
}

std::string_view CodeName(int value) {
    for (const auto& row : code::kCodeRows) {
        if (row.value == value) {
            return row.meaning;
        }
    }
    return {};
}

// A byte beyond the end reads as 0. Meaning relies on this to use fixed offsets on short frames
// without checking the length each time.
int At(const Bytes& b, std::size_t i) {
    return i < b.size() ? b[i] : 0;
}

std::string Number(int value) {
    return std::to_string(value);
}

// Inputs count from 0 in the frame and from 1 in the text: 2 becomes "input 3", while 0x1f becomes
// "no input (1f)".
std::string InputOf(int index) {
    return index >= 0 && index < 8 ? "input " + Number(index + 1)
                                   : "no input (" + Hex2(index) + ")";
}

std::string Address(const Bytes& b, std::size_t at) {
    return Number(At(b, at)) + "." + Number(At(b, at + 1)) + "." + Number(At(b, at + 2)) + "." +
           Number(At(b, at + 3));
}

// The name ends at the first zero byte or after `count` bytes. Because At gives 0 past the end, a
// frame that was cut short ends the name too.
std::string NameText(const Bytes& b, std::size_t from, std::size_t count) {
    std::string name;
    for (std::size_t i = from; i < from + count && At(b, i) != 0; ++i) {
        const int c = At(b, i);
        name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return "\"" + name + "\"";
}

// What a frame says, where the code is known; empty otherwise.
std::string Meaning(TrafficDirection direction, char letter, const Bytes& b) {
    const int c = At(b, 0);
    const bool read = letter == 'R';
    const bool write = letter == 'T' || letter == 'W';
    // Has to come before the code is examined: a read request carries no values, and the zeros
    // from At would otherwise be worded as a setting, such as "input 1".
    if (read) {
        return "read";
    }
    // A received frame has no letter, so the prefix stays empty and the same wording serves a
    // report and a write.
    const std::string prefix = write ? "write: " : "";
    // Two ranges are needed because the codes from 0x04 to 0x10 between them mean other things.
    const bool isRoute = (c >= code::kRouteOutput1 && c <= code::kRouteOutput4) ||
                         (c >= code::kRouteOutput5 && c <= code::kRouteOutput8);
    const bool isEdid = (c >= code::kEdidInput1 && c <= code::kEdidInput4) ||
                        (c >= code::kEdidInput5 && c <= code::kEdidInput8);
    if (isRoute) {
        const std::string output = "output " + Number(code::OutputOfRouteCode(c));
        return write ? prefix + output + " to " + InputOf(At(b, 1))
                     : output + " shows " + InputOf(At(b, 1));
    }
    if (isEdid) {
        char text[64];
        std::snprintf(text, sizeof text, "input %d EDID mode %d, options 0x%02x",
                      code::InputOfEdidCode(c), At(b, 1), At(b, 2) & 0xFF);
        return prefix + text;
    }
    switch (c) {
        case code::kRouteAll: {
            std::string text =
                write ? prefix + "every output to " + InputOf(At(b, 1)) : "outputs 1-8 show inputs";
            if (!write) {
                // Byte i belongs to output i, as the code takes byte 0. Values 0 to 7 print as 1
                // to 8, larger ones as "?".
                for (std::size_t i = 1; i <= 8; ++i) {
                    text += " " + (At(b, i) < 8 ? Number(At(b, i) + 1) : "?");
                }
            }
            return text;
        }
        case code::kSetAcknowledge:
            return At(b, 1) == 1 ? "set success" : "set not confirmed";
        case code::kFullState: {
            std::string text = "outputs show inputs";
            // Each output has a group of three bytes, of which the first is its input: output 1 at
            // byte 1, output 2 at byte 4, output 8 at byte 22. The groups end at byte 24, so the
            // name starts at 25.
            for (std::size_t i = 0; i < 8; ++i) {
                text += " " + (At(b, 1 + 3 * i) < 8 ? Number(At(b, 1 + 3 * i) + 1) : "?");
            }
            return text + ", name " + NameText(b, 25, 16);
        }
        case code::kPower:
            return prefix + (At(b, 1) != 0 ? "power on" : "power off");
        case code::kDebugMode:
            // Here 0 means on and 1 means off, the reverse of kPower above.
            return prefix + (At(b, 1) == 0   ? "debug on"
                             : At(b, 1) == 1 ? "debug off"
                                             : "debug state " + Hex2(At(b, 1)));
        case code::kDeviceName:
            return prefix + "name " + NameText(b, 1, 16);
        case code::kNetRecord: {
            // Layout after the code: MAC in bytes 1-6, address 7-10, mask 11-14, gateway 15-18,
            // DHCP flag 19.
            char mac[24];
            std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", At(b, 1), At(b, 2),
                          At(b, 3), At(b, 4), At(b, 5), At(b, 6));
            return prefix + "mac " + mac + ", address " + Address(b, 7) + ", mask " +
                   Address(b, 11) + ", gateway " + Address(b, 15) + ", DHCP " +
                   (At(b, 19) != 0 ? "on" : "off");
        }
        case code::kReset:
            return prefix + "restart";
        case code::kRestoreDefaults:
            return prefix + "restore defaults";
        case code::kChangeStamp: {
            char text[32];
            // High byte first: the values 12 34 give "12 34" as the stamp 1234.
            std::snprintf(text, sizeof text, "change stamp %04x",
                          (At(b, 1) << 8 | At(b, 2)) & 0xFFFF);
            return text;
        }
        case code::kUploadStep:
            if (write) {
                return prefix + "start the firmware upload";
            }
            return At(b, 1) == code::kUploadResend ? "send the last line again"
                   : At(b, 1) == code::kUploadNext ? "send the next line"
                                                   : "";
        case code::kHandshake:
        case code::kLoaderHandshake:
            // Both programs use the same sub-code for the challenge and for its answer, so only
            // the direction tells them apart.
            if (At(b, 1) == code::kChallenge) {
                return direction == TrafficDirection::Sent ? "answer to the challenge"
                                                           : "challenge";
            }
            if (c == code::kHandshake && At(b, 1) == code::kDeviceCheckResult) {
                return "device check result " + Number(At(b, 2));
            }
            return c == code::kHandshake && write ? prefix + "device check" : "";
        case code::kLoaderTransfer: {
            if (write) {
                // The count follows the byte after the code, high byte first: "94 00 0b 36" gives
                // 0x0b36, 2870 lines.
                return prefix + "start a transfer of " + Number(At(b, 2) << 8 | At(b, 3)) +
                       " lines";
            }
            const int line = At(b, 2) << 8 | At(b, 3);
            switch (At(b, 1)) {
                case code::kLineResend:
                    return "send the last line again";
                case code::kLineNext:
                    return "send the next line";
                case code::kLineFinished:
                    return "transfer finished";
                case code::kLineByNumber:
                    return "send line " + Number(line);
                default:
                    return "";
            }
        }
        case code::kLoaderModel:
            return write ? "model query"
                         : "model code " + Number(At(b, 1)) + ", fillers " + Number(At(b, 2));
        case code::kLoaderRestart:
            return prefix + "restart";
        default:
            return "";
    }
}

void AppendPrintable(std::string& out, std::string_view text) {
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character without this cast. As it is, such bytes are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out.push_back(ch);
        }
    }
}

}  // namespace

std::string DescribeFrame(TrafficDirection direction, std::string_view text) {
    if (!IsFrame(text)) {
        return {};
    }
    // Letters are looked for in sent frames alone; 0 makes Meaning word the frame as a report from
    // the device.
    const char letter = direction == TrafficDirection::Sent ? RequestLetter(text) : 0;
    const Bytes b = Decode(text);
    const int c = At(b, 0);
    std::string out = Hex2(c);
    if (const auto name = CodeName(c); !name.empty()) {
        out += " ";
        out += name;
    }
    if (b.size() > 1) {
        out += ":";
        for (std::size_t i = 1; i < b.size(); ++i) {
            out += " " + Hex2(b[i]);
        }
    }
    if (const std::string meaning = Meaning(direction, letter, b); !meaning.empty()) {
        out += " | " + meaning;
    }
    return out;
}

std::string TrafficLine(long long elapsedMs, TrafficDirection direction, std::string_view text,
                        bool rawBytes) {
    char stamp[32];
    // Eight columns is a minimum: a longer time widens the line instead of being cut.
    std::snprintf(stamp, sizeof stamp, "%8lld ", elapsedMs);
    std::string out = stamp;
    out += direction == TrafficDirection::Received ? "<- " : "-> ";
    AppendPrintable(out, text);
    if (const std::string decoded = DescribeFrame(direction, text); !decoded.empty()) {
        out += "  | " + decoded;
    }
    if (rawBytes) {
        out += " | bytes";
        // Covers the whole text as given, spaces and marks included, and is written even when the
        // text is not a frame.
        for (const char c : text) {
            out += " " + Hex2(static_cast<unsigned char>(c));
        }
    }
    return out;
}
