/*
 * Builds the discovery message as one compact JSON text from the topics and facts passed in, and
 * keeps nothing between calls. BuildDiscovery passes one Components collector through four
 * helpers, which add the controls and sensors under keys of their own. It then marks the scenes
 * that are gone and wraps the components in the device, origin and availability blocks. The
 * removals have to come after the helpers, because a removal gives way to a component already held
 * under its key. Many components share the state topic and pick their value out of its JSON with a
 * template.
 */
#include "daemon/mqtt/DeviceDiscovery.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

#include "ProjectVersion.h"
#include "control/edid/EdidControls.h"

using namespace Qt::StringLiterals;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// An entity id's object part: lower case letters, digits and "_".
std::string EntityPart(std::string text) {
    for (char& c : text) {
        // Works byte by byte, so a letter outside ASCII gives one "_" for each of its UTF-8 bytes:
        // "Küche 1" becomes "k__che_1". Different texts can therefore end up equal, which
        // SceneKeys has to sort out.
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        c = kept ? c : '_';
    }
    return text;
}

// Collects the components by key and adds the fields that they have in common. It only refers to
// the topics, which must outlive it.
class Components {
public:
    explicit Components(const DeviceTopics& topics) : topics_(topics) {}

    // Takes the config by value because it completes it. With the node "sw1", the platform
    // "select" and the key "output_3", the unique id is "sw1_output_3" and the entity id
    // "select.sw1_output_3". A key used twice keeps the later config.
    void Add(const std::string& key, const char* platform, QJsonObject config) {
        config[u"platform"_s] = QLatin1String(platform);
        config[u"unique_id"_s] = Q(topics_.node + "_" + key);
        // The entity id the hub gives it at first (DOMAIN.OBJECT_ID); hubs no longer read the
        // object_id key that said this before.
        config[u"default_entity_id"_s] =
            Q(std::string(platform) + "." + EntityPart(topics_.node + "_" + key));
        json_[Q(key)] = config;
    }
    // A component that is gone: the platform alone removes it.
    void Remove(const std::string& key, const char* platform) {
        // A component added under this key stays: the scene still exists, or another one has taken
        // over its key, and the bare platform would delete it from the hub.
        if (!json_.contains(Q(key))) {
            json_[Q(key)] = QJsonObject{{u"platform"_s, QLatin1String(platform)}};
        }
    }
    const QJsonObject& Json() const { return json_; }

private:
    const DeviceTopics& topics_;
    QJsonObject json_;
};

// Scene names as component keys, each once.
std::vector<std::string> SceneKeys(const std::vector<std::string>& scenes) {
    // The keys depend on nothing but the names and their order, so BuildDiscovery can work out
    // again the keys that an earlier message used. Entry i of the result belongs to scene i.
    std::vector<std::string> keys;
    for (const std::string& scene : scenes) {
        std::string key = "scene_" + EntityPart(scene);
        const std::string base = key;
        // Counts up from the plain key until one is free: "Movie Night" and "movie-night" become
        // "scene_movie_night" and "scene_movie_night_2".
        for (int n = 2; std::find(keys.begin(), keys.end(), key) != keys.end(); ++n) {
            key = base + "_" + std::to_string(n);
        }
        keys.push_back(key);
    }
    return keys;
}

