#pragma once

#include <QByteArray>
#include <QObject>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// One connection to the broker through libmosquitto, with a last will. libmosquitto's own thread
// runs the network loop and reconnects with a growing pause; its callbacks only copy what they
// got and post it to this object's thread, where every signal is emitted. Nothing is locked on
// our side, and no callback waits for the event loop.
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

    explicit MqttSession(const Settings& settings, QObject* parent = nullptr);
    ~MqttSession() override;
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // Starts connecting in the background; an error text when that cannot even begin.
    std::string Start();
    // Ends the connection after what is queued went out (a clean end: no last will).
    void Stop();

    bool IsConnected() const { return connected_; }
    // QoS 1. False when not connected; the caller publishes again after the next connection.
    bool Publish(const std::string& topic, const std::string& payload, bool retained);
    bool Subscribe(const std::string& pattern);

signals:
    void Connected();
    void Disconnected(const QString& reason);
    void MessageArrived(const QString& topic, const QByteArray& payload);

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void Connection(int rc);
    void Disconnection(int rc);

    Settings settings_;
    mosquitto* mosq_ = nullptr;
    bool looping_ = false;
    bool connected_ = false;
};
