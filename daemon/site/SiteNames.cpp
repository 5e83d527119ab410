/*
 * Checks the names people give and words the labels and history titles shown to them. The
 * functions keep no state and depend on their arguments alone.
 */
#include "daemon/site/SiteNames.h"

#include <QList>
#include <QStringDecoder>

#include "common/text/ControlCharacters.h"

std::string CheckSiteName(std::string_view name) {
    // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder would
    // hold it back for a next call and hasError would stay false.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(name.data(), std::ssize(name)));
    if (decoder.hasError()) {
        return "A name must be UTF-8 text.";
    }
    if (!IsSafeName(name)) {
        return kUnsafeNameMessage;
    }
    // Counted in code points, not bytes or UTF-16 units, so an emoji outside the basic plane is
    // one character though it takes four bytes.
    if (text.toUcs4().size() > static_cast<qsizetype>(kMaxSiteNameCharacters)) {
        return "A name has at most " + std::to_string(kMaxSiteNameCharacters) + " characters.";
    }
    return {};
}

std::string DefaultPortLabel(PortKind kind, int number) {
    return (kind == PortKind::Input ? "Input " : "Output ") + std::to_string(number);
}

Actor GuardActor() {
    return {"guard", "guard", "", true};
}

std::string ChangeWhat(const Change& change) {
    const std::string n = std::to_string(change.number);
    switch (change.kind) {
        case ChangeKind::Route:
            return "route output " + n;
        case ChangeKind::InputLabel:
            return "label input " + n;
        case ChangeKind::OutputLabel:
            return "label output " + n;
        case ChangeKind::DeviceName:
            return "name";
        case ChangeKind::DeviceTags:
            return "tags";
        case ChangeKind::Lock:
            return "lock output " + n;
        case ChangeKind::Scene:
            return "scene " + change.subject;
        case ChangeKind::Command:
            return change.subject;
    }
    return {};
}
