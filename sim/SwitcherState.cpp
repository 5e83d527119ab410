/*
 * Holds the settings as the fixed-size byte fields they are kept in and turns them into readable
 * text. Defaults builds a complete state, using SetName for the name. SetName does not move the
 * change stamp; that takes a separate call to Touch.
 */
#include "sim/SwitcherState.h"

#include <algorithm>
#include <cstdio>

SwitcherState SwitcherState::Defaults(std::string_view name, std::uint32_t ipv4) {
    SwitcherState s;
    for (std::uint8_t i = 0; i < 8; ++i) {
        s.routing[i] = i;
        s.edid[i] = {1, 0x02};  // 4K at 30 Hz, stereo audio
    }
    s.SetName(name);
    const std::array<std::uint8_t, 6> mac{0x02, 0x4c, 0x58, 0x00, 0x00, 0x01};
    std::copy(mac.begin(), mac.end(), s.netRecord.begin());
    for (int i = 0; i < 4; ++i) {
        const auto octet = static_cast<std::uint8_t>(ipv4 >> (24 - 8 * i));
        s.netRecord[6 + i] = octet;
        s.netRecord[10 + i] = i < 3 ? 0xff : 0x00;
        s.netRecord[14 + i] = i < 3 ? octet : 0x01;
    }
    s.netRecord[18] = 0;
    return s;
}

void SwitcherState::SetName(std::string_view text) {
    name.fill(0);
    // Longer text is cut at 16 bytes. A name of exactly 16 leaves no zero byte, which is why
    // NameText also stops at the array's end.
    std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
}

std::string SwitcherState::NameText() const {
    const auto end = std::find(name.begin(), name.end(), 0);
    return std::string(name.begin(), end);
}

void SwitcherState::Touch() {
    changeStamp = static_cast<std::uint16_t>(changeStamp + 1);
    // After 0xffff the 16-bit stamp wraps to 0 and is moved on to 1.
    if (changeStamp == 0) {
        changeStamp = 1;
    }
}

std::string SwitcherState::Describe() const {
    std::string out;
    char line[160];
    out += "routing:";
    for (int i = 0; i < 8; ++i) {
        // Indexes are stored from 0 and shown from 1, so routing[0] == 2 prints as out1<-in3.
        std::snprintf(line, sizeof line, " out%d<-in%d", i + 1, routing[i] + 1);
        out += line;
    }
    out += "\nedid (mode/options):";
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, " in%d=%u/%02x", i + 1, edid[i].mode, edid[i].options);
        out += line;
    }
    const auto& n = netRecord;
    std::snprintf(line, sizeof line,
                  "\nname: \"%s\"\nnetwork: mac %02x:%02x:%02x:%02x:%02x:%02x ip %u.%u.%u.%u mask "
                  "%u.%u.%u.%u router %u.%u.%u.%u dhcp %u\n",
                  NameText().c_str(), n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9],
                  n[10], n[11], n[12], n[13], n[14], n[15], n[16], n[17], n[18]);
    out += line;
    std::snprintf(line, sizeof line, "debug %u, power %u, change stamp %04x", debug, power,
                  changeStamp);
    out += line;
    return out;
}
