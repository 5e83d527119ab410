/*
 * Lets many links send and receive through one UDP socket. A link is registered by Open, recorded
 * under a peer at each change of destination in SendTo, and found again by Route when that peer
 * answers. links_ and byPeer_ hold the same pairs in two orders, so whatever changes one must
 * change the other.
 */
#include "headless/SharedUdpSocket.h"

#include <cerrno>
#include <vector>

std::shared_ptr<SharedUdpSocket> SharedUdpSocket::Make() {
    return std::shared_ptr<SharedUdpSocket>(new SharedUdpSocket());
}

std::unique_ptr<IUdpSocket> SharedUdpSocket::NewLink() {
    return std::make_unique<Link>(shared_from_this());
}

int SharedUdpSocket::Join(Link* link) {
    if (!socket_.IsOpen()) {
        if (const int code = socket_.Open(0, 0); code != 0) {
            return code;
        }
        socket_.SetReceiveHandler([this](std::string_view datagram, std::uint32_t sender,
                                         std::uint16_t port) { Route(datagram, sender, port); });
    }
    // A new link waits under peer 0:0 until its first SendTo gives it a real one.
    if (links_.emplace(link, Peer{0, 0}).second) {
        byPeer_.insert({Peer{0, 0}, link});
    }
    return 0;
}

void SharedUdpSocket::Leave(Link* link) {
    if (const auto it = links_.find(link); it != links_.end()) {
        byPeer_.erase({it->second, link});
        links_.erase(it);
    }
    if (links_.empty()) {
        socket_.Close();
    }
}

void SharedUdpSocket::Route(std::string_view datagram, std::uint32_t sender, std::uint16_t port) {
    const Peer peer{sender, port};
    // The receivers are copied first, since a handler that sends to a new peer or closes a link
    // changes byPeer_ during the walk.
    std::vector<Link*> receivers;
    for (auto it = byPeer_.lower_bound({peer, nullptr}); it != byPeer_.end() && it->first == peer;
         ++it) {
        receivers.push_back(it->second);
    }
    for (Link* link : receivers) {
        // A handler may close or destroy any link, its own among them.
        if (links_.count(link) != 0 && link->handler_) {
            // The handler is copied because it may replace itself or destroy its link while it
            // runs.
            const auto handler = link->handler_;
            handler(datagram, sender, port);
        }
    }
}

SharedUdpSocket::Link::Link(std::shared_ptr<SharedUdpSocket> socket) : socket_(std::move(socket)) {}

SharedUdpSocket::Link::~Link() {
    Close();
}

int SharedUdpSocket::Link::Open(std::uint32_t address, std::uint16_t port) {
    Close();
    if (address != 0 || port != 0) {
        return EINVAL;
    }
    const int code = socket_->Join(this);
    open_ = code == 0;
    return code;
}

void SharedUdpSocket::Link::Close() {
    if (open_) {
        open_ = false;
        socket_->Leave(this);
    }
}

bool SharedUdpSocket::Link::SendTo(std::string_view datagram, std::uint32_t address,
                                   std::uint16_t port) {
    if (!open_) {
        return false;
    }
    // The old pair is erased before peer is overwritten, as byPeer_ can only find it by its old
    // value.
    if (Peer& peer = socket_->links_[this]; peer != Peer{address, port}) {
        socket_->byPeer_.erase({peer, this});
        peer = {address, port};
        socket_->byPeer_.insert({peer, this});
    }
    return socket_->socket_.SendTo(datagram, address, port);
}
