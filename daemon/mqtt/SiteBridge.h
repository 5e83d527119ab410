#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "daemon/DaemonConfig.h"
#include "daemon/hub/SiteHub.h"
#include "daemon/mqtt/BridgeRequest.h"
#include "daemon/mqtt/BridgeTopics.h"
#include "daemon/mqtt/MqttSession.h"

class DeviceBridge;

// The service's own side of the broker connection, beside the bridges of its devices:
//   PREFIX/bridge/state    online / offline (the connection's last will), retained
//   PREFIX/bridge/info     version, device count, the configuration without secrets, retained
//   PREFIX/bridge/devices  every device with id, display name, link, online and tags, retained
//   PREFIX/bridge/event    a device online or offline, a route changed by someone other than
//                          this bridge, a locked output set back by the guard
//   PREFIX/bridge/request/VERB -> PREFIX/bridge/response/VERB (see BridgeRequest.h), answered
//                          with status, data or error, and the request's transaction
// It sends every device's discovery again when the automation hub says online on its status
// topic, and at the first connection clears what is retained for devices that the record of
// published devices names and the configuration no longer does (and, once, the per-entity
// discovery messages of earlier versions).
class SiteBridge : public QObject {
    Q_OBJECT
public:
    using Bridges = std::function<std::vector<DeviceBridge*>()>;
    struct Settings {
        BrokerConfig broker;
        std::string clientId;
        std::vector<DeviceConfig> devices;
        std::string stateFolder;    // where the record of published devices is kept
        QJsonObject configuration;  // for bridge/info: what the service runs with, no secrets
    };

    SiteBridge(Settings settings, MqttSession& mqtt, SiteHub& hub, Bridges bridges,
               QObject* parent = nullptr);

    void Start();
    // A reload changed the devices: bridge/info and bridge/devices again, and the record.
    void SetDevices(const std::vector<DeviceConfig>& devices, const QJsonObject& configuration);

    // {"status", "data" | "error", "transaction"} as a response carries it.
    static QJsonObject Response(bool ok, const QJsonValue& dataOrError,
                                const QJsonValue& transaction);

private:
    void Connected();
    void MessageArrived(const QString& topic, const QByteArray& payload, bool retained);
    void HubEventArrived(const HubEvent& event);
    void PublishInfo();
    void PublishDevices();
    void PublishEvent(const QJsonObject& event);
    // The retained topics of devices gone from the configuration, and of earlier versions.
    void ClearWhatIsGone();

    void Handle(const std::string& verb, const QByteArray& payload, bool retained);
    void Run(const BridgeRequest& request, const QJsonValue& transaction);
    void Respond(const std::string& verb, const QJsonValue& transaction, const HubResult& result,
                 const QJsonObject& data = {});
    void RespondError(const std::string& verb, const QJsonValue& transaction,
                      const std::string& error);
    DeviceBridge* BridgeOf(const std::string& device) const;
    QJsonObject Health() const;

    Settings settings_;
    ServiceTopics topics_;
    QString requestPrefix_;
    MqttSession& mqtt_;
    SiteHub& hub_;
    Bridges bridges_;
    bool cleared_ = false;     // what is gone was cleared at this start's first connection
    bool devicesDue_ = false;  // bridge/devices is published from the event loop
    QElapsedTimer running_;
};
