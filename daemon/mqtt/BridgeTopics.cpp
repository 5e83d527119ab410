#include "daemon/mqtt/BridgeTopics.h"

#include <QJsonArray>
#include <QJsonDocument>

std::string CompactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string DiscoveryNode(const std::string& prefix, const std::string& id) {
    std::string node = prefix + "_" + id;
    for (char& c : node) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        c = kept ? c : '_';
    }
    return node;
}

DeviceTopics DeviceTopics::Of(const std::string& prefix, const std::string& discoveryPrefix,
                              const std::string& id) {
    return {prefix, prefix + "/" + id,         discoveryPrefix,
            id,     DiscoveryNode(prefix, id), ServiceTopics{prefix, discoveryPrefix}.State()};
}

std::vector<std::string> DeviceTopics::Retained() const {
    std::vector<std::string> topics{Availability(), State(), Latency(), Output("all"), Discovery()};
    for (int output = 1; output <= 8; ++output) {
        topics.push_back(Output(std::to_string(output)));
    }
    return topics;
}

std::vector<std::string> EarlierDiscoveryTopics(const std::string& discoveryPrefix,
                                                const std::string& id) {
    const std::string node = discoveryPrefix + "/%/lumarix_" + id + "/";
    const auto topic = [&](const std::string& component, const std::string& object) {
        std::string t = node;
        t.replace(t.find('%'), 1, component);
        return t + object + "/config";
    };
    std::vector<std::string> topics;
    for (int output = 1; output <= 8; ++output) {
        topics.push_back(topic("select", "output_" + std::to_string(output)));
    }
    topics.push_back(topic("select", "output_all"));
    topics.push_back(topic("sensor", "name"));
    for (const char* button : {"restart", "power_on", "power_off"}) {
        topics.push_back(topic("button", button));
    }
    return topics;
}

RetainedMessages StateMessages(const DeviceTopics& topics, const QJsonObject& state) {
    RetainedMessages messages{{topics.State(), CompactJson(state)}};
    const QJsonArray routes = state.value(u"routes").toArray();
    std::string common;
    for (int output = 1; output <= routes.size() && output <= 8; ++output) {
        const int input = routes.at(output - 1).toInt();
        const std::string value = input >= 1 && input <= 8 ? std::to_string(input) : kUnknownInput;
        messages[topics.Output(std::to_string(output))] = value;
        common = output == 1 || common == value ? value : kMixedInputs;
    }
    // "All outputs" shows an input only while every output carries it.
    if (common == kUnknownInput) {
        common = kMixedInputs;
    }
    messages[topics.Output("all")] = common.empty() ? kMixedInputs : common;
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
