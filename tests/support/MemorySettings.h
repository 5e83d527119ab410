#pragma once

#include <map>
#include <optional>
#include <string>

#include "common/settings/SettingsStore.h"

// Settings in memory, as a test writes them in and reads them back.
class MemorySettings : public ISettingsStore {
public:
    std::optional<std::string> Value(const std::string& key) const override {
        const auto found = values.find(key);
        return found != values.end() ? std::optional<std::string>(found->second) : std::nullopt;
    }
    void SetValue(const std::string& key, const std::string& value) override {
        values[key] = value;
    }

    std::map<std::string, std::string> values;
};
