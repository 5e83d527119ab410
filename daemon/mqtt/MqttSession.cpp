/*
 * Keeps one broker connection alive by driving the mosquitto library from the Qt event loop. Start
 * prepares the client and calls Attempt, which probes the address before Connect opens the
 * connection. Socket notifiers and a timer then run the library's loop calls and pass their
 * results to Step; an error goes to Failed, which schedules the next Attempt. The library's
 * callbacks run inside those calls: OnConnect alone sets the phase to Connected, and others leave
 * the cause of a failure for Cause to find. Stop ends this cycle for good and drives the socket
 * itself for a limited time.
 */
#include "daemon/mqtt/MqttSession.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "daemon/Log.h"

namespace {

constexpr int kKeepAliveSeconds = 30;
// At least once: the broker acknowledges each message, which is what unacknowledged_ waits for,
// and a message may arrive twice.
constexpr int kQos = 1;
constexpr int kMiscPeriodMs = 1000;
// The first option keeps the publisher's retain flag on forwarded messages, so that OnMessage can
// pass it on. The second stops the broker from sending its stored retained messages upon a
// subscription.
constexpr int kSubscriptionOptions =
    MQTT_SUB_OPT_RETAIN_AS_PUBLISHED | MQTT_SUB_OPT_SEND_RETAIN_NEVER;

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The library takes a list of topics as char pointers; it does not change them.
std::vector<char*> Pointers(const std::vector<std::string>& topics) {
    // The pointers lead into the strings of `topics`, so they hold only while that vector lives
    // unchanged.
    std::vector<char*> pointers;
    for (const auto& topic : topics) {
        pointers.push_back(const_cast<char*>(topic.c_str()));
    }
    return pointers;
}

std::string Seconds(int ms) {
    // Cuts off the fraction: 2500 ms reads "2 s".
    return std::to_string(ms / 1000) + " s";
}

}  // namespace

// Creates the client but does not connect. `this` goes to the library as user data and comes back
// as `self` in the callbacks. Creation can fail and leave a null client, which Start reports.
MqttSession::MqttSession(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    InitLibraryOnce();
    // Not a clean session: the broker keeps our subscriptions and what arrives for them.
    mosq_ = mosquitto_new(settings_.clientId.c_str(), false, this);
    misc_.setInterval(kMiscPeriodMs);
    // Keep-alive pings and their timeouts are handled in this call, so it has to run regularly
    // even when the socket is silent.
    connect(&misc_, &QTimer::timeout, this, [this] { Step(mosquitto_loop_misc(mosq_)); });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttSession::Attempt);
}

MqttSession::~MqttSession() {
    // Without patience nothing is waited for, but the timers, the probe and the notifiers are
    // stopped, which would otherwise use the client after its destruction.
    Stop(std::chrono::milliseconds(0));
    if (mosq_ != nullptr) {
        mosquitto_destroy(mosq_);
    }
}

bool MqttSession::LogsAttempt(int attempt, bool causeChanged) {
    // Beyond the first kAttemptsAllLogged attempts, an unchanged cause is logged only at every
    // tenth one (20, 30 and so on), so that a long outage does not fill the log.
    return attempt <= kAttemptsAllLogged || causeChanged || attempt % 10 == 0;
}

// An empty result means that the attempts have begun, not that the broker has answered. Any other
// text is a setup error, after which no attempt is scheduled.
std::string MqttSession::Start() {
    if (mosq_ == nullptr) {
        return "cannot create an MQTT client";
    }
    // Must be set before connecting: the session expiry, the subscription options and the v5
    // callbacks depend on this protocol version.
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(mosq_, &MqttSession::OnConnect);
    mosquitto_disconnect_v5_callback_set(mosq_, &MqttSession::OnDisconnect);
    mosquitto_publish_v5_callback_set(mosq_, &MqttSession::OnPublish);
    mosquitto_message_v5_callback_set(mosq_, &MqttSession::OnMessage);
    mosquitto_log_callback_set(mosq_, &MqttSession::OnLog);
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
        // Without a CA file of its own the session uses the system's certificate directory; the
        // library needs one of the two.
        const char* caFile = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
        const int rc = mosquitto_tls_set(mosq_, caFile, caFile ? nullptr : "/etc/ssl/certs",
                                         nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return "TLS cannot be set up with " +
                   (caFile ? settings_.caFile : std::string("/etc/ssl/certs")) + ": " +
                   mosquitto_strerror(rc);
        }
    }
    // The will travels in the CONNECT packet, so it has to be set before the first attempt. The
    // broker publishes it, retained, when the connection ends without a DISCONNECT.
    const int will = mosquitto_will_set(mosq_, settings_.willTopic.c_str(),
                                        static_cast<int>(settings_.willPayload.size()),
                                        settings_.willPayload.data(), kQos, true);
    if (will != MOSQ_ERR_SUCCESS) {
        return std::string("last will not accepted: ") + mosquitto_strerror(will);
    }
    Attempt();
    return {};
}

