/*
 * Checks how a device state is turned into JSON and which of its fields are reported as unknown.
 * StateJson and UnknownFields both take the state and an optional debug flag, and the tests hold
 * them against each other: a value with no meaning becomes null in the one and a named entry in
 * the other. Indexes and routes count from zero in the state and from one in the output.
 */
#include "control/json/StateJson.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A QJsonDocument holds an array or an object at its top level, not a bare value. Wrapping the
// value adds the outer brackets seen in the expected texts; object keys come out sorted.
std::string Compact(const QJsonValue& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

TEST(StateJson, SpellsOutEveryField) {
    DeviceState s;
    s.routing = {0, 1, 2, 3, 4, 5, 6, 9};  // 9 names no input
    s.edid[0] = {2, 0xa8};                 // 4K60 4:2:0, HDR, deep colour 36, audio 7.1
    // 0x0a is 0x08 + 0x02. The 0x08 bit is 7.1, as in 0xa8 above, and gives way to 2.0 when both
    // are set.
    s.edid[1] = {6, 0x0a};                 // copy of TV3; 2.0 and 7.1 set: the page shows 2.0
    s.edid[2] = {40, 0x51};                // unknown mode; 3D, 30 and 48 bit, no audio
    const char name[] = "Lobby";
    std::copy(name, name + 5, s.deviceName.begin());
    s.netRecord = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 192, 168, 1, 10,
                   255,  255,  255,  0,    192,  168,  1,   1,   1};
    const QJsonObject json = StateJson(s, false);

    EXPECT_EQ(json[QStringLiteral("name")].toString(), QStringLiteral("Lobby"));
    EXPECT_EQ(Compact(json[QStringLiteral("routes")]), "[[1,2,3,4,5,6,7,null]]");
    const std::string first =
        R"j([{"3d":false,"audio":"7.1","deep_color":[36],"hdr":true,"mode":"4K2K@60Hz (YC420)","mode_code":2,"options":168}])j";
    EXPECT_EQ(Compact(json[QStringLiteral("inputs")].toArray()[0]), first);
    EXPECT_EQ(json[QStringLiteral("inputs")].toArray()[1][QStringLiteral("mode")].toString(),
              QStringLiteral("Copy From TV3"));
    EXPECT_EQ(json[QStringLiteral("inputs")].toArray()[1][QStringLiteral("audio")].toString(),
              QStringLiteral("2.0"));
    const std::string third =
        R"j([{"3d":true,"audio":null,"deep_color":[30,48],"hdr":false,"mode":null,"mode_code":40,"options":81}])j";
    EXPECT_EQ(Compact(json[QStringLiteral("inputs")].toArray()[2]), third);
    const std::string network =
        R"j([{"address":"192.168.1.10","dhcp":true,"gateway":"192.168.1.1","mac":"00:11:22:33:44:55","mask":"255.255.255.0"}])j";
    EXPECT_EQ(Compact(json[QStringLiteral("network")]), network);
    // The default of true makes a missing or non-boolean entry fail here.
    EXPECT_FALSE(json[QStringLiteral("debug")].toBool(true));
    EXPECT_TRUE(StateJson(s, std::nullopt)[QStringLiteral("debug")].isNull());
}

// Bytes past the given text stay zero, and text beyond the field's size is cut. A view made from a
// plain literal ends at its first zero byte, so the case with zeros below states its length of 16.
DeviceNameBytes Name(std::string_view bytes) {
    DeviceNameBytes name{};
    std::copy(bytes.begin(), bytes.begin() + std::min(bytes.size(), name.size()), name.begin());
    return name;
}

TEST(StateJson, NameLosesThePaddingOfItsFieldButKeepsInnerBlanks) {
    const std::pair<std::string_view, const char*> cases[] = {
        {"Hall A          ", "Hall A"},
        {std::string_view("Hall A  \0\0\0\0\0\0\0\0", 16), "Hall A"},
        {"  Stage  B      ", "  Stage  B"},
        {"                ", ""},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
    };
    for (const auto& [bytes, shown] : cases) {
        DeviceState s;
        s.deviceName = Name(bytes);
        EXPECT_EQ(NameText(s.deviceName), shown);
        EXPECT_EQ(StateJson(s, true)[QStringLiteral("name")].toString().toStdString(), shown);
        // An empty name is still a known one, so the all-blank field is not listed.
        EXPECT_TRUE(UnknownFields(s, true).empty());
    }
}

TEST(StateJson, ValuesOutOfRange_AreNullAndListedAsUnknown) {
    DeviceState s;
    s.deviceName.fill(0xff);  // an erased field
    s.routing[2] = 0xff;
    s.edid[0].mode = 255;
    // Byte 18 is the DHCP flag. 1 reads as true in the first test; 7 is reported as unknown.
    s.netRecord[18] = 7;
    const QJsonObject json = StateJson(s, std::nullopt);
    // A key missing from a const object reads as undefined, for which isNull() is false, so the
    // key has to be present.
    EXPECT_TRUE(json[QStringLiteral("name")].isNull());
    EXPECT_TRUE(json[QStringLiteral("network")][QStringLiteral("dhcp")].isNull());
    // Entries follow the order of the state's fields, with debug last; it is listed because no
    // flag was given.
    EXPECT_EQ(UnknownFields(s, std::nullopt),
              (std::vector<std::string>{"name", "route of output 3", "mode of input 1", "DHCP",
                                        "debug"}));
    s.deviceName = Name("Bad\x07name");
    EXPECT_EQ(UnknownFields(s, true).front(), "name") << "a control character";
    s.deviceName = Name("Caf\xe9 \xff");
    // The route set to 0xff above is still unknown, so the list has a first entry. A 0xff among
    // other characters is a letter, unlike a field filled with it.
    EXPECT_NE(UnknownFields(s, true).front(), "name") << "Latin-1 letters are names";
}

}  // namespace
