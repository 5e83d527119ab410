#pragma once

#include <array>
#include <cstdint>

#include "common/protocol/ProtocolCodes.h"

// The rows of the routing page: outputs 1-8, then the row that routes one input to every output.
// Each row keeps the identifiers of its eight input buttons and its route label, and the command
// byte of its set request (for outputs also the reply code that reports that output's routing).
struct RoutingRow {
    const char* caption;
    std::array<int, 8> buttonIds;  // inputs 1-8
    int labelId;
    std::uint8_t commandByte;
};

inline constexpr int kOutputCount = 8;
inline constexpr int kInputCount = 8;
inline constexpr int kAllOutputsRow = 9;  // rows are numbered 1-9

inline constexpr std::array<RoutingRow, 9> kRoutingRows{{
    {"Output 1", {1003, 1004, 1005, 1006, 1035, 1036, 1037, 1038}, 1007, code::kRouteOutput1},
    {"Output 2", {1008, 1009, 1010, 1011, 1039, 1040, 1041, 1043}, 1012, code::kRouteOutput2},
    {"Output 3", {1013, 1014, 1015, 1016, 1044, 1045, 1046, 1047}, 1017, code::kRouteOutput3},
    {"Output 4", {1018, 1019, 1020, 1021, 1048, 1049, 1050, 1051}, 1022, code::kRouteOutput4},
    {"Output 5", {1056, 1057, 1058, 1059, 1076, 1077, 1078, 1079}, 1060, code::kRouteOutput5},
    {"Output 6", {1061, 1062, 1063, 1064, 1080, 1081, 1082, 1083}, 1065, code::kRouteOutput6},
    {"Output 7", {1066, 1067, 1068, 1069, 1084, 1085, 1086, 1087}, 1070, code::kRouteOutput7},
    {"Output 8", {1071, 1072, 1073, 1074, 1088, 1089, 1090, 1091}, 1075, code::kRouteOutput8},
    {"Output All", {1024, 1030, 1031, 1032, 1052, 1053, 1054, 1055}, 1033, code::kRouteAll},
}};

inline constexpr const RoutingRow& RoutingRowOf(int row) {
    return kRoutingRows[row - 1];
}

inline constexpr int kStatusButtonId = 1023;
inline constexpr int kClearButtonId = 1034;
inline constexpr int kRoutingLogId = 1042;