void MqttSession::Attempt() {
    if (phase_ == Phase::Stopped) {
        return;
    }
    phase_ = Phase::Connecting;
    // An address that cannot be reached goes to Failed from here, before the library's own connect
    // would block the event loop waiting for it.
    probe_.Start(settings_.host, settings_.port, [this](const std::string& error) {
        if (!error.empty()) {
            return Failed(error);
        }
        Connect();
    });
}

void MqttSession::Connect() {
    // Forgets what earlier attempts left behind, since Cause prefers these texts to the result
    // code and would report an old reason.
    refusal_.clear();
    libraryError_.clear();
    errno = 0;
    int rc = MOSQ_ERR_SUCCESS;
    if (!attempted_) {
        // The session's properties stay with the library for every later attempt.
        mosquitto_property* properties = nullptr;
        mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                     kSessionExpirySeconds);
        rc = mosquitto_connect_bind_v5(mosq_, settings_.host.c_str(), settings_.port,
                                       kKeepAliveSeconds, nullptr, properties);
        mosquitto_property_free_all(&properties);
        // Reconnecting uses the host and properties that the library stored at the first call.
        // After MOSQ_ERR_INVAL they were not accepted, so the next attempt makes the full call
        // again; after a network error a reconnect is enough.
        attempted_ = rc != MOSQ_ERR_INVAL;
    } else {
        // It waits for the TCP connection, which the probe has just seen accepted; a TLS
        // handshake goes on through the notifiers.
        rc = mosquitto_reconnect(mosq_);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        return Failed(Cause(rc, errno));
    }
    // Each connection has a new socket and needs new notifiers. The phase stays Connecting until
    // the broker's answer reaches OnConnect.
    Watch();
    misc_.start();
}

void MqttSession::Step(int rc) {
    // Saved first, before another call can overwrite it.
    const int error = errno;
    // A callback inside the loop call may have led to Stop. The result then no longer counts, and
    // Failed must not start the retry timer again.
    if (phase_ == Phase::Connecting || phase_ == Phase::Connected) {
        if (rc != MOSQ_ERR_SUCCESS) {
            return Failed(Cause(rc, error));
        }
        // The call may have queued output, such as the acknowledgement of a message just read.
        WantWrite();
    }
}

std::string MqttSession::Cause(int rc, int error) const {
    // From the most to the least specific: the broker's reason, the error the library logged, the
    // system's error, and last the text of the result code.
    if (!refusal_.empty()) {
        return refusal_;
    }
    if (!libraryError_.empty()) {
        return libraryError_;
    }
    if (rc == MOSQ_ERR_ERRNO && error != 0) {
        return std::strerror(error);
    }
    return mosquitto_strerror(rc);
}

void MqttSession::Failed(const std::string& cause) {
    // Read before the phase changes: it decides between a lost connection and a failed attempt,
    // and whether Disconnected is emitted.
    const bool wasConnected = phase_ == Phase::Connected;
    Unwatch();
    misc_.stop();
    phase_ = Phase::Waiting;
    const int pause = pause_.Next();
    const std::string where = settings_.host + ":" + std::to_string(settings_.port);
    if (wasConnected) {
        LogLine(LogLevel::Warning,
                "lost the broker connection (" + cause + "), trying again in " + Seconds(pause));
        loggedCause_ = cause;
    } else {
        ++failures_;
        if (LogsAttempt(failures_, cause != loggedCause_)) {
            LogLine(LogLevel::Warning, "no broker connection at " + where + " (attempt " +
                                           std::to_string(failures_) + ": " + cause +
                                           "), trying again in " + Seconds(pause));
            loggedCause_ = cause;
        }
    }
    retry_.start(pause);
    // Emitted last, when the phase is Waiting and the timer runs: a slot that publishes is told
    // false, and one that calls Stop really cancels the retry.
    if (wasConnected) {
        emit Disconnected();
    }
}

