/*
 * Checks an MQTT discovery message against tables of known options and gathers what does not fit
 * as readable lines. DiscoveryProblems takes the message apart into its top level, device, origin
 * and components, and hands each part to Check with the tables that apply. Check looks up the
 * options that are present and asks TypeHolds about their JSON shape; options that are absent are
 * looked for in DiscoveryProblems itself. The tables are constant, and the problem list is the one
 * thing passed along and added to.
 */
#include "tests/daemon/DiscoverySchema.h"

#include <QJsonArray>
#include <map>
#include <set>

namespace {

// Each value needs its case in TypeHolds; without one, options of that type would be reported as
// having the wrong type.
enum class Type { Text, Flag, Whole, Texts, Availability, Pairs };

// The values are compared exactly, case included, and make sense for Text alone: Check reads the
// value as a string, and other JSON types read as empty.
struct Option {
    Type type;
    std::set<std::string> values = {};  // empty: any of the type
};

using Options = std::map<std::string, Option>;

// Options of every MQTT entity.
const Options kCommon{
    {"platform", {Type::Text}},
    {"name", {Type::Text}},
    {"unique_id", {Type::Text}},
    {"default_entity_id", {Type::Text}},
    {"icon", {Type::Text}},
    {"entity_category", {Type::Text, {"config", "diagnostic"}}},
    {"enabled_by_default", {Type::Flag}},
    {"availability", {Type::Availability}},
    {"availability_mode", {Type::Text, {"all", "any", "latest"}}},
    {"qos", {Type::Whole}},
    {"encoding", {Type::Text}},
};

// A name in required must also stand in options or kCommon. Otherwise a component would be
// reported with it as unknown and without it as missing.
struct Platform {
    Options options;
    std::set<std::string> required;
};

// Keyed by the component's platform value. The lists are strict: a sensor with device_class
// "temperature" is reported, as that is not among the three given here. An option or value newly
// published has to be entered here first.
const std::map<std::string, Platform> kPlatforms{
    {"select",
     {{{"command_topic", {Type::Text}},
       {"command_template", {Type::Text}},
       {"options", {Type::Texts}},
       {"state_topic", {Type::Text}},
       {"value_template", {Type::Text}},
       {"optimistic", {Type::Flag}},
       {"retain", {Type::Flag}}},
      {"command_topic", "options"}}},
    {"text",
     {{{"command_topic", {Type::Text}},
       {"command_template", {Type::Text}},
       {"state_topic", {Type::Text}},
       {"value_template", {Type::Text}},
       {"max", {Type::Whole}},
       {"min", {Type::Whole}},
       {"mode", {Type::Text, {"text", "password"}}},
       {"pattern", {Type::Text}},
       {"retain", {Type::Flag}}},
      {"command_topic"}}},
    {"lock",
     {{{"command_topic", {Type::Text}},
       {"command_template", {Type::Text}},
       {"state_topic", {Type::Text}},
       {"value_template", {Type::Text}},
       {"payload_lock", {Type::Text}},
       {"payload_unlock", {Type::Text}},
       {"state_locked", {Type::Text}},
       {"state_unlocked", {Type::Text}},
       {"optimistic", {Type::Flag}},
       {"retain", {Type::Flag}}},
      {"command_topic"}}},
    {"scene",
     {{{"command_topic", {Type::Text}}, {"payload_on", {Type::Text}}, {"retain", {Type::Flag}}},
      {}}},
    {"button",
     {{{"command_topic", {Type::Text}},
       {"command_template", {Type::Text}},
       {"payload_press", {Type::Text}},
       {"device_class", {Type::Text, {"identify", "restart", "update"}}},
       {"retain", {Type::Flag}}},
      {"command_topic"}}},
    {"sensor",
     {{{"state_topic", {Type::Text}},
       {"value_template", {Type::Text}},
       {"unit_of_measurement", {Type::Text}},
       {"device_class", {Type::Text, {"duration", "timestamp", "signal_strength"}}},
       {"state_class", {Type::Text, {"measurement", "total", "total_increasing"}}},
       {"expire_after", {Type::Whole}}},
      {"state_topic"}}},
    {"binary_sensor",
     {{{"state_topic", {Type::Text}},
       {"value_template", {Type::Text}},
       {"payload_on", {Type::Text}},
       {"payload_off", {Type::Text}},
       {"device_class", {Type::Text, {"connectivity", "power", "problem"}}}},
      {"state_topic"}}},
    {"event",
     {{{"state_topic", {Type::Text}},
       {"value_template", {Type::Text}},
       {"event_types", {Type::Texts}},
       {"device_class", {Type::Text, {"button", "doorbell", "motion"}}}},
      {"state_topic", "event_types"}}},
};

// Identifiers must be an array even for a single one; a bare string is of the wrong type. That a
// device needs identifiers or connections cannot be said in this table, so DiscoveryProblems tests
// it.
const Options kDevice{
    {"identifiers", {Type::Texts}},
    {"connections", {Type::Pairs}},
    {"name", {Type::Text}},
    {"manufacturer", {Type::Text}},
    {"model", {Type::Text}},
    {"model_id", {Type::Text}},
    {"serial_number", {Type::Text}},
    {"hw_version", {Type::Text}},
    {"sw_version", {Type::Text}},
    {"suggested_area", {Type::Text}},
    {"configuration_url", {Type::Text}},
    {"via_device", {Type::Text}},
};

// The table says what may appear; that name must appear is tested in DiscoveryProblems.
const Options kOrigin{
    {"name", {Type::Text}},
    {"sw_version", {Type::Text}},
    {"support_url", {Type::Text}},
};

bool TypeHolds(Type type, const QJsonValue& v) {
    // An empty array passes, since no item in it fails.
    const auto allStrings = [](const QJsonArray& a) {
        for (const auto& item : a) {
            if (!item.isString()) {
                return false;
            }
        }
        return true;
    };
    switch (type) {
        case Type::Text:
            return v.isString();
        case Type::Flag:
            return v.isBool();
        case Type::Whole:
            // For a number with a fraction toInteger gives its default, 0, so 1.5 is compared with
            // 0 and refused, while 2.0 equals 2 and passes.
            return v.isDouble() && v.toDouble() == static_cast<double>(v.toInteger());
        case Type::Texts:
            return v.isArray() && allStrings(v.toArray());
        case Type::Availability:
            // Unlike Texts, an empty list is refused here.
            if (!v.isArray() || v.toArray().isEmpty()) {
                return false;
            }
            for (const auto& entry : v.toArray()) {
                const QJsonObject o = entry.toObject();
                // An entry that is not an object converts to an empty one, so the conversion above
                // is harmless before this test. The topic is the one key an entry must have.
                if (!entry.isObject() || !o.value(u"topic").isString()) {
                    return false;
                }
                for (auto it = o.begin(); it != o.end(); ++it) {
                    const QString key = it.key();
                    // One unfamiliar key, or one value that is not a string, refuses the whole
                    // list; the problem then names the option and not the entry.
                    if ((key != u"topic" && key != u"payload_available" &&
                         key != u"payload_not_available" && key != u"value_template") ||
                        !it.value().isString()) {
                        return false;
                    }
                }
            }
            return true;
        case Type::Pairs:
            if (!v.isArray()) {
                return false;
            }
            for (const auto& pair : v.toArray()) {
                // For example [["a","b"]] passes and [["a"]] does not, having one item where two
                // are needed.
                if (!pair.isArray() || pair.toArray().size() != 2 || !allStrings(pair.toArray())) {
                    return false;
                }
            }
            return true;
    }
    return false;
}

// Adds at most one problem for each key of the object, prefixed with where. Keys that are missing
// go unnoticed here, so the caller has to test for required ones.
void Check(const QJsonObject& object, const std::vector<const Options*>& tables,
           const std::string& where, std::vector<std::string>& problems) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        const Option* option = nullptr;
        for (const Options* table : tables) {
            if (const auto found = table->find(key); found != table->end()) {
                // The search goes on after a hit, so the last table wins: a platform's own entry
                // would override one of the same name in kCommon, which is passed first.
                option = &found->second;
            }
        }
        if (option == nullptr) {
            problems.push_back(where + ": unknown option " + key);
        } else if (!TypeHolds(option->type, it.value())) {
            // The type is tested before the values, so a number given for "mode" is reported once,
            // as the wrong type, and not also as outside its values.
            problems.push_back(where + ": " + key + " of the wrong type");
        } else if (!option->values.empty() &&
                   option->values.count(it.value().toString().toStdString()) == 0) {
            problems.push_back(where + ": " + key + " outside its values");
        }
    }
}

}  // namespace

