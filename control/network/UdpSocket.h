#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// The program's one UDP socket, as the network page needs it. Addresses are IPv4, first octet in
// the most significant byte. Received datagrams arrive on the user-interface thread, whole, with
// their sender; the handler may close the socket.
class IUdpSocket {
public:
    using ReceiveHandler =
        std::function<void(std::string_view datagram, std::uint32_t sender, std::uint16_t port)>;

    virtual ~IUdpSocket() = default;
    // Binds a new socket to the address and port; 0 on success, else the system's error number.
    virtual int Open(std::uint32_t address, std::uint16_t port) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool SetBroadcast(bool on) = 0;
    virtual bool SendTo(std::string_view datagram, std::uint32_t address, std::uint16_t port) = 0;
    virtual void SetReceiveHandler(ReceiveHandler handler) = 0;
};