void MqttSession::Watch() {
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) {
        return;
    }
    reader_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(reader_.get(), &QSocketNotifier::activated, this,
            [this] { Step(mosquitto_loop_read(mosq_, 1)); });
    writer_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(writer_.get(), &QSocketNotifier::activated, this,
            [this] { Step(mosquitto_loop_write(mosq_, 1)); });
    // A socket is writable nearly all the time, so an enabled write notifier would fire without
    // pause. WantWrite enables it only while the library has something to send.
    WantWrite();
}

void MqttSession::Unwatch() {
    // The library has closed the socket already; a notifier may be the one whose signal runs.
    for (auto* notifier : {&reader_, &writer_}) {
        // Disabled at once because the deletion comes later, when the descriptor's number may
        // already belong to another socket. The release empties the pointer, so WantWrite and a
        // second Unwatch find nothing to do.
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    }
}

void MqttSession::WantWrite() {
    if (writer_) {
        writer_->setEnabled(mosquitto_want_write(mosq_));
    }
}

// True only if the session was connected and every message published on this connection was
// acknowledged within `patience`.
bool MqttSession::Stop(std::chrono::milliseconds patience) {
    if (phase_ == Phase::Idle || phase_ == Phase::Stopped) {
        phase_ = Phase::Stopped;
        return false;
    }
    const bool connected = phase_ == Phase::Connected;
    // Set before the wait: Publish now refuses new messages, so the set of unacknowledged ones can
    // only shrink, and Step and OnConnect ignore what still comes in.
    phase_ = Phase::Stopped;
    probe_.Cancel();
    retry_.stop();
    misc_.stop();
    const auto end = std::chrono::steady_clock::now() + patience;
    // Outside the event loop: the service is ending, and only the broker's answers count now.
    const auto drive = [this, end](const auto& done) {
        while (!done() && std::chrono::steady_clock::now() < end) {
            pollfd p{mosquitto_socket(mosq_), POLLIN, 0};
            if (p.fd < 0) {
                return;
            }
            p.events |= mosquitto_want_write(mosq_) ? POLLOUT : 0;
            // Waits at most 50 ms at a time, so that the condition and the deadline are checked
            // again even when the socket stays silent.
            if (poll(&p, 1, 50) < 0 ||
                ((p.revents & POLLOUT) != 0 && mosquitto_loop_write(mosq_, 1) != 0) ||
                ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                 mosquitto_loop_read(mosq_, 1) != 0)) {
                return;
            }
        }
    };
    bool acknowledged = false;
    if (connected) {
        // Both waits share one deadline: time spent on acknowledgements is no longer there for
        // sending the DISCONNECT.
        drive([this] { return unacknowledged_.empty(); });
        acknowledged = unacknowledged_.empty();
        // DISCONNECT goes after everything queued.
        if (mosquitto_disconnect(mosq_) == MOSQ_ERR_SUCCESS) {
            drive([this] { return !mosquitto_want_write(mosq_); });
        }
    } else {
        mosquitto_disconnect(mosq_);
    }
    Unwatch();
    return acknowledged;
}

// True means queued in the library, not delivered. Without a connection nothing is stored;
// PublishKept is the variant that keeps the message.
bool MqttSession::Publish(const std::string& topic, const std::string& payload, bool retained) {
    if (phase_ != Phase::Connected) {
        return false;
    }
    int mid = 0;
    const bool queued =
        mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), kQos, retained) == MOSQ_ERR_SUCCESS;
    if (queued) {
        // OnPublish removes the id when the acknowledgement is read, which takes a later loop
        // call, so inserting it after publishing is early enough.
        unacknowledged_.insert(mid);
    }
    WantWrite();
    return queued;
}

void MqttSession::PublishKept(const std::string& topic, const std::string& payload, bool retained) {
    if (!Publish(topic, payload, retained)) {
        // Kept in order and not merged by topic: of two retained messages for one topic both are
        // sent, and the later one remains.
        kept_.push_back({topic, payload, retained});
    }
}

