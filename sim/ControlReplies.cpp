#include "sim/ControlReplies.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace {

constexpr int kMaxInputIndex = 7;
constexpr int kMaxEdidMode = 11;

using Handler = ControlAnswer (*)(ControlContext&, const ReplyBuffer&);

struct Row {
    int first;
    int last;
    Handler read;   // null: the code has no read
    Handler write;  // null: the code has no write
};

std::uint8_t U8(int v) {
    return static_cast<std::uint8_t>(v & 0xff);
}

// Outputs 1-4 are codes 0x00-0x03, outputs 5-8 codes 0x11-0x14; inputs likewise 0x05-0x08 and
// 0x15-0x18. The index returned is 0-7.
int PortIndex(int code, int lowBase, int highBase) {
    return code >= highBase ? code - highBase + 4 : code - lowBase;
}

ControlAnswer Changed(ControlContext& ctx, Bytes ownReply, std::string note) {
    ctx.state.Touch();
    ControlAnswer a{true, std::move(ownReply), std::move(note)};
    if (ctx.ack == WriteAck::Ack09) {
        a.reply = {0x09, 0x01};
    }
    return a;
}

ControlAnswer Acknowledged(ControlContext& ctx, std::string note) {
    ctx.state.Touch();
    return {true, {0x09, 0x01}, std::move(note)};
}

// A value the switcher does not have: 0x09 with value 0, which the program does not count as
// success, so its wait runs into its time-out as with a real refusal.
ControlAnswer Refused(std::string note) {
    return {true, {0x09, 0x00}, "refused: " + std::move(note)};
}

// A reply of `code` carrying a whole setting (routing, name, network record).
template <std::size_t N>
Bytes Carrying(std::uint8_t code, const std::array<std::uint8_t, N>& setting) {
    Bytes r{code};
    r.insert(r.end(), setting.begin(), setting.end());
    return r;
}

// A whole setting from a write's bytes after the code.
template <std::size_t N>
void Store(std::array<std::uint8_t, N>& setting, const ReplyBuffer& b) {
    std::transform(b.begin() + 1, b.begin() + 1 + N, setting.begin(), U8);
}

ControlAnswer ReadRoute(ControlContext& ctx, const ReplyBuffer& b) {
    const int out = PortIndex(b[0], 0x00, 0x11);
    return {true, {U8(b[0]), ctx.state.routing[out]}, {}};
}

ControlAnswer WriteRoute(ControlContext& ctx, const ReplyBuffer& b) {
    const int out = PortIndex(b[0], 0x00, 0x11);
    char note[64];
    std::snprintf(note, sizeof note, "output %d <- input %d", out + 1, b[1] + 1);
    if (b[1] > kMaxInputIndex) {
        return Refused(note);
    }
    ctx.state.routing[out] = U8(b[1]);
    return Changed(ctx, {U8(b[0]), U8(b[1])}, note);
}

ControlAnswer ReadAllRoutes(ControlContext& ctx, const ReplyBuffer&) {
    return {true, Carrying(0x04, ctx.state.routing), {}};
}

ControlAnswer WriteAllRoutes(ControlContext& ctx, const ReplyBuffer& b) {
    if (std::any_of(b.begin() + 1, b.begin() + 9, [](int v) { return v > kMaxInputIndex; })) {
        return Refused("all outputs: input index out of range");
    }
    Store(ctx.state.routing, b);
    return Changed(ctx, Carrying(0x04, ctx.state.routing),
                   "all outputs <- input " + std::to_string(b[1] + 1));
}

ControlAnswer ReadEdid(ControlContext& ctx, const ReplyBuffer& b) {
    const auto& e = ctx.state.edid[PortIndex(b[0], 0x05, 0x15)];
    return {true, {U8(b[0]), e.mode, e.options}, {}};
}

ControlAnswer WriteEdid(ControlContext& ctx, const ReplyBuffer& b) {
    const int in = PortIndex(b[0], 0x05, 0x15);
    char note[64];
    std::snprintf(note, sizeof note, "input %d EDID mode %d options %02x", in + 1, b[1], b[2]);
    if (b[1] > kMaxEdidMode) {
        return Refused(note);
    }
    ctx.state.edid[in] = {U8(b[1]), U8(b[2])};
    return Changed(ctx, {U8(b[0]), U8(b[1]), U8(b[2])}, note);
}

