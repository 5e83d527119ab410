#include "daemon/mqtt/BridgeTopics.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string Compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

RetainedMessages StateMessages(const DeviceTopics& topics, const QJsonObject& state) {
    RetainedMessages messages{{topics.State(), Compact(state)}};
    const QJsonArray routes = state.value(u"routes").toArray();
    for (int output = 1; output <= routes.size() && output <= 8; ++output) {
        const int input = routes.at(output - 1).toInt();
        messages[topics.base + "/output/" + std::to_string(output)] =
            input >= 1 && input <= 8 ? std::to_string(input) : kUnknownInput;
    }
    return messages;
}

std::string UnknownOutputs(const QJsonObject& state) {
    const QJsonArray routes = state.value(u"routes").toArray();
    std::string outputs;
    for (int output = 1; output <= routes.size() && output <= 8; ++output) {
        const int input = routes.at(output - 1).toInt();
        if (input < 1 || input > 8) {
            outputs += (outputs.empty() ? "" : ", ") + std::to_string(output);
        }
    }
    return outputs;
}

std::string ServiceAvailabilityTopic(const std::string& prefix, const std::string& clientId) {
    return prefix + "/bridge/" + clientId + "/availability";
}

RetainedMessages DiscoveryMessages(const DeviceTopics& topics, const std::string& deviceName,
                                   CommandSet accepted) {
    const std::string node = "lumarix_" + topics.id;
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{Q(node)}},
        {QStringLiteral("name"), Q(deviceName)},
        {QStringLiteral("model"), QStringLiteral("HDMI 2.0 8x8 matrix switcher")},
    };
    QJsonArray availability;
    for (const std::string& topic : {topics.Availability(), topics.service}) {
        availability.append(
            QJsonObject{{QStringLiteral("topic"), Q(topic)},
                        {QStringLiteral("payload_available"), QStringLiteral("online")},
                        {QStringLiteral("payload_not_available"), QStringLiteral("offline")}});
    }
    RetainedMessages messages;
    // A control whose command the bridge refuses would only ever fail: an empty retained message
    // takes it off the hub, where an earlier command list may have put it.
    const auto add = [&](const char* component, const std::string& object, QJsonObject config,
                         bool shown = true) {
        const std::string topic =
            topics.discoveryPrefix + "/" + component + "/" + node + "/" + object + "/config";
        if (!shown) {
            messages[topic] = "";
            return;
        }
        config[u"unique_id"] = Q(node + "_" + object);
        // The entity id the hub gives it at first (DOMAIN.OBJECT_ID); hubs no longer read the
        // object_id key that said this before.
        config[u"default_entity_id"] = Q(std::string(component) + "." + node + "_" + object);
        config[u"availability"] = availability;
        config[u"availability_mode"] = QStringLiteral("all");
        config[u"device"] = device;
        messages[topic] = Compact(config);
    };

    QJsonArray options;
    for (int input = 1; input <= 8; ++input) {
        options.append(QStringLiteral("Input %1").arg(input));
    }
    for (int output = 1; output <= 8; ++output) {
        const std::string n = std::to_string(output);
        add("select", "output_" + n,
            {{QStringLiteral("name"), Q("Output " + n)},
             {QStringLiteral("icon"), QStringLiteral("mdi:video-input-hdmi")},
             {QStringLiteral("options"), options},
             {QStringLiteral("state_topic"), Q(topics.base + "/output/" + n)},
             // An unknown input shows as no option chosen, not as an option that does not exist.
             {QStringLiteral("value_template"),
              QStringLiteral("{{ 'Input ' ~ value if value | int(0) > 0 else 'None' }}")},
             {QStringLiteral("command_topic"), Q(topics.base + "/output/" + n + "/set")}},
            Accepts(accepted, DeviceCommand::Kind::Route));
    }
    // All outputs have no state of their own: the selector shows the last choice.
    add("select", "output_all",
        {{QStringLiteral("name"), QStringLiteral("All outputs")},
         {QStringLiteral("icon"), QStringLiteral("mdi:video-input-hdmi")},
         {QStringLiteral("options"), options},
         {QStringLiteral("optimistic"), true},
         {QStringLiteral("command_topic"), Q(topics.base + "/output/all/set")}},
        Accepts(accepted, DeviceCommand::Kind::RouteAll));
    add("sensor", "name",
        {{QStringLiteral("name"), QStringLiteral("Name")},
         {QStringLiteral("icon"), QStringLiteral("mdi:label-outline")},
         {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
         {QStringLiteral("state_topic"), Q(topics.State())},
         {QStringLiteral("value_template"), QStringLiteral("{{ value_json.name }}")}});
    const std::string command = topics.base + "/command";
    add("button", "restart",
        {{QStringLiteral("name"), QStringLiteral("Restart")},
         {QStringLiteral("device_class"), QStringLiteral("restart")},
         {QStringLiteral("command_topic"), Q(command)},
         {QStringLiteral("payload_press"), QStringLiteral("reset")}},
        Accepts(accepted, DeviceCommand::Kind::Reset));
    add("button", "power_on",
        {{QStringLiteral("name"), QStringLiteral("Power on")},
         {QStringLiteral("icon"), QStringLiteral("mdi:power-on")},
         {QStringLiteral("command_topic"), Q(command)},
         {QStringLiteral("payload_press"), QStringLiteral("power_on")}},
        Accepts(accepted, DeviceCommand::Kind::PowerOn));
    add("button", "power_off",
        {{QStringLiteral("name"), QStringLiteral("Power off")},
         {QStringLiteral("icon"), QStringLiteral("mdi:power-off")},
         {QStringLiteral("command_topic"), Q(command)},
         {QStringLiteral("payload_press"), QStringLiteral("power_off")}},
        Accepts(accepted, DeviceCommand::Kind::PowerOff));
    return messages;
}
