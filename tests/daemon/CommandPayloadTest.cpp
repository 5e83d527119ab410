/*
 * Checks how the text of a topic and its payload becomes a command for a device or for the site,
 * or else an error message. Tables of topic, payload and expected result run through ParseCommand
 * and ParseSiteCommand, with no broker or device behind them. State supplies the device state that
 * EDID commands build on, and Make builds the command to compare with. A result holds an optional
 * command beside its error text, so the table loops assert that the command is there before they
 * read it.
 */
#include "daemon/mqtt/CommandPayload.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "common/text/ControlCharacters.h"

namespace {

using Kind = DeviceCommand::Kind;

// Input 2 holds 4K2K@30Hz with 5.1 audio and 36-bit colour (0x24); the others 1080P, nothing.
QJsonObject State() {
    // The array runs from index 0 while topics count inputs from 1, so index 1 is input 2. EDID
    // cases for inputs 1 and 8 therefore start from mode 0 and options 0.
    QJsonArray inputs;
    for (int i = 0; i < 8; ++i) {
        inputs.append(QJsonObject{{QStringLiteral("mode_code"), i == 1 ? 1 : 0},
                                  {QStringLiteral("options"), i == 1 ? 0x24 : 0}});
    }
    return {{QStringLiteral("inputs"), inputs}};
}

// Arguments left out are 0 or empty, which is what the expected command then holds. The name comes
// last, so cases with a name pass four numbers before it.
DeviceCommand Make(Kind kind, int output = 0, int input = 0, int mode = 0, int options = 0,
                   std::string name = {}) {
    DeviceCommand c;
    c.kind = kind;
    c.output = output;
    c.input = input;
    c.mode = mode;
    c.options = options;
    c.name = std::move(name);
    return c;
}

// The EDID rows for input 2 start from mode 1 and options 0x24. Turning hdr on adds 0x80 and gives
// 0xa4. Naming audio 7.1 and deep colours 30 and 48 drops both old bits, 0x20 and 0x04, and gives
// 0x58: a named group is replaced, not added to. "options" sets the whole byte before the named
// keys act, so 255 with hdr false is 0xff less 0x80, which is 0x7f.
TEST(CommandPayload, AcceptedCommands) {
    const struct {
        std::string topic;
        std::string payload;
        DeviceCommand expected;
    } cases[] = {
        {"output/6/set", "3", Make(Kind::Route, 6, 3)},
        {"output/1/set", "Input 8", Make(Kind::Route, 1, 8)},
        {"output/2/set", "input 3", Make(Kind::Route, 2, 3)},
        {"output/3/set", "INPUT 5", Make(Kind::Route, 3, 5)},
        {"output/8/set", " 1\n", Make(Kind::Route, 8, 1)},
        {"output/all/set", "2", Make(Kind::RouteAll, 0, 2)},
        {"command", "reset", Make(Kind::Reset)},
        {"command", "defaults", Make(Kind::Defaults)},
        {"command", "power_on", Make(Kind::PowerOn)},
        {"command", "power_off", Make(Kind::PowerOff)},
        {"name/set", "Lobby", Make(Kind::Name, 0, 0, 0, 0, "Lobby")},
        {"name/set", "", Make(Kind::Name)},
        {"name/set", "Salle \xc3\xa9t\xc3\xa9",
         Make(Kind::Name, 0, 0, 0, 0, "Salle \xc3\xa9t\xc3\xa9")},
        {"name/set", "0123456789abcdef", Make(Kind::Name, 0, 0, 0, 0, "0123456789abcdef")},
        // EDID: unnamed keys keep the input's current setting, named options refine "options".
        {"input/2/edid/set", "{\"hdr\": true}", Make(Kind::Edid, 0, 2, 1, 0xa4)},
        {"input/2/edid/set", "{\"mode\": \"Copy From TV3\"}", Make(Kind::Edid, 0, 2, 6, 0x24)},
        {"input/1/edid/set", "{\"mode_code\": 3, \"mode\": \"4K2K@60Hz (YC444)\"}",
         Make(Kind::Edid, 0, 1, 3, 0)},
        {"input/2/edid/set", "{\"audio\": \"7.1\", \"deep_color\": [30, 48]}",
         Make(Kind::Edid, 0, 2, 1, 0x58)},
        {"input/2/edid/set", "{\"3d\": true, \"options\": 0}", Make(Kind::Edid, 0, 2, 1, 0x01)},
        {"input/8/edid/set", "{\"options\": 255, \"hdr\": false}", Make(Kind::Edid, 0, 8, 0, 0x7f)},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommand(c.topic, c.payload, State());
        // This has to be an ASSERT: the next line dereferences the optional, so a refused command
        // must end the test here, with the parser's reason in the output.
        ASSERT_TRUE(parsed.command) << c.topic << " " << c.payload << ": " << parsed.error;
        EXPECT_EQ(*parsed.command, c.expected) << c.topic << " " << c.payload;
    }
}

// Several rows sit just past a limit: inputs 0 and 9, mode code 12, options 256, a name of 17
// characters. The bytes e2 82 ac are valid UTF-8 for a character outside Latin-1, while a lone ff
// is no UTF-8 at all; both get the same message. Line feed, escape and U+009B (c2 9b) do lie
// within Latin-1, yet are refused as unsafe.
TEST(CommandPayload, RefusedCommandsSayWhy) {
    const struct {
        std::string topic;
        std::string payload;
        std::string error;
    } cases[] = {
        {"output/3/set", "9", "the payload must be an input number from 1 to 8"},
        {"output/3/set", "0", "the payload must be an input number from 1 to 8"},
        {"output/3/set", "two", "the payload must be an input number from 1 to 8"},
        {"output/3/set", "3.5", "the payload must be an input number from 1 to 8"},
        {"output/9/set", "1", "no output '9': outputs are 1 to 8 and all"},
        {"output/x/set", "1", "no output 'x': outputs are 1 to 8 and all"},
        {"command", "reboot", "unknown command (expected reset, defaults, power_on or power_off)"},
        {"name/set", "0123456789abcdefg", "the name is longer than 16 characters"},
        {"name/set", "\xe2\x82\xac",
         "the name holds a character the device cannot show (Latin-1 only)"},
        {"name/set", "\xff", "the name holds a character the device cannot show (Latin-1 only)"},
        {"name/set", "Lobby\nlobby: on", kUnsafeNameMessage},
        {"name/set", "\x1b]0;x\x07", kUnsafeNameMessage},
        {"name/set", "csi\xc2\x9b", kUnsafeNameMessage},
        {"input/9/edid/set", "{}", "no input '9': inputs are 1 to 8"},
        {"input/1/edid/set", "1080P", "the payload must be a JSON object"},
        {"input/1/edid/set", "{\"mode\": \"720P\"}", "\"mode\" must be one of \"1080P\""},
        {"input/1/edid/set", "{\"mode_code\": 12}", "\"mode_code\" must be a number from 0 to 11"},
        {"input/1/edid/set", "{\"mode_code\": 1, \"mode\": \"1080P\"}",
         "\"mode\" and \"mode_code\" name different modes"},
        {"input/1/edid/set", "{\"options\": 256}", "\"options\" must be a number from 0 to 255"},
        {"input/1/edid/set", "{\"hdr\": 1}", "\"hdr\" must be true or false"},
        {"input/1/edid/set", "{\"deep_color\": [32]}",
         "\"deep_color\" must be an array of 30, 36 and 48"},
        {"input/1/edid/set", "{\"audio\": \"5.0\"}",
         "\"audio\" must be \"7.1\", \"5.1\" or \"2.0\""},
        {"input/1/edid/set", "{\"colour\": 1}", "unknown key \"colour\""},
        {"output/3", "1", "unknown command topic"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommand(c.topic, c.payload, State());
        EXPECT_FALSE(parsed.command) << c.topic << " " << c.payload;
        // With position 0, rfind can match only at the very start, so the table may give just the
        // beginning of a message, as the 720P row does.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u)
            << "got: " << parsed.error << "\nfor: " << c.topic << " " << c.payload;
    }
}

// The payload names hdr alone, so the mode and the other options must come from the input's
// current setting. An empty state has none, and filling in zeros would overwrite what the input
// really uses.
TEST(CommandPayload, EdidBeforeAnyStateIsRefused) {
    const auto parsed = ParseCommand("input/1/edid/set", "{\"hdr\": true}", QJsonObject{});
    EXPECT_FALSE(parsed.command);
    EXPECT_EQ(parsed.error, "the device's state has not been read yet");
}

// A label names an input only where no number does: "3" and "Input 3" stay numbers.
TEST(CommandPayload, RouteTakesAnInputsLabel) {
    // Knows a single label and compares it exactly, so the white space around the payload below
    // must be gone before the lookup is asked.
    const InputByLabel labels = [](const std::string& label) -> std::optional<int> {
        return label == "Apple TV" ? std::optional<int>(4) : std::nullopt;
    };
    const auto byLabel = ParseCommand("output/2/set", " Apple TV\n", State(), labels);
    ASSERT_TRUE(byLabel.command);
    EXPECT_EQ(byLabel.command->input, 4);
    // The lookup returns nothing for this text, so the 3 can come only from reading the number.
    EXPECT_EQ(ParseCommand("output/all/set", "Input 3", State(), labels).command->input, 3);
    // An unknown label is refused, and so is a known one when no lookup is passed, since the
    // fourth argument is optional.
    EXPECT_FALSE(ParseCommand("output/2/set", "Camera", State(), labels).command);
    EXPECT_FALSE(ParseCommand("output/2/set", "Apple TV", State()).command);
}

TEST(CommandPayload, SiteCommandsOfLocksAndLabels) {
    using Kind = SiteCommand::Kind;
    // labelOrError is the expected label where kind is set and the start of the error where it is
    // not; number is compared only in the first case. An empty label is a command too, not a
    // missing payload.
    const struct {
        const char* topic;
        const char* payload;
        std::optional<Kind> kind;  // none: refused
        int number;
        const char* labelOrError;
    } cases[] = {
        {"output/3/lock/set", "LOCK", Kind::Lock, 3, ""},
        {"output/8/lock/set", " unlock\n", Kind::Unlock, 8, ""},
        {"output/3/lock/set", "open", std::nullopt, 0, "the payload must be LOCK or UNLOCK"},
        {"output/9/lock/set", "LOCK", std::nullopt, 0, "no output '9'"},
        {"output/all/lock/set", "LOCK", std::nullopt, 0, "no output 'all'"},
        {"label/input/2/set", " Camera ", Kind::InputLabel, 2, "Camera"},
        {"label/output/6/set", "", Kind::OutputLabel, 6, ""},
        {"label/input/0/set", "x", std::nullopt, 0, "no input '0'"},
        {"label/port/1/set", "x", std::nullopt, 0, "labels are set under"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseSiteCommand(c.topic, c.payload);
        // Absence has two levels: an empty result means that the topic is no site command, while a
        // result without a command means that it is one but was refused. label/port/1/set is of
        // the second sort.
        ASSERT_TRUE(parsed) << c.topic;
        // Once both sides agree on whether there is a command, the dereferences in the branch
        // below are valid.
        ASSERT_EQ(parsed->command.has_value(), c.kind.has_value()) << c.topic << " " << c.payload;
        if (c.kind) {
            EXPECT_EQ(parsed->command->kind, *c.kind) << c.topic;
            EXPECT_EQ(parsed->command->number, c.number) << c.topic;
            EXPECT_EQ(parsed->command->label, c.labelOrError) << c.topic;
        } else {
            EXPECT_EQ(parsed->error.rfind(c.labelOrError, 0), 0u) << parsed->error;
        }
    }
    // Device commands' topics are not site commands.
    for (const char* topic : {"output/3/set", "command", "name/set", "input/1/edid/set"}) {
        // The result itself must be empty here, not just its command: an error would claim a topic
        // that belongs to ParseCommand.
        EXPECT_FALSE(ParseSiteCommand(topic, "1")) << topic;
    }
}

}  // namespace
