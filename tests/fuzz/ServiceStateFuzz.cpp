// Any answer of the service as lumarixctl --via reads a device's state: a state it accepts is
// one that StateJson writes again and that reads back to the same mirror, so that what it prints
// is what the service served; anything else is refused without a crash.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/json/StateJson.h"
#include "ctl/StateFromJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QJsonObject answer =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)))
            .object();
    DeviceState state;
    std::optional<bool> debug;
    std::string error;
    if (!StateFromJson(answer, state, debug, error)) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    const QJsonObject printed = StateJson(state, debug);
    DeviceState again;
    std::optional<bool> debugAgain;
    if (!StateFromJson(printed, again, debugAgain, error) ||
        StateJson(again, debugAgain) != printed) {
        std::abort();
    }
    return 0;
}
