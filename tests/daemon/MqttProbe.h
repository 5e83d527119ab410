#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

// A broker client for tests: it subscribes, keeps the last payload of every topic and every
// message in arrival order, and waits for what a test expects. While it waits it runs the Qt
// event loop of the test's own thread, if there is one, so that in-process bridges go on.
class MqttProbe {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;
    };
    static constexpr std::chrono::seconds kPatience{10};

    // `clientId` empty: one of the library's choosing.
    MqttProbe(int port, const std::string& subscription, const std::string& user = {},
              const std::string& password = {}, const std::string& clientId = {});
    ~MqttProbe();
    MqttProbe(const MqttProbe&) = delete;
    MqttProbe& operator=(const MqttProbe&) = delete;

    void Publish(const std::string& topic, const std::string& payload, bool retained = false);
    // Waits until `topic` has a payload for which `accept` holds; true when it came.
    bool WaitFor(const std::string& topic, const std::function<bool(const std::string&)>& accept,
                 std::chrono::milliseconds timeout = kPatience);
    bool WaitFor(const std::string& topic, const std::string& payload,
                 std::chrono::milliseconds timeout = kPatience);
    // Waits until at least `count` messages on `topic` came.
    bool WaitForMessages(const std::string& topic, std::size_t count,
                         std::chrono::milliseconds timeout = kPatience);
    // Waits until payloads of at least `count` different topics came.
    bool WaitForTopics(std::size_t count, std::chrono::milliseconds timeout = kPatience);
    // Runs the event loop (if any) for `time`, to show that something does not happen.
    void Idle(std::chrono::milliseconds time);

    // The last payload of every topic, as a late subscriber would find it retained: a topic whose
    // last message was empty has none.
    std::map<std::string, std::string> Last();
    std::vector<Message> Messages();
    void Forget();  // clears what has been received

private:
    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::map<std::string, std::string> last_;
    std::vector<Message> messages_;
};
