/*
 * Reads fault settings from text and applies those that alter the bytes of a reply. Set changes
 * one field at a time, or clears them all, and Describe lists what is on. Distort works on the
 * reply bytes before they are framed, Decorate on the finished frame text, so they must be used in
 * that order. Silence, delay, drop and loss are just stored here for the sender to act on.
 */
#include "sim/Faults.h"

#include <limits>

#include "sim/Number.h"

namespace {

// An empty value flips the flag, so giving the name twice restores it. An unknown word returns
// false and leaves the flag as it was.
bool ParseSwitch(std::string_view value, bool& flag) {
    if (value.empty()) {
        flag = !flag;
    } else if (value == "on" || value == "1") {
        flag = true;
    } else if (value == "off" || value == "0") {
        flag = false;
    } else {
        return false;
    }
    return true;
}

// The default limit is the largest value T can hold, so that the cast keeps the number intact. On
// failure `out` keeps its old value.
template <class T>
bool ParseNumber(std::string_view value, T& out,
                 unsigned long hi = static_cast<unsigned long>(std::numeric_limits<T>::max())) {
    const auto v = WholeNumber(value, 0, hi);
    if (v) {
        out = static_cast<T>(*v);
    }
    return v.has_value();
}

}  // namespace

bool Faults::Set(std::string_view name, std::string_view value, std::string& error) {
    bool ok = true;
    if (name == "off") {
        *this = Faults{};
    } else if (name == "silent") {
        ok = ParseSwitch(value, silent);
    } else if (name == "wrong") {
        ok = ParseSwitch(value, wrongCode);
    } else if (name == "range") {
        ok = ParseSwitch(value, outOfRange);
    } else if (name == "unsolicited") {
        ok = ParseSwitch(value, unsolicited);
    } else if (name == "garbage") {
        ok = ParseSwitch(value, garbage);
    } else if (name == "delay") {
        ok = ParseNumber(value, delayMs);
    } else if (name == "drop") {
        ok = ParseNumber(value, dropEvery);
    } else if (name == "loss") {
        // A percentage, so it needs a tighter limit than its type gives.
        ok = ParseNumber(value, lossPercent, 100);
    } else {
        error = "unknown fault \"" + std::string(name) +
                "\" (silent, delay MS, drop N, loss PERCENT, wrong, range, unsolicited, garbage, "
                "off)";
        return false;
    }
    if (!ok) {
        error = "bad value \"" + std::string(value) + "\" for fault " + std::string(name);
    }
    return ok;
}

std::string Faults::Describe() const {
    std::string out;
    const auto add = [&out](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
    if (silent)
        add("silent");
    if (delayMs > 0)
        add("delay " + std::to_string(delayMs) + " ms");
    if (dropEvery > 0)
        add("drop every " + std::to_string(dropEvery));
    if (lossPercent > 0)
        add("lose " + std::to_string(lossPercent) + " % of the datagrams");
    if (wrongCode)
        add("wrong code");
    if (outOfRange)
        add("out-of-range values");
    if (unsolicited)
        add("unsolicited frames");
    if (garbage)
        add("garbage bytes");
    return out.empty() ? "none" : out;
}

Bytes Faults::Distort(Bytes reply) const {
    // There is no code byte to change in an empty reply, and reply[0] would be out of bounds.
    if (reply.empty()) {
        return reply;
    }
    if (wrongCode) {
        // Code 0x04 goes out as 0x05; 0xff would wrap to 0x00.
        reply[0] = static_cast<std::uint8_t>(reply[0] + 1);
    }
    if (outOfRange) {
        // Starts at 1 to keep the code byte, so the reply is still recognisable and only its
        // values are out of range.
        for (std::size_t i = 1; i < reply.size(); ++i) {
            reply[i] = 0xff;
        }
    }
    return reply;
}

// Garbage is put in front last, so with both faults on the order is garbage, unsolicited frame,
// real answer, all in one string.
std::string Faults::Decorate(std::string frame) const {
    if (unsolicited) {
        frame = FormatFrame({0x77, 0x01, 0x02}) + frame;
    }
    if (garbage) {
        // Hex digits and a stray "#" outside a frame: a receiver must skip them all.
        frame = "zz 00 03 #\r\n\x01" + frame;
    }
    return frame;
}
