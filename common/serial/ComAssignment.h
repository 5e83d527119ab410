#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/serial/AdapterInfo.h"

// Pinning serial adapters to COM numbers: the link "comN" of the port map is written to the
// adapter's name in /dev/serial/by-id, so that the number stays with that adapter whatever the
// order in which adapters are plugged in.
class CComAssignment {
public:
    using AdapterSource = std::function<std::vector<AdapterInfo>()>;

    struct Row {
        AdapterInfo adapter;
        std::optional<unsigned> comNumber;  // the number whose link names this adapter
    };

    explicit CComAssignment(AdapterSource source = ListAdapters);

    // Reads the adapters and the port map again.
    void Refresh();
    const std::vector<Row>& Rows() const { return rows_; }

    // Pins adapter `row` to COM `n`: "comN" names the adapter's by-id path (its device path if
    // it has none), replacing what it named before, and no other number keeps naming the
    // adapter. False with the system's text in `error` on failure.
    bool Assign(std::size_t row, unsigned n, std::string& error);

private:
    AdapterSource source_;
    std::vector<Row> rows_;
};
