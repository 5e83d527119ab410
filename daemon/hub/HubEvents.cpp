/*
 * Numbers each event, keeps the latest ones as compact JSON and sends them to receivers, so that a
 * client can catch up from the last number it saw.
 */
#include "daemon/hub/HubEvents.h"

#include <QJsonDocument>
#include <algorithm>

QJsonObject HubEvent::ToJson() const {
    // The fixed keys are written last and so win over equal names in `values`.
    QJsonObject json = values;
    json[u"seq"] = static_cast<qint64>(seq);
    json[u"type"] = QString::fromStdString(type);
    json[u"device"] = device.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(device));
    json[u"by"] = QString::fromStdString(by);
    return json;
}

HubEvents::HubEvents(std::size_t keep, QObject* parent)
    : QObject(parent), keep_(std::max<std::size_t>(keep, 1)) {}

void HubEvents::Publish(HubEvent event) {
    event.seq = ++last_;
    kept_.push_back({event.seq, event.type, event.device,
                     QJsonDocument(event.values).toJson(QJsonDocument::Compact), event.by});
    kept_.back().values.squeeze();
    if (kept_.size() > keep_) {
        kept_.pop_front();
    }
    emit Published(event);  // a copy of its own: a receiver may publish and push the kept one out
}

std::int64_t HubEvents::LastSeq() const {
    return last_;
}

std::optional<std::vector<HubEvent>> HubEvents::Since(std::int64_t seq) const {
    if (seq < 0 || seq > last_) {
        return std::nullopt;
    }
    // Numbers in the ring have no gaps, so they serve as offsets. With 5 to 9 kept, 7 starts at
    // index 8 - 5 = 3 and gives 8 and 9; 9 gives an empty list; 3 gives none, as 4 is gone.
    const std::int64_t first = kept_.empty() ? last_ + 1 : kept_.front().seq;
    if (seq + 1 < first) {
        return std::nullopt;  // some of those after `seq` fell out of the ring
    }
    std::vector<HubEvent> events;
    for (auto k = kept_.begin() + (seq + 1 - first); k != kept_.end(); ++k) {
        events.push_back(
            {k->seq, k->type, k->device, QJsonDocument::fromJson(k->values).object(), k->by});
    }
    return events;
}
