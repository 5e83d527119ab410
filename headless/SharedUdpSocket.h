#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "control/network/UdpSocket.h"
#include "headless/PosixUdpSocket.h"

// One UDP socket for many device links: the service's devices all send from it, and each
// datagram goes to the link that last sent to its sender's address and port. The event loop then
// watches one descriptor however many devices a site has, instead of one per device.
class SharedUdpSocket : public std::enable_shared_from_this<SharedUdpSocket> {
public:
    // A link's view of the shared socket, with the interface of a socket of its own. The first
    // link's Open binds the shared socket to any address and a port of the system's choosing (a
    // device answers to the sender), so a link asks for no address of its own; the socket closes
    // with the last link.
    class Link : public IUdpSocket {
    public:
        explicit Link(std::shared_ptr<SharedUdpSocket> socket);
        ~Link() override;
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;

        int Open(std::uint32_t address, std::uint16_t port) override;
        void Close() override;
        bool IsOpen() const override { return open_; }
        // Only a broadcast off: the shared socket never broadcasts.
        bool SetBroadcast(bool on) override { return open_ && !on; }
        bool SendTo(std::string_view datagram, std::uint32_t address, std::uint16_t port) override;
        void SetReceiveHandler(ReceiveHandler handler) override { handler_ = std::move(handler); }

    private:
        friend class SharedUdpSocket;
        std::shared_ptr<SharedUdpSocket> socket_;
        ReceiveHandler handler_;
        bool open_ = false;
    };

    // Whoever makes it keeps it for as long as the event loop runs its links: a handler may end
    // any link, and the socket must outlive the wake that runs it.
    static std::shared_ptr<SharedUdpSocket> Make();
    std::unique_ptr<IUdpSocket> NewLink();

    std::uint16_t LocalPort() const { return socket_.LocalPort(); }

private:
    using Peer = std::pair<std::uint32_t, std::uint16_t>;

    SharedUdpSocket() = default;
    int Join(Link* link);
    void Leave(Link* link);
    void Route(std::string_view datagram, std::uint32_t sender, std::uint16_t port);

    PosixUdpSocket socket_;
    std::map<Link*, Peer> links_;  // every open link, with the peer it last sent to
    // The same by peer, so that a datagram finds its links without a walk over all of them.
    std::set<std::pair<Peer, Link*>> byPeer_;
};