// Only the selectors depend on the accepted commands, with one check for the single outputs and
// another for all of them. Locks and scenes are added for every device.
void AddRouting(Components& c, const DeviceTopics& t, const DiscoveryFacts& facts) {
    const bool route = Accepts(facts.accepted, DeviceCommand::Kind::Route);
    const bool all = Accepts(facts.accepted, DeviceCommand::Kind::RouteAll);
    QJsonArray options;
    for (const std::string& label : facts.inputs) {
        options.append(Q(label));
    }
    // The selectors show the label of the input the state names; they send the label chosen,
    // which the set topics take as well as a number (the first input of that label).
    for (int output = 1; output <= 8 && route; ++output) {
        const std::string n = std::to_string(output);
        // Outputs count from 1 and the JSON arrays from 0, so output 3 reads routes[2]. The value
        // there is an input number from 1: a 5 shows labels.inputs[4]. A 0 or null shows 'None';
        // without that test a 0 would index -1, which is the last label.
        const std::string r = "value_json.routes[" + std::to_string(output - 1) + "]";
        c.Add("output_" + n, "select",
              {{u"name"_s, Q(facts.outputs[static_cast<std::size_t>(output - 1)])},
               {u"icon"_s, u"mdi:video-input-hdmi"_s},
               {u"options"_s, options},
               {u"state_topic"_s, Q(t.State())},
               {u"value_template"_s,
                Q("{{ value_json.labels.inputs[" + r + " - 1] if " + r + " else 'None' }}")},
               {u"command_topic"_s, Q(t.Output(n) + "/set")}});
    }
    // The template reduces the routes to their distinct values. Eight times 3 leaves [3] and shows
    // labels.inputs[2]; a mix of 3 and 5 leaves two values and shows 'None', as does 0 on every
    // output.
    if (all) {
        // Shows the input that every output carries, else none: never a choice of its own.
        c.Add(
            "output_all", "select",
            {{u"name"_s, u"All outputs"_s},
             {u"icon"_s, u"mdi:video-input-hdmi"_s},
             {u"options"_s, options},
             {u"state_topic"_s, Q(t.State())},
             {u"value_template"_s,
              u"{% set r = value_json.routes | unique | list %}"
              u"{{ value_json.labels.inputs[r[0] - 1] if r | length == 1 and r[0] else 'None' }}"_s},
             {u"command_topic"_s, Q(t.Output("all") + "/set")}});
    }
    for (int output = 1; output <= 8; ++output) {
        const std::string n = std::to_string(output);
        c.Add("output_" + n + "_lock", "lock",
              {{u"name"_s, Q(facts.outputs[static_cast<std::size_t>(output - 1)] + " lock")},
               {u"state_topic"_s, Q(t.State())},
               {u"value_template"_s, Q("{{ 'LOCKED' if value_json.locks[" +
                                       std::to_string(output - 1) + "] else 'UNLOCKED' }}")},
               {u"command_topic"_s, Q(t.Output(n) + "/lock/set")}});
    }
    const std::vector<std::string> keys = SceneKeys(facts.scenes);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The recall request carries the scene's name as configured, not its key, which may have
        // lost characters. Building it as JSON escapes quotes in the name.
        const QJsonObject recall{{u"name"_s, Q(facts.scenes[i])}};
        c.Add(keys[i], "scene",
              {{u"name"_s, Q(facts.scenes[i])},
               {u"command_topic"_s, Q(t.prefix + "/bridge/request/scene/recall")},
               {u"payload_on"_s, Q(CompactJson(recall))}});
    }
}

void AddLabels(Components& c, const DeviceTopics& t, const DiscoveryFacts& facts) {
    // The kind is used in the key, the template and the command topic. For input 3 these are
    // "input_3_label", value_json.labels.inputs[2] (the "s" is appended) and a topic ending in
    // "/label/input/3/set".
    for (const auto& [kind, labels] :
         {std::pair{"input", &facts.inputs}, std::pair{"output", &facts.outputs}}) {
        for (int n = 1; n <= 8; ++n) {
            const std::string number = std::to_string(n);
            const std::string key = std::string(kind) + "_" + number + "_label";
            // The kind is a char pointer, so one side is made a std::string: comparing two
            // pointers would compare addresses instead of the text.
            c.Add(key, "text",
                  {{u"name"_s, Q(std::string(kind == std::string("input") ? "Input " : "Output ") +
                                 number + " label")},
                   {u"entity_category"_s, u"config"_s},
                   {u"max"_s, 32},
                   {u"state_topic"_s, Q(t.State())},
                   {u"value_template"_s, Q("{{ value_json.labels." + std::string(kind) + "s[" +
                                           std::to_string(n - 1) + "] }}")},
                   {u"command_topic"_s, Q(t.base + "/label/" + kind + "/" + number + "/set")}});
        }
    }
}

void AddInstallerControls(Components& c, const DeviceTopics& t, const DiscoveryFacts& facts) {
    if (Accepts(facts.accepted, DeviceCommand::Kind::Edid)) {
        QJsonArray modes;
        for (const char* mode : kEdidModeTexts) {
            modes.append(QLatin1String(mode));
        }
        for (int input = 1; input <= 8; ++input) {
            const std::string n = std::to_string(input);
            // The name contains the input's label, so a new label changes this component too. A
            // mode that is null or empty shows as 'None'. The command template wraps the option
            // chosen into an object with the key "mode", and tojson supplies the quotes and
            // escapes.
            c.Add("input_" + n + "_edid", "select",
                  {{u"name"_s, Q(facts.inputs[static_cast<std::size_t>(input - 1)] + " EDID")},
                   {u"entity_category"_s, u"config"_s},
                   {u"options"_s, modes},
                   {u"state_topic"_s, Q(t.State())},
                   {u"value_template"_s,
                    Q("{{ value_json.inputs[" + std::to_string(input - 1) + "].mode or 'None' }}")},
                   {u"command_topic"_s, Q(t.base + "/input/" + n + "/edid/set")},
                   {u"command_template"_s, u"{\"mode\": {{ value | tojson }}}"_s}});
        }
    }
    const std::string command = t.base + "/command";
    // The buttons share one command topic and differ in their payload, the command word of their
    // kind. A new button needs a row here and a kind that CommandWord can name.
    const struct {
        DeviceCommand::Kind kind;
        const char* key;
        const char* name;
        const char* icon;  // nullptr: the restart device class
    } buttons[] = {
        {DeviceCommand::Kind::Reset, "restart", "Restart", nullptr},
        {DeviceCommand::Kind::PowerOn, "power_on", "Power on", "mdi:power-on"},
        {DeviceCommand::Kind::PowerOff, "power_off", "Power off", "mdi:power-off"},
    };
    for (const auto& b : buttons) {
        if (!Accepts(facts.accepted, b.kind)) {
            continue;
        }
        QJsonObject config{{u"name"_s, QLatin1String(b.name)},
                           {u"command_topic"_s, Q(command)},
                           {u"payload_press"_s, Q(std::string(CommandWord(b.kind)))}};
        if (b.icon != nullptr) {
            config[u"icon"_s] = QLatin1String(b.icon);
        } else {
            config[u"device_class"_s] = u"restart"_s;
        }
        c.Add(b.key, "button", config);
    }
}

