/*
 * Finds a device model by its reported code in a fixed table.
 */
#include "loader/protocol/DeviceModel.h"

#include <array>

namespace {

constexpr std::array<DeviceModel, 4> kModels = {{
    {1, "QAV10", 2870},
    {2, "QAV20", 6960},
    {3, "QBW30", 16383},
    {4, "QBW40", 32768},
}};

constexpr DeviceModel kInvalid{0, "Invalid", 1};

}  // namespace

const DeviceModel& DeviceModelOf(int code) {
    for (const auto& model : kModels) {
        if (model.code == code) {
            return model;
        }
    }
    return kInvalid;
}

bool IsKnownModel(int code) {
    // Compares addresses, so DeviceModelOf must return kInvalid itself, not a copy.
    return &DeviceModelOf(code) != &kInvalid;
}
