#include "daemon/HeadlessDeviceLink.h"

#include <QTimer>

#include "control/json/StateJson.h"

HeadlessDeviceLink::HeadlessDeviceLink(const std::string& link, Events events,
                                       std::shared_ptr<SharedUdpSocket> udp)
    : linkText_(link), events_(std::move(events)), session_([this, &udp] {
          DeviceSession::Hooks hooks;
          hooks.stateChanged = [this] { PublishState(); };
          if (udp) {
              hooks.udpSocket = [udp] { return udp->NewLink(); };
          }
          return hooks;
      }()) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &HeadlessDeviceLink::Poll);
}

HeadlessDeviceLink::~HeadlessDeviceLink() {
    session_.Close();
}

std::string HeadlessDeviceLink::CheckLink(std::string_view link) {
    std::string error;
    return LinkAddress::Parse(link, error) ? std::string() : error;
}

DeviceLinkFactory HeadlessDeviceLink::Factory() {
    return [udp = SharedUdpSocket::Make()](const std::string& link,
                                           Events events) -> std::unique_ptr<IDeviceLink> {
        return std::make_unique<HeadlessDeviceLink>(link, std::move(events), udp);
    };
}

void HeadlessDeviceLink::Open() {
    std::string error;
    const auto address = LinkAddress::Parse(linkText_, error);
    if (!address || !session_.Open(*address, error)) {
        // Reported from the event loop, as every other event.
        QTimer::singleShot(0, this, [this, error] { Lost(error); });
        return;
    }
    session_.ReadState([this](const DeviceSession::Result& result) {
        if (!result.ok) {
            return Lost(result.text);
        }
        PublishState();
        poll_.start();
    });
}

void HeadlessDeviceLink::Execute(const DeviceCommand& command,
                                 std::function<void(const CommandOutcome&)> done) {
    using Kind = DeviceCommand::Kind;
    auto finished = [this, done = std::move(done)](const DeviceSession::Result& result) {
        if (result.ok) {
            PublishState();  // the mirror holds what the device confirmed
        } else {
            // A page keeps the value it sent even when the device did not confirm it: read what
            // the device really holds before anyone sees it.
            session_.ReadState([this](const DeviceSession::Result& r) {
                if (r.ok) {
                    PublishState();
                }
            });
        }
        if (result.ok) {
            return done({true, result.text});  // how the device confirmed it
        }
        done({false, result.text,
              result.unanswered ? CommandOutcome::Failure::Unanswered
                                : CommandOutcome::Failure::Refused});
    };
    switch (command.kind) {
        case Kind::Route:
            return session_.Route(command.input, command.output, std::move(finished));
        case Kind::RouteAll:
            return session_.Route(command.input, 0, std::move(finished));
        case Kind::Edid:
            return session_.WriteEdid(command.input, {command.mode, command.options},
                                      std::move(finished));
        case Kind::Name:
            return session_.WriteName(command.name, std::move(finished));
        case Kind::Reset:
            return session_.Reset(std::move(finished));
        case Kind::Defaults:
            return session_.Defaults(std::move(finished));
        case Kind::PowerOn:
            return session_.Power(true, std::move(finished));
        case Kind::PowerOff:
            return session_.Power(false, std::move(finished));
        case Kind::NetRecord:
            return session_.WriteNetRecord(
                {command.address, command.mask, command.gateway, command.dhcp},
                std::move(finished));
        case Kind::ReadState:
            return session_.ReadState(std::move(finished));
    }
}

void HeadlessDeviceLink::Lost(const std::string& reason) {
    if (lost_) {
        return;
    }
    lost_ = true;
    poll_.stop();
    events_.lost(reason);
}

void HeadlessDeviceLink::Poll() {
    if (polling_ || session_.Busy()) {
        return;  // a command is on the link; it tells by itself whether the device answers
    }
    polling_ = true;
    session_.PollChangeStamp([this](const DeviceSession::Result& result) {
        polling_ = false;
        // The link failed (an adapter unplugged), or polls went unanswered: over UDP one lost
        // datagram is no lost device, so the session counts several in a row.
        if (result.ok) {
            return;
        }
        ++pollFailures_;
        if (session_.LinkFailed() || !session_.Answering()) {
            Lost(result.text);
        }
    });
}

void HeadlessDeviceLink::PublishState() {
    if (!lost_) {
        events_.stateRead(StateJson(session_.State(), session_.DebugOn()));
    }
}
