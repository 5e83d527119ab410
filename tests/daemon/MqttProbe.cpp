/*
 * Keeps a record of received broker messages that the mosquitto network thread writes and the
 * test's thread waits on. The message callback updates last_ and messages_ together under mutex_
 * and notifies changed_; the waiting methods pass a predicate to Pump, which evaluates it under
 * the same mutex. Without a Qt application Pump sleeps on the condition variable, with one it
 * alternates between checking and processing events. The constructor waits up to kPatience for the
 * subscription's acknowledgement before a test can publish.
 */
#include "tests/daemon/MqttProbe.h"

#include <mosquitto.h>

#include <QCoreApplication>
#include <algorithm>
#include <stdexcept>
#include <thread>

namespace {

// Waits in short steps, running the caller's event loop in between when it has one.
template <class Done>
bool Pump(std::mutex& mutex, std::condition_variable& changed, std::chrono::milliseconds timeout,
          Done done) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            // The lock ends with this block, before events are processed: a handler run there may
            // use the probe itself, and the network thread needs the mutex to record messages.
            std::unique_lock lock(mutex);
            // Checked ahead of the deadline, so a timeout of 0 still tests the condition once.
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            if (QCoreApplication::instance() == nullptr) {
                // A wake-up proves nothing by itself, so the loop goes round and asks done()
                // again.
                changed.wait_until(lock, end);
                continue;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

MqttProbe::MqttProbe(int port, const std::string& subscription, const std::string& user,
                     const std::string& password, const std::string& clientId) {
    mosquitto_lib_init();
    // The library accepts a null id only together with a clean session (true). The this pointer
    // comes back as self in the callbacks, so the probe must not move.
    mosq_ = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), true, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);  // what it sends goes out at once
    if (!user.empty()) {
        mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
    }
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
        auto* probe = static_cast<MqttProbe*>(self);
        std::lock_guard lock(probe->mutex_);
        Message message{m->topic,
                        std::string(static_cast<const char*>(m->payload),
                                    static_cast<std::size_t>(m->payloadlen)),
                        m->retain};
        // An empty message removes what the broker retains for its topic.
        if (message.payload.empty()) {
            probe->last_.erase(message.topic);
        } else {
            probe->last_[message.topic] = message.payload;
        }
        probe->messages_.push_back(std::move(message));
        probe->changed_.notify_all();
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
        auto* probe = static_cast<MqttProbe*>(self);
        std::lock_guard lock(probe->mutex_);
        probe->subscribed_ = true;
        probe->changed_.notify_all();
    });
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(mosq_, nullptr, subscription.c_str(), 1) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("the probe cannot reach the broker");
    }
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [this] { return subscribed_; });
}

MqttProbe::~MqttProbe() {
    // Disconnecting lets the network thread finish, the unforced stop then joins it, and only
    // after that may the client it used be destroyed.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void MqttProbe::Publish(const std::string& topic, const std::string& payload, bool retained) {
    mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, retained);
}

// Looks only at the topic's latest payload, which may have come before the call. accept runs with
// mutex_ held, so it must not call the probe's locking methods.
bool MqttProbe::WaitFor(const std::string& topic,
                        const std::function<bool(const std::string&)>& accept,
                        std::chrono::milliseconds timeout) {
    return Pump(mutex_, changed_, timeout, [&] {
        const auto it = last_.find(topic);
        return it != last_.end() && accept(it->second);
    });
}

bool MqttProbe::WaitFor(const std::string& topic, const std::string& payload,
                        std::chrono::milliseconds timeout) {
    return WaitFor(
        topic, [&](const std::string& p) { return p == payload; }, timeout);
}

// Counts empty messages too: "on" followed by an empty one makes 2 here, while last_ no longer has
// the topic.
bool MqttProbe::WaitForMessages(const std::string& topic, std::size_t count,
                                std::chrono::milliseconds timeout) {
    return Pump(mutex_, changed_, timeout, [&] {
        return static_cast<std::size_t>(
                   std::count_if(messages_.begin(), messages_.end(),
                                 [&](const Message& m) { return m.topic == topic; })) >= count;
    });
}

bool MqttProbe::WaitForTopics(std::size_t count, std::chrono::milliseconds timeout) {
    return Pump(mutex_, changed_, timeout, [&] { return last_.size() >= count; });
}

void MqttProbe::Idle(std::chrono::milliseconds time) {
    Pump(mutex_, changed_, time, [] { return false; });
}

std::map<std::string, std::string> MqttProbe::Last() {
    std::lock_guard lock(mutex_);
    return last_;
}

std::vector<MqttProbe::Message> MqttProbe::Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

void MqttProbe::Forget() {
    std::lock_guard lock(mutex_);
    last_.clear();
    messages_.clear();
}
