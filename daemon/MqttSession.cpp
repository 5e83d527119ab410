/*
 * Runs a libmosquitto client whose network thread hands connection results, messages and errors to
 * the object's own thread as queued calls. Start() sets the callbacks, credentials, TLS and last
 * will before it connects, and Stop() ends the loop again. looping_ marks the time between the
 * two, and connected_ follows the results as they arrive on the object's thread. Both are plain
 * bools, which is why the static callbacks leave them to the calls they post.
 */
#include "daemon/MqttSession.h"

#include <mosquitto.h>

#include <mutex>

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kQos = 1;

void InitLibraryOnce() {
    // Several sessions may be made in one process: the first initialises the library, the others
    // find it done.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

MqttSession::MqttSession(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    InitLibraryOnce();
    // `true` asks for a clean session: the broker forgets the subscriptions when a connection
    // ends, so they have to be made again after each Connected(). `this` comes back as `self` in
    // the callbacks.
    mosq_ = mosquitto_new(settings_.clientId.c_str(), true, this);
}

MqttSession::~MqttSession() {
    // The network thread has to end before the client is freed, as its callbacks use both the
    // client and this object.
    Stop();
    if (mosq_ != nullptr) {
        mosquitto_destroy(mosq_);
    }
}

std::string MqttSession::Start() {
    if (mosq_ == nullptr) {
        return "cannot create an MQTT client";
    }
    mosquitto_connect_callback_set(mosq_, &MqttSession::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttSession::OnDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttSession::OnMessage);
    mosquitto_log_callback_set(mosq_, &MqttSession::OnLog);
    // The pause between attempts starts at 1 s and grows exponentially up to 30 s.
    mosquitto_reconnect_delay_set(mosq_, 1, 30, true);
    // State and results are small messages that someone waits for: no coalescing delay.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    if (!settings_.user.empty()) {
        const int rc =
            mosquitto_username_pw_set(mosq_, settings_.user.c_str(),
                                      settings_.password ? settings_.password->c_str() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return std::string("user name not accepted: ") + mosquitto_strerror(rc);
        }
    }
    if (settings_.tls) {
        const char* caFile = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
        // The library wants a file or a folder of authorities, so the system's folder is named
        // when no file is configured.
        const int rc = mosquitto_tls_set(mosq_, caFile, caFile ? nullptr : "/etc/ssl/certs",
                                         nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return "TLS cannot be set up with " +
                   (caFile ? settings_.caFile : std::string("/etc/ssl/certs")) + ": " +
                   mosquitto_strerror(rc);
        }
    }
    // The will travels in the CONNECT packet, so it must be set before connecting. It is retained:
    // who subscribes later still sees it.
    const int will = mosquitto_will_set(mosq_, settings_.willTopic.c_str(),
                                        static_cast<int>(settings_.willPayload.size()),
                                        settings_.willPayload.data(), kQos, true);
    if (will != MOSQ_ERR_SUCCESS) {
        return std::string("last will not accepted: ") + mosquitto_strerror(will);
    }
    // A broker that is not there yet is no error: the loop keeps trying.
    mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port, kKeepAliveSeconds);
    const int loop = mosquitto_loop_start(mosq_);
    if (loop != MOSQ_ERR_SUCCESS) {
        return std::string("the MQTT network loop cannot start: ") + mosquitto_strerror(loop);
    }
    // Set only once the thread runs, so that after an earlier return Stop() has nothing to end.
    // Results that the new thread posts meanwhile wait for the event loop and find it true.
    looping_ = true;
    return {};
}

void MqttSession::Stop() {
    if (!looping_) {
        return;
    }
    // A disconnection posted while the loop ends is handled later, finds this false and emits no
    // Disconnected for an end that was asked for.
    looping_ = false;
    // DISCONNECT is written after the packets already queued, so they reach the broker first.
    const bool wasConnected = mosquitto_disconnect(mosq_) == MOSQ_ERR_SUCCESS;
    // After a DISCONNECT the thread ends by itself. Without a connection it may be pausing before
    // the next attempt, so it is cancelled instead.
    mosquitto_loop_stop(mosq_, !wasConnected);
    connected_ = false;
}

// True means that the library took the message, not that the broker has acknowledged it.
bool MqttSession::Publish(const std::string& topic, const std::string& payload, bool retained) {
    if (!connected_) {
        return false;
    }
    return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), kQos, retained) == MOSQ_ERR_SUCCESS;
}

bool MqttSession::Subscribe(const std::string& pattern) {
    return connected_ &&
           mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), kQos) == MOSQ_ERR_SUCCESS;
}

// Called on the network thread. As `session` is also the context object, Qt drops the queued call
// if the session is destroyed first.
void MqttSession::OnConnect(mosquitto*, void* self, int rc) {
    auto* session = static_cast<MqttSession*>(self);
    QMetaObject::invokeMethod(
        session, [session, rc] { session->Connection(rc); }, Qt::QueuedConnection);
}

void MqttSession::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* session = static_cast<MqttSession*>(self);
    QMetaObject::invokeMethod(
        session, [session, rc] { session->Disconnection(rc); }, Qt::QueuedConnection);
}

// The library frees `message` when this returns, so topic and payload are copied before the call
// is posted.
void MqttSession::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* session = static_cast<MqttSession*>(self);
    QString topic = QString::fromUtf8(message->topic);
    QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        session,
        [session, topic = std::move(topic), payload = std::move(payload)] {
            emit session->MessageArrived(topic, payload);
        },
        Qt::QueuedConnection);
}

void MqttSession::OnLog(mosquitto*, void* self, int level, const char* text) {
    // Errors that end no connection attempt through a callback of their own (a TLS handshake
    // that fails, say) are only logged by the library.
    if (level != MOSQ_LOG_ERR) {
        return;
    }
    auto* session = static_cast<MqttSession*>(self);
    QString reason = QString::fromUtf8(text);
    QMetaObject::invokeMethod(
        session,
        [session, reason = std::move(reason)] {
            // Tested here and not in the callback, because the flags belong to this thread. While
            // connected, a library error is no disconnection.
            if (session->looping_ && !session->connected_) {
                emit session->Disconnected(reason);
            }
        },
        Qt::QueuedConnection);
}

void MqttSession::Connection(int rc) {
    // A result posted before Stop() can arrive after it, and would mark a stopped session as
    // connected.
    if (!looping_) {
        return;
    }
    // The broker answered but refused, for example with 5, not authorised.
    if (rc != 0) {
        emit Disconnected(QString::fromUtf8(mosquitto_connack_string(rc)));
        return;
    }
    connected_ = true;
    emit Connected();
}

void MqttSession::Disconnection(int rc) {
    connected_ = false;
    // Also an attempt that never got as far as CONNACK: a plain client at a TLS port is dropped
    // there, and the reason must reach the log.
    if (looping_) {
        emit Disconnected(rc == 0 ? QStringLiteral("disconnected")
                                  : QString::fromUtf8(mosquitto_strerror(rc)));
    }
}
