/*
 * Owns a session and answers from it: operations run through it, and the state, debug flag and
 * link are read from it at each call rather than kept here.
 */
#pragma once

#include "ctl/DeviceAccess.h"

// The device over its own link, through a headless session.
class SessionAccess : public DeviceAccess {
public:
    // The reference is good only as long as this object lives; changes made through it show in
    // State(), Where() and OverNetwork().
    DeviceSession& Session() { return session_; }

    AccessResult ReadState() override;
    AccessResult Route(int input, int output) override;
    AccessResult ReadEdid(int input) override;
    AccessResult WriteEdid(int input, InputEdidSetting setting) override;
    AccessResult ReadName() override;
    AccessResult WriteName(const std::string& utf8) override;
    AccessResult ReadNetRecord() override;
    AccessResult WriteNetRecord(NetworkChange change) override;
    AccessResult System(SystemCommand command, bool on) override;

    const DeviceState& State() const override { return session_.State(); }
    std::optional<bool> DebugOn() const override { return session_.DebugOn(); }
    std::string Where() const override { return session_.Link().Text(); }
    bool HoldsReportedValues() const override { return true; }
    // Follows the link the session has at the moment of the call.
    bool OverNetwork() const override { return session_.Link().kind == LinkAddress::Kind::Udp; }

private:
    AccessResult Run(const std::function<void(DeviceSession::Done)>& start);

    DeviceSession session_;
};
