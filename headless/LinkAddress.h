#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where a program without a window reaches a switcher: a COM number of the port map ("COM3"), a
// serial device path ("/dev/ttyUSB0"), or a UDP address ("udp:10.0.0.5", "udp:10.0.0.5:5002").
struct LinkAddress {
    enum class Kind { ComNumber, DevicePath, Udp };
    static constexpr std::uint16_t kDefaultUdpPort = 5000;

    Kind kind = Kind::ComNumber;
    unsigned com = 0;                      // ComNumber: 1-30
    std::string path;                      // DevicePath
    std::uint32_t address = 0;             // Udp: first octet in the most significant byte
    std::uint16_t port = kDefaultUdpPort;  // Udp

    // The link in the syntax Parse reads: "COM3", "/dev/ttyUSB0", "udp:10.0.0.5:5000".
    std::string Text() const;
    bool operator==(const LinkAddress&) const = default;

    // Any of the three forms; no value, with `error` saying why, for anything else.
    static std::optional<LinkAddress> Parse(std::string_view text, std::string& error);
    // A serial port only: "COM3" (any letter case) or a path that starts with "/".
    static std::optional<LinkAddress> ParseSerial(std::string_view text, std::string& error);
    // A UDP address only, without the "udp:" prefix: "10.0.0.5" or "10.0.0.5:5002".
    static std::optional<LinkAddress> ParseUdp(std::string_view text, std::string& error);
};

// Four decimal octets ("192.168.1.10"); no value for anything else. An octet with a leading
// zero ("010") is refused: other tools read it as octal.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

// Why `address` can be no single device's address ("255.255.255.255 is the broadcast address"),
// for the unspecified, the broadcast and the multicast addresses; empty for any other.
std::string NoDeviceAddress(std::uint32_t address);

// Whether this machine's routes make `address` a broadcast: the broadcast address of a network
// of one of its interfaces. A socket not allowed to broadcast cannot even connect to it, which
// is how this is asked; nothing is sent.
bool IsBroadcastRoute(std::uint32_t address);
