#pragma once

#include <QJsonObject>
#include <QObject>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// One change the site saw, as every live client gets it.
struct HubEvent {
    std::int64_t seq = 0;        // rising from 1, never reused while the service runs
    std::string type;            // "state", "availability", "labels", "locks", "tags", "scenes",
                                 // "history"
    std::string device;          // empty for scenes
    QJsonObject values;          // the new values (for "state" the whole DeviceJson)
    std::string by;              // user, token or client; "device" for a change made elsewhere
    QJsonObject ToJson() const;  // {"seq", "type", "device", "by", ...values}
};

// The feed: keeps the last events so that a client that reconnects gets what it missed.
class HubEvents : public QObject {
    Q_OBJECT
public:
    explicit HubEvents(std::size_t keep = 4096, QObject* parent = nullptr);
    void Publish(HubEvent event);  // gives it its seq, keeps it, emits Published
    std::int64_t LastSeq() const;
    // The events after `seq`, or nothing when some of them are gone (send a snapshot then). A
    // seq beyond the last one is a client of an earlier run of the service: nothing, too.
    std::optional<std::vector<HubEvent>> Since(std::int64_t seq) const;

signals:
    void Published(const HubEvent& event);

private:
    // An event as kept: its values as compact JSON text, a tenth of the object's heap (the
    // ring holds a "state" event of every device of a large site).
    struct Kept {
        std::int64_t seq = 0;
        std::string type;
        std::string device;
        QByteArray values;
        std::string by;
    };

    std::size_t keep_;
    std::deque<Kept> kept_;  // oldest first, seqs without gaps
    std::int64_t last_ = 0;
};
