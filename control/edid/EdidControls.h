#pragma once

#include <array>

// The EDID page's tables: the mode list, the option bits with their controls, and per input the
// identifiers of its controls (its request code is code::EdidCodeOfInput).

inline constexpr int kEdidInputCount = 8;

// Item position is the `mode` value. Modes up to kLastFixedMode are fixed EDIDs refined by the
// option bits; the rest copy a display's EDID and hide the option controls.
inline constexpr std::array<const char*, 12> kEdidModeTexts{
    "1080P",         "4K2K@30Hz",     "4K2K@60Hz (YC420)", "4K2K@60Hz (YC444)",
    "Copy From TV1", "Copy From TV2", "Copy From TV3",     "Copy From TV4",
    "Copy From TV5", "Copy From TV6", "Copy From TV7",     "Copy From TV8",
};
inline constexpr int kLastFixedMode = 3;
inline constexpr int kInitialModeItem = 1;

inline constexpr int kOption3d = 0x01;
inline constexpr int kAudio20 = 0x02;
inline constexpr int kAudio51 = 0x04;
inline constexpr int kAudio71 = 0x08;
inline constexpr int kAudioBits = kAudio20 | kAudio51 | kAudio71;
inline constexpr int kOptionHdr = 0x80;

// The deep-colour bits and the bits per pixel each stands for.
struct EdidDeepColour {
    int mask;
    int bitsPerPixel;
};
inline constexpr std::array<EdidDeepColour, 3> kEdidDeepColours{{
    {0x10, 30},
    {0x20, 36},
    {0x40, 48},
}};

// The check boxes, each owning one bit, in the order they stand on the page.
struct EdidOptionBox {
    const char* caption;
    int mask;
    const char* toolTip;  // empty when the box has none
};
inline constexpr std::array<EdidOptionBox, 5> kEdidOptionBoxes{{
    {"HDR", kOptionHdr, ""},
    {"3D", kOption3d, "Set 3D Video EDID"},
    {"30Bit", kEdidDeepColours[0].mask, "Set Video Deep Color"},
    {"36Bit", kEdidDeepColours[1].mask, "Set Video Deep Color"},
    {"48Bit", kEdidDeepColours[2].mask, "Set Video Deep Color"},
}};

// The audio radio buttons of one input, in the order they stand on the page.
struct EdidAudioChoice {
    const char* caption;
    int mask;
};
inline constexpr std::array<EdidAudioChoice, 3> kEdidAudioChoices{{
    {"7.1 CH", kAudio71},
    {"5.1 CH", kAudio51},
    {"2.0 CH", kAudio20},
}};

struct EdidInputControls {
    int groupId;
    int labelId;
    int modeListId;
    int readId;
    int applyId;
    std::array<int, 5> boxIds;    // in the order of kEdidOptionBoxes
    std::array<int, 3> audioIds;  // in the order of kEdidAudioChoices
};

inline constexpr std::array<EdidInputControls, kEdidInputCount> kEdidInputs{{
    {1038, 1037, 1000, 1002, 1001, {1092, 1036, 1057, 1058, 1059}, {1033, 1034, 1035}},
    {1039, 1040, 1003, 1005, 1004, {1093, 1044, 1060, 1061, 1062}, {1041, 1042, 1043}},
    {1045, 1046, 1006, 1008, 1007, {1094, 1050, 1063, 1064, 1065}, {1047, 1048, 1049}},
    {1051, 1052, 1009, 1011, 1010, {1095, 1056, 1066, 1067, 1068}, {1053, 1054, 1055}},
    {1070, 1071, 1012, 1014, 1013, {1110, 1075, 1098, 1099, 1100}, {1072, 1073, 1074}},
    {1076, 1077, 1015, 1017, 1016, {1111, 1081, 1101, 1102, 1103}, {1078, 1079, 1080}},
    {1082, 1083, 1018, 1020, 1019, {1112, 1087, 1104, 1105, 1106}, {1084, 1085, 1086}},
    {1088, 1089, 1021, 1023, 1022, {1113, 1097, 1107, 1108, 1109}, {1090, 1091, 1096}},
}};

inline constexpr const EdidInputControls& EdidInputOf(int input) {
    return kEdidInputs[input - 1];
}

inline constexpr int kEdidStatusId = 1069;
