#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "daemon/RetryPause.h"
#include "daemon/mqtt/TcpProbe.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

// The service's one connection to the broker (MQTT 5 through libmosquitto), driven from the
// event loop: socket notifiers call the library's read and write steps, a timer its keep-alive;
// an attempt connects only once the broker's host accepted a TCP connection.
// The session is persistent, so the broker keeps the commands that arrive while the service is
// away. A connection that cannot be made or is lost is tried again with a growing pause; every
// failed attempt is logged with its cause (all while the pause grows, then one in ten unless
// the cause changes). Signals are emitted on this object's thread, from inside the library's
// callbacks.
class MqttSession : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::string host;
        int port = 1883;
        std::string clientId;
        std::string user;
        std::optional<std::string> password;
        bool tls = false;
        std::string caFile;  // empty with tls: the system's certificate authorities
        std::string willTopic;
        std::string willPayload;
    };
    // How long the broker keeps the session (and the commands for it) while the service is away.
    static constexpr int kSessionExpirySeconds = 3600;
    // Failed attempts that are all logged; later ones only when the cause changes, or each tenth.
    static constexpr int kAttemptsAllLogged = 6;

    explicit MqttSession(const Settings& settings, QObject* parent = nullptr);
    ~MqttSession() override;
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // Makes the first attempt; an error text when the connection cannot even be set up.
    std::string Start();
    // Sends what is queued, waits up to `patience` for the broker to acknowledge it, and leaves
    // (a clean end: no last will). True when the broker acknowledged everything published.
    bool Stop(std::chrono::milliseconds patience);

    bool IsConnected() const { return phase_ == Phase::Connected; }
    const Settings& Configured() const { return settings_; }

    // QoS 1. False when not connected; the caller publishes again after the next connection.
    bool Publish(const std::string& topic, const std::string& payload, bool retained);
    // QoS 1, kept until it could be handed to the broker.
    void PublishKept(const std::string& topic, const std::string& payload, bool retained);
    // QoS 1 subscriptions that get no retained messages, and whose messages carry the retain
    // flag their sender gave them.
    bool Subscribe(const std::vector<std::string>& patterns);
    // Ends subscriptions of the persistent session, at the next connection when not connected
    // (before anything else is subscribed or published there).
    void Unsubscribe(const std::vector<std::string>& patterns);

    // Whether the failed attempt `attempt` (1, 2, ...) goes into the log.
    static bool LogsAttempt(int attempt, bool causeChanged);

signals:
    void Connected();
    void Disconnected();  // a connection that was up is lost; the session tries again
    void MessageArrived(const QString& topic, const QByteArray& payload, bool retained);

private:
    enum class Phase { Idle, Waiting, Connecting, Connected, Stopped };

    static void OnConnect(mosquitto*, void* self, int rc, int flags, const mqtt5__property*);
    static void OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*);
    static void OnPublish(mosquitto*, void* self, int mid, int rc, const mqtt5__property*);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mqtt5__property*);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void Attempt();
    // The result of one of the library's steps; a failure ends the connection or the attempt.
    void Step(int rc);
    void Failed(const std::string& cause);
    std::string Cause(int rc, int error) const;
    void Connect();
    void Watch();
    void Unwatch();
    void WantWrite();

    Settings settings_;
    mosquitto* mosq_ = nullptr;
    Phase phase_ = Phase::Idle;
    bool attempted_ = false;  // the library knows the broker's address after the first attempt
    TcpProbe probe_;
    std::unique_ptr<QSocketNotifier> reader_;
    std::unique_ptr<QSocketNotifier> writer_;
    QTimer misc_;
    QTimer retry_;
    RetryPause pause_;
    int failures_ = 0;  // failed attempts since the last connection
    std::string loggedCause_;
    std::string refusal_;       // what the broker said when it refused or ended the connection
    std::string libraryError_;  // what the library logged as an error during this attempt
    std::set<int> unacknowledged_;
    struct KeptMessage {
        std::string topic;
        std::string payload;
        bool retained = false;
    };
    std::deque<KeptMessage> kept_;
    std::vector<std::string> keptUnsubscriptions_;
};
