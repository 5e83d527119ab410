#pragma once

#include <cstdint>
#include <string>

#include "daemon/site/SiteModel.h"

// A journal that can be told to fail, and keeps what it was given.
class TestJournal final : public SiteJournal {
public:
    std::string Write(const SiteWrite& write) override {
        if (!failWith.empty()) {
            return failWith;
        }
        writes.push_back(write);
        return {};
    }
    std::string failWith;
    std::vector<SiteWrite> writes;
};

// A model of two devices, "hall" and "bar", on a clock the test moves.
class SiteFixture {
public:
    std::int64_t now = 1'700'000'000'000;
    TestJournal journal;
    SiteModel model{{"hall", "bar"}, {}, journal, [this] { return now; }};

    const Actor alice{"alice", "http", "127.0.0.1", false};
    const Actor bob{"bob", "mqtt", "", false};
    const Actor root{"root", "http", "::1", true};

    // Tells the model that `device` shows these inputs on outputs 1 to 8.
    std::vector<Route> Report(const std::string& device, std::array<int, kSitePorts> inputs) {
        std::array<std::optional<int>, kSitePorts> routes;
        for (int k = 0; k < kSitePorts; ++k) {
            routes[k] = inputs[k];
        }
        SiteModel::RouteReport report = model.ReportRoutes(device, routes);
        EXPECT_EQ(report.error, "");
        return report.setBack;
    }
};
