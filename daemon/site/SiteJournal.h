#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "daemon/site/SiteTypes.h"

// What one change of the site writes: the new values of what it touched, all or nothing.
struct SiteWrite {
    std::map<std::string, SiteDeviceState> devices;
    std::map<std::string, std::optional<Scene>> scenes;  // nullopt: the scene is deleted
    std::vector<Change> changes;                         // new entries of the history
    std::vector<std::int64_t> undone;                    // entries now set back by an undo
    std::int64_t keepFrom = 0;  // entries with a smaller id fall out of the history
};

// Where the model keeps its changes. The model changes its own state only once Write succeeded,
// so a change is acknowledged only once it is stored.
class SiteJournal {
public:
    virtual ~SiteJournal() = default;
    // "" when stored, else why not.
    virtual std::string Write(const SiteWrite& write) = 0;
};

// A journal that keeps nothing: a model that lives in memory only.
class MemoryJournal final : public SiteJournal {
public:
    std::string Write(const SiteWrite&) override { return {}; }
};
