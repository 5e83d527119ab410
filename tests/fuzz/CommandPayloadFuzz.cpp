// Any command message: the first byte picks the topic below the device's prefix (or, with its top
// bit set, the topic is the input up to the first newline), the rest is the payload. A command
// is either taken, or refused with a reason; the refusal is what the result topic echoes.
#include <QJsonArray>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "control/json/StateJson.h"
#include "control/main/DeviceState.h"
#include "daemon/mqtt/CommandPayload.h"

namespace {

constexpr const char* kTopics[] = {"output/1/set", "output/8/set",     "output/all/set",
                                   "output/9/set", "input/3/edid/set", "input/0/edid/set",
                                   "name/set",     "command",          "output//set"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QJsonObject state = StateJson(DeviceState{}, false);
    if (size == 0) {
        return 0;
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view topic = kTopics[data[0] % std::size(kTopics)];
    if ((data[0] & 0x80) != 0) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        topic = rest.substr(0, end);
        rest = rest.substr(std::min(end + 1, rest.size()));
    }
    const ParsedCommand parsed = ParseCommand(topic, rest, state);
    if (parsed.command.has_value() == !parsed.error.empty()) {
        std::abort();
    }
    return 0;
}
