#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Every command and reply code of both programs, listed once. A read request and its reply carry
// the same code, so one name serves both directions. A new code is one new row; a value listed
// twice does not compile. switcher-sim keeps its own literal table and does not use this one.
//
// X(name, value, what the code carries)
// clang-format off
#define LUMARIX_PROTOCOL_CODES(X)                                                      \
    /* control program */                                                              \
    X(kRouteOutput1,     0x00, "routing of output 1")                                  \
    X(kRouteOutput2,     0x01, "routing of output 2")                                  \
    X(kRouteOutput3,     0x02, "routing of output 3")                                  \
    X(kRouteOutput4,     0x03, "routing of output 4")                                  \
    X(kRouteAll,         0x04, "routing of all outputs")                               \
    X(kEdidInput1,       0x05, "EDID setting of input 1")                              \
    X(kEdidInput2,       0x06, "EDID setting of input 2")                              \
    X(kEdidInput3,       0x07, "EDID setting of input 3")                              \
    X(kEdidInput4,       0x08, "EDID setting of input 4")                              \
    X(kSetAcknowledge,   0x09, "set acknowledgement")                                  \
    X(kFullState,        0x0e, "full state")                                           \
    X(kPower,            0x0f, "power")                                                \
    X(kDebugMode,        0x10, "debug mode")                                           \
    X(kRouteOutput5,     0x11, "routing of output 5")                                  \
    X(kRouteOutput6,     0x12, "routing of output 6")                                  \
    X(kRouteOutput7,     0x13, "routing of output 7")                                  \
    X(kRouteOutput8,     0x14, "routing of output 8")                                  \
    X(kEdidInput5,       0x15, "EDID setting of input 5")                              \
    X(kEdidInput6,       0x16, "EDID setting of input 6")                              \
    X(kEdidInput7,       0x17, "EDID setting of input 7")                              \
    X(kEdidInput8,       0x18, "EDID setting of input 8")                              \
    X(kDeviceName,       0x20, "device name")                                          \
    X(kNetRecord,        0x40, "network record")                                       \
    X(kReset,            0x50, "reset")                                                \
    X(kRestoreDefaults,  0x51, "restore defaults")                                     \
    X(kChangeStamp,      0x52, "change stamp")                                         \
    X(kUploadStep,       0x53, "firmware upload start and step")                       \
    X(kHandshake,        0x60, "handshake and device check")                          \
    /* firmware loader */                                                              \
    X(kLoaderHandshake,  0x90, "loader handshake")                                     \
    X(kLoaderTransfer,   0x94, "transfer start; the device's line requests")           \
    X(kLoaderModel,      0x95, "model query and answer")                               \
    X(kLoaderRestart,    0x96, "restart")
// clang-format on

namespace code {

#define LUMARIX_CODE_CONSTANT(name, value, meaning) inline constexpr std::uint8_t name = value;
LUMARIX_PROTOCOL_CODES(LUMARIX_CODE_CONSTANT)
#undef LUMARIX_CODE_CONSTANT

struct CodeRow {
    std::uint8_t value;
    std::string_view meaning;
};

#define LUMARIX_CODE_ROW(name, value, meaning) CodeRow{value, meaning},
inline constexpr std::array kCodeRows{LUMARIX_PROTOCOL_CODES(LUMARIX_CODE_ROW)};
#undef LUMARIX_CODE_ROW

constexpr bool ValuesAreUnique() {
    for (std::size_t i = 0; i < kCodeRows.size(); ++i) {
        for (std::size_t j = i + 1; j < kCodeRows.size(); ++j) {
            if (kCodeRows[i].value == kCodeRows[j].value) {
                return false;
            }
        }
    }
    return true;
}
static_assert(ValuesAreUnique(), "a protocol code is listed twice");

// Sub-codes of kHandshake (control program) and kLoaderHandshake (loader).
inline constexpr std::uint8_t kDeviceCheckRequest = 0x00;  // "@ T 60  00 #"
inline constexpr std::uint8_t kChallenge = 0x01;           // challenge, and its answer
inline constexpr std::uint8_t kDeviceCheckResult = 0x02;

// Kinds of a kUploadStep request from the device during the in-tool upload.
inline constexpr int kUploadResend = 1;
inline constexpr int kUploadNext = 2;

// Kinds of a kLoaderTransfer line request.
inline constexpr int kLineResend = 1;
inline constexpr int kLineNext = 2;
inline constexpr int kLineFinished = 3;
inline constexpr int kLineByNumber = 5;

// Outputs 1-4 are codes 0x00-0x03, outputs 5-8 codes 0x11-0x14.
constexpr std::uint8_t RouteCodeOfOutput(int output) {
    return static_cast<std::uint8_t>(output <= 4 ? kRouteOutput1 + (output - 1)
                                                 : kRouteOutput5 + (output - 5));
}
constexpr int OutputOfRouteCode(int value) {
    return value <= kRouteOutput4 ? value - kRouteOutput1 + 1 : value - kRouteOutput5 + 5;
}

// Inputs 1-4 are codes 0x05-0x08, inputs 5-8 codes 0x15-0x18.
constexpr std::uint8_t EdidCodeOfInput(int input) {
    return static_cast<std::uint8_t>(input <= 4 ? kEdidInput1 + (input - 1)
                                                : kEdidInput5 + (input - 5));
}
constexpr int InputOfEdidCode(int value) {
    return value <= kEdidInput4 ? value - kEdidInput1 + 1 : value - kEdidInput5 + 5;
}

static_assert(RouteCodeOfOutput(8) == kRouteOutput8 && OutputOfRouteCode(kRouteOutput5) == 5);
static_assert(EdidCodeOfInput(8) == kEdidInput8 && InputOfEdidCode(kEdidInput4) == 4);

}  // namespace code
