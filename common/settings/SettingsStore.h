#pragma once

#include <optional>
#include <string>

// Where a program keeps what it remembers between runs: text values under keys such as
// "serial/port". A missing key has no value; nothing here judges whether a value still fits.
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    virtual std::optional<std::string> Value(const std::string& key) const = 0;
    virtual void SetValue(const std::string& key, const std::string& value) = 0;
};