// Takes no facts: these entities are the same for every device, whatever commands it accepts.
void AddSensors(Components& c, const DeviceTopics& t) {
    const struct {
        const char* key;
        const char* name;
        const char* value;
        const char* category;  // nullptr: a primary entity
    } fromState[] = {
        {"name", "Name", "{{ value_json.name }}", nullptr},
        {"ip", "IP address", "{{ value_json.network.address }}", "diagnostic"},
        {"mac", "MAC address", "{{ value_json.network.mac }}", "diagnostic"},
    };
    for (const auto& s : fromState) {
        QJsonObject config{{u"name"_s, QLatin1String(s.name)},
                           {u"state_topic"_s, Q(t.State())},
                           {u"value_template"_s, QLatin1String(s.value)}};
        if (s.category != nullptr) {
            config[u"entity_category"_s] = QLatin1String(s.category);
        }
        c.Add(s.key, "sensor", config);
    }
    c.Add("route_changed", "event",
          {{u"name"_s, u"Route changed elsewhere"_s},
           {u"state_topic"_s, Q(t.Event())},
           {u"event_types"_s, QJsonArray{u"route_changed"_s}}});
    // Says offline while the service is up: only the service's own availability applies.
    c.Add("connectivity", "binary_sensor",
          {{u"name"_s, u"Connectivity"_s},
           {u"device_class"_s, u"connectivity"_s},
           {u"entity_category"_s, u"diagnostic"_s},
           {u"state_topic"_s, Q(t.Availability())},
           {u"payload_on"_s, u"online"_s},
           {u"payload_off"_s, u"offline"_s},
           {u"availability"_s, QJsonArray{QJsonObject{{u"topic"_s, Q(t.service)}}}}});
    // Has no value template, so the payload on the latency topic must be the bare number of
    // milliseconds.
    c.Add("latency", "sensor",
          {{u"name"_s, u"Last command latency"_s},
           {u"device_class"_s, u"duration"_s},
           {u"state_class"_s, u"measurement"_s},
           {u"unit_of_measurement"_s, u"ms"_s},
           {u"entity_category"_s, u"diagnostic"_s},
           {u"state_topic"_s, Q(t.Latency())}});
}

}  // namespace

std::string BuildDiscovery(const DeviceTopics& topics, const DiscoveryFacts& facts,
                           const DiscoveryFacts* before) {
    Components components(topics);
    AddRouting(components, topics, facts);
    AddLabels(components, topics, facts);
    AddInstallerControls(components, topics, facts);
    AddSensors(components, topics);
    if (before != nullptr) {
        // Goes through all earlier scenes, including those that remain. If "A" and "B" were
        // announced and only "A" is left, Remove skips "scene_a" and adds "scene_b" with its
        // platform alone.
        for (const std::string& key : SceneKeys(before->scenes)) {
            components.Remove(key, "scene");
        }
    }

    QJsonObject device{{u"identifiers"_s, QJsonArray{Q(topics.node)}},
                       {u"name"_s, Q(facts.name)},
                       {u"manufacturer"_s, u"Lumarix"_s},
                       {u"model"_s, u"HDMI 2.0 8x8 matrix switcher"_s}};
    // Left out while unknown, because the hub treats devices that share a connection as one:
    // several with an empty address would be merged.
    if (!facts.mac.empty()) {
        device[u"connections"_s] = QJsonArray{QJsonArray{u"mac"_s, Q(facts.mac)}};
    }
    if (!facts.configurationUrl.empty()) {
        device[u"configuration_url"_s] = Q(facts.configurationUrl);
    }
    // The availability given here holds for every component that brings none of its own; the
    // connectivity sensor does.
    const QJsonObject message{
        {u"device"_s, device},
        {u"origin"_s, QJsonObject{{u"name"_s, u"lumarixd"_s},
                                  {u"sw_version"_s, QLatin1String(kProjectVersion)}}},
        {u"availability"_s, QJsonArray{QJsonObject{{u"topic"_s, Q(topics.Availability())}},
                                       QJsonObject{{u"topic"_s, Q(topics.service)}}}},
        {u"availability_mode"_s, u"all"_s},
        {u"components"_s, components.Json()},
    };
    return CompactJson(message);
}