// Does not stop at the first problem, so one call lists all that it finds; an empty list means
// that nothing was found.
std::vector<std::string> DiscoveryProblems(const QJsonObject& message) {
    std::vector<std::string> problems;
    const Options top{{"device", {Type::Text}},  // objects are checked below
                      {"origin", {Type::Text}},
                      {"components", {Type::Text}},
                      {"availability", {Type::Availability}},
                      {"availability_mode", {Type::Text, {"all", "any", "latest"}}},
                      {"state_topic", {Type::Text}},
                      {"command_topic", {Type::Text}},
                      {"qos", {Type::Whole}},
                      {"encoding", {Type::Text}}};
    // The loop removes the three objects from this copy, so their Text entries in the table are
    // not applied to them. The message itself stays whole and is read again below.
    QJsonObject plain = message;
    for (const char* key : {"device", "origin", "components"}) {
        // A missing object is read below as an empty one, so it can bring a second problem:
        // without device, the list also says that there are neither identifiers nor connections.
        if (!message.value(QLatin1String(key)).isObject()) {
            problems.push_back(std::string("no ") + key + " object");
        }
        plain.remove(QLatin1String(key));
    }
    Check(plain, {&top}, "message", problems);
    const QJsonObject device = message.value(u"device").toObject();
    Check(device, {&kDevice}, "device", problems);
    if (!device.value(u"identifiers").isArray() && !device.value(u"connections").isArray()) {
        problems.push_back("device: neither identifiers nor connections");
    }
    const QJsonObject origin = message.value(u"origin").toObject();
    Check(origin, {&kOrigin}, "origin", problems);
    if (!origin.value(u"name").isString()) {
        problems.push_back("origin: no name");
    }
    const QJsonObject components = message.value(u"components").toObject();
    for (auto it = components.begin(); it != components.end(); ++it) {
        const std::string where = "component " + it.key().toStdString();
        const QJsonObject c = it.value().toObject();
        const auto platform = kPlatforms.find(c.value(u"platform").toString().toStdString());
        // A component without a platform is looked up under an empty name and ends here too.
        // Skipping the rest is needed, as the code below reads through the iterator.
        if (!it.value().isObject() || platform == kPlatforms.end()) {
            problems.push_back(where + ": no known platform");
            continue;
        }
        // Without this, a removal would be reported for lacking unique_id and the platform's
        // required options.
        if (c.size() == 1) {
            continue;  // the platform alone: a removal
        }
        Check(c, {&kCommon, &platform->second.options}, where, problems);
        for (const std::string& key : platform->second.required) {
            if (!c.contains(QString::fromStdString(key))) {
                problems.push_back(where + ": no " + key);
            }
        }
        // Asked of every platform, so it is tested here and not listed in each required set. A
        // number as unique_id gives two problems: the wrong type from Check, and this one.
        if (!c.value(u"unique_id").isString()) {
            problems.push_back(where + ": no unique_id");
        }
    }
    return problems;
}
