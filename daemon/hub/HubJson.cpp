/*
 * Converts the model's structs to JSON: strings go through Text, times through TimeText, and
 * arrays keep the order of the ports or routes they come from. The functions hold no state and
 * change nothing in the model. What they return is a snapshot, so a later change needs a new call.
 */
#include "daemon/hub/HubJson.h"

#include <QDateTime>

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// 1500 gives "1970-01-01T00:00:01.500Z": the UTC spec adds the Z, and the milliseconds are written
// even when they are zero.
QString TimeText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonObject LabelsJson(const SiteModel& model, const std::string& device) {
    QJsonArray inputs;
    QJsonArray outputs;
    // Ports count from 1 and JSON arrays from 0, so the label of port n stands at index n - 1.
    for (int n = 1; n <= kSitePorts; ++n) {
        inputs.append(Text(model.Label(device, PortKind::Input, n)));
        outputs.append(Text(model.Label(device, PortKind::Output, n)));
    }
    return {{QStringLiteral("inputs"), inputs}, {QStringLiteral("outputs"), outputs}};
}

QJsonArray LocksJson(const SiteDeviceState& state) {
    QJsonArray locks;
    for (const auto& lock : state.locks) {
        // A free output appends null instead of being skipped, so the position still tells the
        // output: with only the third one locked, the object stands at index 2.
        locks.append(lock
                         ? QJsonValue(QJsonObject{{QStringLiteral("owner"), Text(lock->owner)},
                                                  {QStringLiteral("since"), TimeText(lock->since)}})
                         : QJsonValue());
    }
    return locks;
}

QJsonObject TagsJson(const DeviceTags& tags) {
    return {{QStringLiteral("room"), Text(tags.room)}, {QStringLiteral("rack"), Text(tags.rack)}};
}

QJsonObject SceneJson(const SiteModel& model, const Scene& scene) {
    QJsonArray routes;
    for (const Route& route : scene.routes) {
        routes.append(QJsonObject{{QStringLiteral("device"), Text(route.device)},
                                  {QStringLiteral("output"), route.output},
                                  {QStringLiteral("input"), route.input}});
    }
    // `active` is asked of the model at this moment, not read from the scene.
    return {{QStringLiteral("name"), Text(scene.name)},
            {QStringLiteral("routes"), routes},
            {QStringLiteral("active"), model.SceneActive(scene.name)}};
}

QJsonObject ChangeJson(const Change& change) {
    return {
        {QStringLiteral("id"), static_cast<qint64>(change.id)},
        {QStringLiteral("time"), TimeText(change.time)},
        {QStringLiteral("by"), Text(change.by)},
        {QStringLiteral("via"), Text(change.via)},
        {QStringLiteral("address"), Text(change.address)},
        {QStringLiteral("device"), Text(change.device)},
        {QStringLiteral("what"), Text(ChangeWhat(change))},
        {QStringLiteral("before"), Text(change.before)},
        {QStringLiteral("after"), Text(change.after)},
        {QStringLiteral("ok"), change.ok},
        {QStringLiteral("outcome"), Text(change.outcome)},
    };
}
