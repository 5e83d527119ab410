// Any replies through the receive path that the command line and the service use, into the state
// JSON they print and publish: the routes are input numbers 1-8 or null, the name is text or null
// as the unknown fields say, every input has its keys, and the JSON survives a round through its
// text form.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/protocol/FrameParser.h"
#include "control/json/StateJson.h"
#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/main/ReplyDispatcher.h"
#include "tests/control/main/RecordingPages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static RecordingPages pages;
    DeviceState device;
    LinkState links;
    links.serialOpen = 1;
    ReplyDispatcher dispatcher{device, links, pages.dialog, pages.dialog, pages.Pages()};
    FrameParser parser{[&](const ReplyBuffer& b) {
        dispatcher.DispatchReply(b);
        pages.calls.clear();
    }};
    for (std::size_t i = 0; i < size; ++i) {
        parser.FeedChar(data[i]);
    }
    const std::optional<bool> debug =
        size == 0 ? std::nullopt : std::optional<bool>((data[0] & 1) != 0);
    const QJsonObject state = StateJson(device, debug);
    const std::vector<std::string> unknown = UnknownFields(device, debug);
    for (const QJsonValue route : state.value(QStringLiteral("routes")).toArray()) {
        if (!route.isNull() && (route.toInt() < 1 || route.toInt() > 8)) {
            std::abort();
        }
    }
    // The name is text, or null exactly when it is listed as unknown.
    const bool nameUnknown = std::count(unknown.begin(), unknown.end(), "name") != 0;
    if (nameUnknown ? !state.value(QStringLiteral("name")).isNull()
                    : !state.value(QStringLiteral("name")).isString()) {
        std::abort();
    }
    const QJsonArray inputs = state.value(QStringLiteral("inputs")).toArray();
    if (state.value(QStringLiteral("routes")).toArray().size() != 8 || inputs.size() != 8) {
        std::abort();
    }
    for (const QJsonValue input : inputs) {
        if (!input.toObject().contains(QStringLiteral("mode_code")) ||
            !input.toObject().contains(QStringLiteral("audio"))) {
            std::abort();
        }
    }
    const QByteArray text = QJsonDocument(state).toJson(QJsonDocument::Compact);
    if (QJsonDocument::fromJson(text).object() != state) {
        std::abort();
    }
    return 0;
}