bool MqttSession::Subscribe(const std::vector<std::string>& patterns) {
    // Unlike Unsubscribe, nothing is kept for later: the caller has to subscribe again once
    // connected. True means that the request was queued, not that the broker granted it.
    if (phase_ != Phase::Connected || patterns.empty()) {
        return false;
    }
    std::vector<char*> subs = Pointers(patterns);
    const int rc = mosquitto_subscribe_multiple(mosq_, nullptr, static_cast<int>(subs.size()),
                                                subs.data(), kQos, kSubscriptionOptions, nullptr);
    WantWrite();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttSession::Unsubscribe(const std::vector<std::string>& patterns) {
    if (patterns.empty()) {
        return;
    }
    if (phase_ != Phase::Connected) {
        // The broker remembers subscriptions while the session is away, so the request must not be
        // lost; OnConnect repeats it.
        keptUnsubscriptions_.insert(keptUnsubscriptions_.end(), patterns.begin(), patterns.end());
        return;
    }
    std::vector<char*> subs = Pointers(patterns);
    if (mosquitto_unsubscribe_multiple(mosq_, nullptr, static_cast<int>(subs.size()), subs.data(),
                                       nullptr) != MOSQ_ERR_SUCCESS) {
        keptUnsubscriptions_.insert(keptUnsubscriptions_.end(), patterns.begin(), patterns.end());
    }
    WantWrite();
}

void MqttSession::OnConnect(mosquitto*, void* self, int rc, int, const mqtt5__property*) {
    auto* session = static_cast<MqttSession*>(self);
    if (session->phase_ != Phase::Connecting) {
        return;
    }
    if (rc != 0) {
        // The library ends the attempt after this; say why there.
        session->refusal_ = mosquitto_reason_string(rc);
        return;
    }
    // Has to come first, since Unsubscribe and Publish below do their work only in this phase.
    session->phase_ = Phase::Connected;
    session->failures_ = 0;
    session->loggedCause_.clear();
    session->pause_.Reset();
    // Acknowledgements of an earlier connection will not come.
    session->unacknowledged_.clear();
    LogLine(LogLevel::Info, "connected to the broker at " + session->settings_.host + ":" +
                                std::to_string(session->settings_.port));
    // The list is emptied before the call because Unsubscribe puts patterns back into it on
    // failure. Running before Connected is emitted, it cannot undo a subscription that a slot
    // makes anew.
    session->Unsubscribe(std::exchange(session->keptUnsubscriptions_, {}));
    // Kept messages go out before Connected is emitted, so that anything a slot publishes there is
    // newer and replaces them on the same topic.
    while (!session->kept_.empty() && session->IsConnected()) {
        const KeptMessage kept = std::move(session->kept_.front());
        session->kept_.pop_front();
        session->Publish(kept.topic, kept.payload, kept.retained);
    }
    emit session->Connected();
}

void MqttSession::OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*) {
    // Reason codes of a broker's DISCONNECT (a session taken over, say) start at 128; smaller
    // values are the library's own errors, which the failing step returns as well.
    if (rc >= 128) {
        static_cast<MqttSession*>(self)->refusal_ = mosquitto_reason_string(rc);
    }
}

void MqttSession::OnPublish(mosquitto*, void* self, int mid, int, const mqtt5__property*) {
    // An id that is no longer in the set, such as one cleared at a reconnect, is ignored.
    static_cast<MqttSession*>(self)->unacknowledged_.erase(mid);
}

void MqttSession::OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                            const mqtt5__property*) {
    auto* session = static_cast<MqttSession*>(self);
    // Topic and payload are copied, because the library frees the message after the callback.
    emit session->MessageArrived(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
        message->retain);
}

void MqttSession::OnLog(mosquitto*, void* self, int level, const char* text) {
    // Errors that end an attempt without a reason of their own (a TLS handshake that fails, say)
    // are only logged by the library.
    if (level == MOSQ_LOG_ERR) {
        // Copied, as the text is the library's own. A later error replaces an earlier one, and
        // Connect clears it for the next attempt.
        static_cast<MqttSession*>(self)->libraryError_ = text;
    }
}
