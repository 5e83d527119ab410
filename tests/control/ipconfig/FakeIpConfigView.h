/*
 * Holds the IP page's control values in memory, so tests can play the operator by setting fields
 * and see what the page wrote.
 */
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "control/ipconfig/IpConfigView.h"

// The IP page's controls as plain values.
class FakeIpConfigView : public IIpConfigView {
public:
    std::uint32_t Address(int id) const override {
        // An address never set reads as 0. The count check is needed because at() throws for a
        // missing id.
        return addresses.count(id) ? addresses.at(id) : 0;
    }
    bool IsAddressComplete(int id) const override { return incomplete.count(id) == 0; }
    void SetAddress(int id, std::uint32_t address) override { addresses[id] = address; }
    void SetAddressesEnabled(bool on) override { enabled = on; }
    void SetMacText(const std::string& text) override { mac = text; }
    bool IsDhcpChecked() const override { return dhcp; }
    void SetDhcpChecked(bool checked) override { dhcp = checked; }

    std::map<int, std::uint32_t> addresses;
    std::set<int> incomplete;  // controls with a blank field
    bool enabled = true;
    std::string mac;
    bool dhcp = false;
};
