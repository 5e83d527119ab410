#pragma once

#include <cstdint>
#include <string_view>

// What the loader knows of each device model: its name and the most lines its firmware may have.
struct DeviceModel {
    int code;
    std::string_view name;
    std::uint32_t lineLimit;
};

// The model for a code the device reports; "Invalid" with limit 1 for an unknown code.
const DeviceModel& DeviceModelOf(int code);

// A code of the table (1 to 4); an "Invalid" model cannot be updated.
bool IsKnownModel(int code);
