#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <string>

#include "daemon/site/SiteModel.h"

// The site model's values as the front ends and the events show them.

// Milliseconds since 1970 as ISO 8601 UTC text ("2026-03-01T12:00:00.000Z").
QString TimeText(std::int64_t ms);
// {"inputs": [8 labels], "outputs": [8 labels]}, defaults included.
QJsonObject LabelsJson(const SiteModel& model, const std::string& device);
// Per output null or {"owner", "since"}.
QJsonArray LocksJson(const SiteDeviceState& state);
QJsonObject TagsJson(const DeviceTags& tags);
// {"name", "routes": [{"device", "output", "input"}], "active"}.
QJsonObject SceneJson(const SiteModel& model, const Scene& scene);
// One entry of the history: {"id", "time", "by", "via", "address", "device", "what", "before",
// "after", "ok", "outcome"}; "device" is empty for a scene, whose name stands in "what".
QJsonObject ChangeJson(const Change& change);