ControlAnswer ReadFullState(ControlContext& ctx, const ReplyBuffer&) {
    return {true, FullStateReply(ctx.state), {}};
}

ControlAnswer WritePower(ControlContext& ctx, const ReplyBuffer& b) {
    ctx.state.power = U8(b[1]);
    return Acknowledged(ctx, b[1] != 0 ? "power on" : "power off");
}

ControlAnswer ReadDebug(ControlContext& ctx, const ReplyBuffer&) {
    return {true, {0x10, ctx.state.debug}, {}};
}

ControlAnswer WriteDebug(ControlContext& ctx, const ReplyBuffer& b) {
    ctx.state.debug = U8(b[1]);
    return Acknowledged(ctx, "debug " + std::to_string(b[1]));
}

ControlAnswer ReadName(ControlContext& ctx, const ReplyBuffer&) {
    return {true, Carrying(0x20, ctx.state.name), {}};
}

ControlAnswer WriteName(ControlContext& ctx, const ReplyBuffer& b) {
    Store(ctx.state.name, b);
    return Acknowledged(ctx, "name \"" + ctx.state.NameText() + "\"");
}

ControlAnswer ReadNetRecord(ControlContext& ctx, const ReplyBuffer&) {
    return {true, Carrying(0x40, ctx.state.netRecord), {}};
}

ControlAnswer WriteNetRecord(ControlContext& ctx, const ReplyBuffer& b) {
    Store(ctx.state.netRecord, b);
    return Acknowledged(ctx, "network record written");
}

ControlAnswer WriteRestart(ControlContext& ctx, const ReplyBuffer&) {
    return Acknowledged(ctx, "restart");
}

ControlAnswer WriteDefaults(ControlContext& ctx, const ReplyBuffer&) {
    const std::uint16_t stamp = ctx.state.changeStamp;
    ctx.state = ctx.factory;
    ctx.state.changeStamp = stamp;
    return Acknowledged(ctx, "defaults restored");
}

ControlAnswer ReadChangeStamp(ControlContext& ctx, const ReplyBuffer&) {
    const std::uint16_t s = ctx.state.changeStamp;
    return {true, {0x52, U8(s >> 8), U8(s)}, {}};
}

// The codes stand here as numbers on purpose: the substitute device keeps its own table instead
// of the programs' common/protocol/ProtocolCodes.h, so that a wrong code there fails the tests
// against this device instead of being shared by both sides.
constexpr std::array<Row, 14> kTable{{
    {0x00, 0x03, ReadRoute, WriteRoute},
    {0x04, 0x04, ReadAllRoutes, WriteAllRoutes},
    {0x05, 0x08, ReadEdid, WriteEdid},
    {0x0e, 0x0e, ReadFullState, nullptr},
    {0x0f, 0x0f, nullptr, WritePower},
    {0x10, 0x10, ReadDebug, WriteDebug},
    {0x11, 0x14, ReadRoute, WriteRoute},
    {0x15, 0x18, ReadEdid, WriteEdid},
    {0x20, 0x20, ReadName, WriteName},
    {0x40, 0x40, ReadNetRecord, WriteNetRecord},
    {0x50, 0x50, nullptr, WriteRestart},
    {0x51, 0x51, nullptr, WriteDefaults},
    {0x52, 0x52, ReadChangeStamp, nullptr},
    {0x09, 0x09, nullptr, nullptr},  // the device's own acknowledgement: never a request
}};

}  // namespace

Bytes FullStateReply(const SwitcherState& s) {
    Bytes r{0x0e};
    for (int i = 0; i < 8; ++i) {
        r.insert(r.end(), {s.routing[i], s.edid[i].mode, s.edid[i].options});
    }
    r.insert(r.end(), s.name.begin(), s.name.end());
    return r;
}

ControlAnswer AnswerControlRequest(ControlContext& ctx, bool read, const ReplyBuffer& b) {
    const int code = b[0];
    for (const Row& row : kTable) {
        if (code < row.first || code > row.last) {
            continue;
        }
        const Handler h = read ? row.read : row.write;
        if (h == nullptr) {
            return {true, {}, read ? "no read for this code" : "no write for this code"};
        }
        return h(ctx, b);
    }
    return {};
}
