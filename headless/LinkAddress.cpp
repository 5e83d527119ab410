/*
 * Turns text into a LinkAddress and back, and judges which IPv4 addresses can belong to one
 * device. Parse sends text with the udp: prefix to ParseUdp and the rest to ParseSerial; both read
 * numbers through ParseNumber, which takes a whole field or nothing. Addresses are held with the
 * first octet in the top byte and put into network order only for the socket call. The LinkAddress
 * parsers write the error text only when they return no value.
 */
#include "headless/LinkAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "common/serial/CSerialLink.h"
#include "control/network/Ipv4Address.h"

namespace {

// Only text is folded, and only A to Z, so prefix must be given in lower case: "COM3" matches
// "com", but an upper-case letter in prefix could never match.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Decimal digits only, no sign, no blanks, within [low, high].
std::optional<unsigned> ParseNumber(std::string_view text, unsigned low, unsigned high) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be consumed: "12a" stops with end before the a, and a number too large
    // for unsigned sets ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    std::array<std::uint8_t, 4> octets{};
    for (std::size_t i = 0; i < octets.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == octets.size();
        // The first three octets need a dot after them and the fourth must have none, so "1.2.3"
        // fails on the third pass and "1.2.3.4.5" on the fourth.
        if (last != (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        const std::string_view part = text.substr(0, dot);
        const bool leadingZero = part.size() > 1 && part.front() == '0';
        const auto value =
            part.size() <= 3 && !leadingZero ? ParseNumber(part, 0, 255) : std::nullopt;
        if (!value) {
            return std::nullopt;
        }
        octets[i] = static_cast<std::uint8_t>(*value);
        text = last ? std::string_view() : text.substr(dot + 1);
    }
    return ipv4::FromOctets(octets);
}

std::string NoDeviceAddress(std::uint32_t address) {
    const std::string dotted = ipv4::ToDotted(address);
    if (address == 0) {
        return dotted + " is the unspecified address";
    }
    if (address == ipv4::kBroadcast) {
        return dotted + " is the broadcast address";
    }
    if ((address >> 28) == 0xE) {
        return dotted + " is a multicast address";
    }
    return {};
}

bool IsBroadcastRoute(std::uint32_t address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(LinkAddress::kDefaultUdpPort);
    // errno is read before close, which may change it. Only EACCES counts; an unreachable network
    // or another failure gives false, as does a socket that could not be created.
    const bool broadcast =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno == EACCES;
    ::close(fd);
    return broadcast;
}

std::string LinkAddress::Text() const {
    switch (kind) {
        case Kind::ComNumber:
            return "COM" + std::to_string(com);
        case Kind::DevicePath:
            return path;
        case Kind::Udp:
            return "udp:" + ipv4::ToDotted(address) + ":" + std::to_string(port);
    }
    return {};
}

std::optional<LinkAddress> LinkAddress::ParseSerial(std::string_view text, std::string& error) {
    if (!text.empty() && text.front() == '/') {
        LinkAddress link;
        link.kind = Kind::DevicePath;
        link.path = std::string(text);
        return link;
    }
    if (StartsWithNoCase(text, "com")) {
        // COM0, a bare "com" or a number above the limit falls through to the error below.
        if (const auto n = ParseNumber(text.substr(3), 1, CSerialLink::MaxSerialPortNum)) {
            LinkAddress link;
            link.com = *n;
            return link;
        }
    }
    error = "\"" + std::string(text) + "\" is no serial port: give COM1 to COM" +
            std::to_string(CSerialLink::MaxSerialPortNum) +
            " or a device path such as /dev/ttyUSB0";
    return std::nullopt;
}

std::optional<LinkAddress> LinkAddress::ParseUdp(std::string_view text, std::string& error) {
    const std::size_t colon = text.find(':');
    const auto address = ParseIpv4(text.substr(0, colon));
    // No colon gives the default port, but a colon with nothing after it is refused, since
    // ParseNumber takes no empty text. The upper bound keeps the later cast to 16 bits lossless.
    const auto port = colon == std::string_view::npos
                          ? std::optional<unsigned>(kDefaultUdpPort)
                          : ParseNumber(text.substr(colon + 1), 1, 65535);
    if (!address || !port) {
        error = "\"" + std::string(text) +
                "\" is no UDP address: give four octets, optionally with a port, such as "
                "10.0.0.5 or 10.0.0.5:5000";
        return std::nullopt;
    }
    if (const std::string why = NoDeviceAddress(*address); !why.empty()) {
        error = why +
                ", not a device's: give the address of one switcher (lumarixctl search "
                "finds them)";
        return std::nullopt;
    }
    LinkAddress link;
    link.kind = Kind::Udp;
    link.address = *address;
    link.port = static_cast<std::uint16_t>(*port);
    return link;
}

std::optional<LinkAddress> LinkAddress::Parse(std::string_view text, std::string& error) {
    if (StartsWithNoCase(text, "udp:")) {
        return ParseUdp(text.substr(4), error);
    }
    // ParseSerial's error speaks of serial ports only, so on failure it is replaced by one that
    // names all three forms.
    if (auto link = ParseSerial(text, error)) {
        return link;
    }
    error = "\"" + std::string(text) +
            "\" is no link: give COM1 to COM30, a device path such as /dev/ttyUSB0, or "
            "udp:ADDRESS[:PORT]";
    return std::nullopt;
}
