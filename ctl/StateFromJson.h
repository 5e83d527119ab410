#pragma once

#include <QJsonObject>
#include <optional>
#include <string>

#include "control/main/DeviceState.h"

// The state JSON that lumarixd serves (the form StateJson writes) read back into a mirror, so that
// lumarixctl prints an answer of the service as it prints the device's own. A value given as null
// comes back as one that reads as unknown again; what the device reported instead is not in the
// JSON. False, with `error` naming the first key that holds something else, for anything that is
// not such a state; the mirror is then left as it was.
bool StateFromJson(const QJsonObject& json, DeviceState& state, std::optional<bool>& debugOn,
                   std::string& error);
