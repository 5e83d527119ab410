// lumarixctl against switcher-sim on pseudo-terminals and on loopback UDP.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "tests/ctl/CtlFixture.h"
#include "tests/ctl/CtlProcess.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Only the name is given to the simulator; the other values are those it starts with, such as
// output n showing input n.
TEST_F(CtlTest, StatusJson_CarriesTheWholeStateWithItsKeys) {
    Sim(3, {"--name", "Lobby"});
    const CtlResult r = RunCtl(Q({"--port", "COM3", "status", "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject s = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(s[QStringLiteral("name")].toString(), QStringLiteral("Lobby"));
    EXPECT_EQ(s[QStringLiteral("routes")].toArray(), (QJsonArray{1, 2, 3, 4, 5, 6, 7, 8}));
    const QJsonObject in1 = s[QStringLiteral("inputs")].toArray()[0].toObject();
    EXPECT_EQ(in1[QStringLiteral("mode")].toString(), QStringLiteral("4K2K@30Hz"));
    EXPECT_EQ(in1[QStringLiteral("audio")].toString(), QStringLiteral("2.0"));
    const QJsonObject net = s[QStringLiteral("network")].toObject();
    EXPECT_EQ(net[QStringLiteral("mac")].toString(), QStringLiteral("02:4c:58:00:00:01"));
    // The fallback is the opposite of the expected value, here and in the next check, so a missing
    // key fails instead of passing by default.
    EXPECT_FALSE(net[QStringLiteral("dhcp")].toBool(true));
    EXPECT_TRUE(s[QStringLiteral("debug")].toBool(false));
}

// The cases share one simulator and run in order, each on the state the earlier ones left. The
// name "Stage" is written before the defaults are restored, which gives the final read of the name
// its meaning.
TEST_F(CtlTest, EveryCommand_SendsThePagesFrameAndChangesTheDevice) {
    SimProcess& sim = Sim(4);
    struct Case {
        QStringList args;
        const char* frame;  // as the simulator received it
        const char* out;    // in lumarixctl's stdout
    };
    // Inputs count from zero in the frames: routing input 3 to output 6 sends 02 under the code
    // 12, and input 2 to all outputs sends eight times 01. "Stage" goes out as 53 74 61 67 65 and
    // is filled with blanks (20) to 16 bytes. The IP frame is matched only up to the address 0a 00
    // 00 09, which follows the six bytes of the MAC.
    const Case cases[] = {
        {Q({"route", "3", "6"}), "<- @ T 12 02  #", "Input 3 to output 6: confirmed"},
        {Q({"route", "2", "all"}), "<- @ T 04  01 01 01 01 01 01 01 01 #", "all outputs"},
        {Q({"edid", "5", "4K2K@60Hz (YC420)", "--hdr", "--deep", "36", "--audio", "7.1"}),
         "<- @ T 15 02 a8 #", "options 0xa8"},
        {Q({"edid", "2", "copy", "3"}), "<- @ T 06 06 00 #", "Copy From TV3"},
        {Q({"name", "Stage"}), "<- @ T 20 5374616765 2020202020 202020 20 20 20 #", "Stage"},
        {Q({"ip", "--address", "10.0.0.9", "--dhcp", "on"}),
         "<- @T40 02 4c 58 00 00 01 0a 00 00 09", "DHCP on"},
        {Q({"reset", "--yes"}), "<- @ T 50 #", "reset"},
        {Q({"defaults", "--yes"}), "<- @ T 51 #", "defaults"},
        {Q({"power", "off"}), "<- @ T 0f 00 #", "power off"},
        {Q({"debug", "off"}), "<- @ T 10  01 #", "debug off"},
    };
    for (const auto& c : cases) {
        const CtlResult r =
            RunCtl(QStringList{QStringLiteral("--port"), QStringLiteral("COM4")} + c.args);
        EXPECT_EQ(r.status, 0) << c.args.join(QLatin1Char(' ')).toStdString() << ": " << r.err;
        // The simulator prints from its own process, so its line may arrive after lumarixctl has
        // ended.
        EXPECT_TRUE(sim.WaitFor(c.frame)) << c.frame << "\n" << sim.Output();
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    const CtlResult name = RunCtl(Q({"--port", "COM4", "name"}));
    EXPECT_EQ(name.out, "Matrix-Sim\n") << "the defaults brought the factory name back";
}

// With no answer at all, the error depends on what the command waits for. Route and EDID writes
// wait for their confirmation and report the time-out, name and debug writes fail at the
// read-back, and reset, defaults and power on fail at a state read.
TEST_F(CtlTest, SilentDevice_EveryCommandEndsWithStatus1) {
    SimProcess& sim = Sim(5, {"--fault", "silent"});
    const std::string file = config.Path("silent.json");
    struct Case {
        QStringList args;
        const char* text;  // in the error line
    };
    const Case cases[] = {
        {Q({"route", "1", "2"}), "Set Fail! Waiting time out!"},
        {Q({"status"}), "did not answer"},
        {Q({"edid", "1"}), "did not answer"},
        {Q({"edid", "1", "1080P"}), "Set Fail! Waiting time out!"},
        {Q({"name"}), "did not answer"},
        {Q({"name", "Stage"}), "did not answer the read-back"},
        {Q({"ip"}), "did not answer"},
        {Q({"debug", "on"}), "did not answer the read-back"},
        {Q({"reset", "--yes"}), "did not answer a state read"},
        {Q({"defaults", "--yes"}), "did not answer a state read"},
        {Q({"power", "on"}), "did not answer a state read"},
        {Q({"power", "off"}), "power off was not sent"},
        {Q({"preset", "save"}) << QString::fromStdString(file), "did not answer"},
    };
    for (const auto& c : cases) {
        // 300 ms in place of the 8000 ms default keeps this many time-outs short.
        const CtlResult r = RunCtl(Q({"--port", "COM5", "--timeout", "300"}) + c.args);
        EXPECT_EQ(r.status, 1) << c.args.join(QLatin1Char(' ')).toStdString() << ": " << r.out;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    // Power off must be held back when the device does not answer, so its frame may not show up at
    // the simulator.
    EXPECT_FALSE(sim.Said("<- @ T 0f 00 #")) << sim.Output();
    // With --json the error is an object on stdout, and its "exit" repeats the exit status of the
    // process.
    const CtlResult json =
        RunCtl(Q({"--port", "COM5", "--timeout", "300", "--json", "route", "1", "2"}));
    const QJsonObject error = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(error[QStringLiteral("exit")].toInt(), 1) << json.out;
    EXPECT_TRUE(error[QStringLiteral("error")].toString().startsWith(QStringLiteral("Set Fail!")));
}

// An answer that arrives in time is not enough: it must be for what was asked and hold a value in
// range. Under "wrong" the route to output 6, code 12, is answered with code 13; under "range" the
// code is right but the value is ff. In both cases the answer has to appear in the error lines, so
// that the user sees what the device said.
TEST_F(CtlTest, LyingDevice_AnswersForSomethingElseOrOutOfRange_AreNoConfirmation) {
    SimProcess& sim = Sim(17);
    struct Case {
        const char* fault;
        QStringList args;
        const char* text;  // in the error lines
    };
    const Case cases[] = {
        {"wrong", Q({"route", "3", "6"}), "@ 13 02 #"},
        {"range", Q({"route", "3", "6"}), "@ 12 ff #"},
        {"wrong", Q({"edid", "3"}), "@ 08 "},
        {"range", Q({"edid", "3", "1080P"}), "@ 07 ff ff #"},
        {"range", Q({"status"}), "out of range: name, route of output 1"},
        {"range", Q({"name"}), "out of range: name"},
        {"range", Q({"ip"}), "out of range: DHCP"},
    };
    for (const auto& c : cases) {
        // The fault is on only while lumarixctl runs, so one case's fault does not carry over into
        // the next.
        ASSERT_TRUE(sim.Fault(std::string(c.fault) + " on"));
        const CtlResult r = RunCtl(Q({"--port", "COM17", "--timeout", "300"}) + c.args);
        ASSERT_TRUE(sim.Fault("off"));
        EXPECT_EQ(r.status, 1) << c.fault << " " << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.out.find("confirmed"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    // A status with bad values ends with 1 but still prints its object. Values out of range are
    // null and are named under "unknown"; input 8 shows that the list reaches the last input.
    ASSERT_TRUE(sim.Fault("range on"));
    const CtlResult r = RunCtl(Q({"--port", "COM17", "--json", "status"}));
    EXPECT_EQ(r.status, 1);
    const QJsonObject s = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_TRUE(s[QStringLiteral("name")].isNull()) << r.out;
    EXPECT_TRUE(s[QStringLiteral("inputs")][0][QStringLiteral("mode")].isNull());
    EXPECT_TRUE(s[QStringLiteral("unknown")].toArray().contains(QStringLiteral("mode of input 8")));
}

TEST_F(CtlTest, CtrlC_WhileWaitingForTheDevice_EndsWithStatus1AndReleasesThePort) {
    SimProcess& sim = Sim(14, {"--fault", "silent"});
    QProcess status;
    status.start(QStringLiteral(LUMARIXCTL_PATH), Q({"--port", "COM14", "status"}));
    // Once the read request has arrived, the port is open and the command is waiting for the
    // answer. A signal sent earlier would interrupt the start instead of the wait.
    ASSERT_TRUE(sim.WaitFor("<- @ R 0e #")) << sim.Output();
    ::kill(static_cast<pid_t>(status.processId()), SIGINT);
    ASSERT_TRUE(status.waitForFinished(3000)) << "well before the 8000 ms wait";
    // A normal exit means that the process caught the signal and ended by itself; the default
    // action of SIGINT would count as a crash exit.
    EXPECT_EQ(status.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(status.exitCode(), 1);
    EXPECT_NE(status.readAllStandardError().toStdString().find("interrupted"), std::string::npos);
    // A result of 0 means that the port can be opened again.
    EXPECT_EQ(posixport::Probe(portmap::DevicePath(14).value_or("")), 0) << "the port is free";
}

TEST_F(CtlTest, DeviceThatVanishes_EndsTheWaitAtOnceWithOneErrorLine) {
    SimProcess& sim = Sim(16, {"--fault", "silent"});
    QProcess status;
    status.start(QStringLiteral(LUMARIXCTL_PATH), Q({"--port", "COM16", "status"}));
    // The device must go during the wait for its answer, not before the port is open.
    ASSERT_TRUE(sim.WaitFor("<- @ R 0e #")) << sim.Output();
    sim.Terminate();
    ASSERT_TRUE(status.waitForFinished(3000)) << "well before the 8000 ms wait";
    EXPECT_EQ(status.exitCode(), 1);
    const std::string err = status.readAllStandardError().toStdString();
    EXPECT_NE(err.find("ReadFile()"), std::string::npos) << err;
    // Exactly one line: the lost link is reported once and no time-out message follows it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The status tells the kind of error: 2 for wrong usage, 3 for a link that cannot be opened or set
// up, 4 for a file. The first case relies on SetUp having removed LUMARIX_LINK; with it set, a
// link would have been given.
TEST_F(CtlTest, UsageAndLinkErrors_HaveTheirOwnStatusAndSendNothing) {
    SimProcess& sim = Sim(6);
    struct Case {
        QStringList args;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {Q({"status"}), 2, "no link given"},
        {Q({"--port", "COM6", "route", "9", "1"}), 2, "the input must be 1 to 8"},
        {Q({"--port", "COM6", "route", "1"}), 2, "route takes"},
        {Q({"--port", "COM6", "edid", "1", "8K"}), 2, "unknown mode"},
        {Q({"--port", "COM6", "edid", "1", "1080P", "--deep", "40"}), 2, "--deep takes"},
        {Q({"--port", "COM6", "reset"}), 2, "give --yes"},
        {Q({"--port", "COM6", "frobnicate"}), 2, "unknown command"},
        {Q({"--port", "COM6", "--udp", "10.0.0.5", "status"}), 2, "either --port or --udp"},
        {Q({"--port", "COM29", "status"}), 3, "COM29"},
        {Q({"--port", "/dev/lumarix-none", "status"}), 3, "/dev/lumarix-none"},
        {Q({"--port", "/dev/null", "status"}), 3,
         "/dev/null cannot be set up as a serial port: Inappropriate ioctl for device."},
        {Q({"--port", "COM6", "preset", "load", "/nonexistent.json"}), 4, "no such file"},
        {Q({"--port", "COM6", "name", "Hall\x1b]0;owned\x07"}), 2, "Control characters"},
        {Q({"--port", "COM6", "name", "Hall\nforged"}), 2, "Control characters"},
    };
    for (const auto& c : cases) {
        const CtlResult r = RunCtl(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString() << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    // "<- @" matches reads as well as writes, so even a harmless query before the refusal would
    // fail here.
    EXPECT_FALSE(sim.Said("<- @")) << "nothing reached the device:\n" << sim.Output();
    // From here on the commands run without --port. SetUp removes the variable again before the
    // next test.
    setenv("LUMARIX_LINK", "COM6", 1);
    EXPECT_EQ(RunCtl(Q({"name"})).out, "Matrix-Sim\n") << "the link from the environment";
    // A name that another program wrote is no name, and reaches the terminal escaped.
    sim.Command("name A\x1b[2J\x07");
    // The command only goes to the simulator's input; the name has changed once this line is
    // printed.
    ASSERT_TRUE(sim.WaitFor("front panel: name"));
    const CtlResult name = RunCtl(Q({"name"}));
    // The escape and bell characters must come out as the visible text \x1b and \x07. Printed raw,
    // they would act on the user's terminal.
    EXPECT_EQ(name.out, "unknown (the device reported \"A\\x1b[2J\\x07\")\n");
    EXPECT_EQ(name.status, 1);
    EXPECT_NE(RunCtl(Q({"status"}))
                  .out.find("Name:    unknown (the device reported \"A\\x1b[2J\\x07\")\n"),
              std::string::npos);
}

// Device A is changed at its front panel, saved to a file, and the file is loaded into B, first as
// a dry run and then for real.
TEST_F(CtlTest, PresetSaveThenLoad_MakesASecondDeviceEqual_AndADryRunWritesNothing) {
    SimProcess& a = Sim(7, {"--name", "Hall A"});
    SimProcess& b = Sim(8, {"--name", "Hall B"});
    // The simulator's own command takes the output first, unlike lumarixctl's route, which takes
    // the input first. This one puts input 5 on output 2, as the dry run below confirms with
    // "output 2: input 2 -> input 5".
    a.Command("route 2 5");
    a.Command("edid 3 2 a8");
    ASSERT_TRUE(a.WaitFor("front panel"));
    const std::string file = config.Path("hall.json");
    ASSERT_EQ(
        RunCtl(Q({"--port", "COM7", "preset", "save"}) << QString::fromStdString(file)).status, 0);

    CtlResult dry = RunCtl(Q({"--port", "COM8", "preset", "load", "--dry-run"})
                           << QString::fromStdString(file));
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("would write output 2: input 2 -> input 5"), std::string::npos)
        << dry.out;
    EXPECT_FALSE(b.Said("<- @ T")) << b.Output();

    const CtlResult load =
        RunCtl(Q({"--port", "COM8", "preset", "load"}) << QString::fromStdString(file));
    EXPECT_EQ(load.status, 0) << load.err;
    // The name goes out padded with spaces, as the window writes it; the rest is byte for byte.
    const auto settings = [this](SimProcess& sim) {
        const std::string s = State(sim);
        // Cuts the dump before the name line, because the padding makes the names differ even when
        // the load has worked. The name is checked on its own below: "Hall A" and ten blanks, 16
        // characters.
        return s.substr(0, s.find("\nname:"));
    };
    EXPECT_EQ(settings(b), settings(a));
    EXPECT_NE(State(b).find("name: \"Hall A          \""), std::string::npos) << State(b);
    // A second load finds no difference. The blanks behind the name must not count as one, or each
    // load would write it again.
    const CtlResult again =
        RunCtl(Q({"--port", "COM8", "preset", "load"}) << QString::fromStdString(file));
    EXPECT_NE(again.out.find("nothing to write"), std::string::npos) << again.out;
}

TEST_F(CtlTest, PresetLoad_StopsAtTheFirstFailureAndSaysWhatWasNotWritten) {
    // The answers to the state read (full state, IP record, debug) and to the route write come;
    // the fifth, the EDID write's, does not.
    Sim(9, {"--name", "Other", "--fault", "drop=5"});
    // Compared with the simulator's start values, this preset differs in the route of output 1,
    // the EDID mode of input 2 and the name. They are written in that order: the route gets the
    // fourth answer, the EDID write misses the fifth, and the name is not tried but listed as not
    // written.
    const std::string file = config.Write(
        "p.json",
        R"({"format":"lumarix-preset","version":1,"name":"Hall",)"
        R"("routes":[2,2,3,4,5,6,7,8],"inputs":[)"
        R"({"mode_code":1,"options":2},{"mode_code":2,"options":2},{"mode_code":1,"options":2},)"
        R"({"mode_code":1,"options":2},{"mode_code":1,"options":2},{"mode_code":1,"options":2},)"
        R"({"mode_code":1,"options":2},{"mode_code":1,"options":2}]})");
    const CtlResult r = RunCtl(Q({"--port", "COM9", "--timeout", "300", "preset", "load"})
                               << QString::fromStdString(file));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("wrote output 1"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("failed to write input 2 EDID"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not written:\n  name"), std::string::npos) << r.err;

    // A preset with an unknown format version counts as a bad file, so the status is 4 and not
    // that of a device error.
    const std::string later = config.Write("v9.json", R"({"format":"lumarix-preset","version":9})");
    const CtlResult refused =
        RunCtl(Q({"--port", "COM9", "preset", "load"}) << QString::fromStdString(later));
    EXPECT_EQ(refused.status, 4);
    EXPECT_NE(refused.err.find("version 9"), std::string::npos) << refused.err;
}

TEST_F(CtlTest, Json_EveryCommandPrintsOneObject_ErrorsIncluded) {
    Sim(18);
    const QString file = QString::fromStdString(config.Path("json.json"));
    struct Case {
        QStringList args;
        int status;
        const char* key;  // a key of the object
        QJsonValue value;
    };
    // The order matters. The defaults undo the routes set before them, so the saved preset has
    // input 1 on output 1. Routing input 4 to output 1 then makes the only difference, "output 1:
    // input 4 -> input 1". The dry run must leave it in place for the real load to report the same
    // entry.
    const Case cases[] = {
        {Q({"route", "3", "6"}), 0, "confirmed", true},
        {Q({"route", "3", "all"}), 0, "output", QStringLiteral("all")},
        {Q({"edid", "2", "copy", "3"}), 0, "mode", QStringLiteral("Copy From TV3")},
        {Q({"ip", "--dhcp", "on"}), 0, "written", true},
        {Q({"reset", "--yes"}), 0, "command", QStringLiteral("reset")},
        {Q({"defaults", "--yes"}), 0, "done", true},
        {Q({"power", "on"}), 0, "on", true},
        {Q({"debug", "off"}), 0, "on", false},
        {Q({"name", "Hall A"}), 0, "name", QStringLiteral("Hall A")},
        {Q({"name"}), 0, "name", QStringLiteral("Hall A")},
        {Q({"preset", "save"}) << file, 0, "saved", file},
        {Q({"route", "4", "1"}), 0, "input", 4},
        {Q({"preset", "load", "--dry-run"}) << file, 0, "would_write",
         QJsonArray{QStringLiteral("output 1: input 4 -> input 1")}},
        {Q({"preset", "load"}) << file, 0, "written",
         QJsonArray{QStringLiteral("output 1: input 4 -> input 1")}},
        {Q({"route", "9", "1"}), 2, "exit", 2},
        {Q({"preset", "load", "/nonexistent.json"}), 4, "exit", 4},
        {Q({}), 2, "error", QStringLiteral("no command given")},
    };
    for (const auto& c : cases) {
        const CtlResult r = RunCtl(Q({"--port", "COM18", "--json"}) + c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
        // The parser rejects anything after the first JSON value, so this also fails if a command
        // prints a second object or plain text on stdout.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << what << ": " << r.out;
        // The comparison includes the type: true does not equal "true", and a missing key is
        // undefined, which equals none of the expected values.
        EXPECT_EQ(doc.object()[QLatin1String(c.key)], c.value) << what << ": " << r.out;
    }
    const CtlResult status = RunCtl(Q({"--port", "COM18", "--json", "status"}));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(status.out))
                  .object()[QStringLiteral("name")]
                  .toString(),
              QStringLiteral("Hall A"))
        << "without the blanks that pad the device's field";
}

TEST_F(CtlTest, OverUdp_RouteAndStatusWork) {
    // A port that is free at this moment, so that a fixed number cannot collide with something
    // else on the machine.
    const std::string port = std::to_string(FreeLoopbackPort());
    // Sim always passes --com, so a simulator on UDP is started directly. It still goes into
    // `sims` and ends with the fixture.
    auto& sim = sims.emplace_back(std::make_unique<SimProcess>(
        std::vector<std::string>{"--udp", "127.0.0.1", "--udp-port", port, "--stdin"},
        config.Root()));
    ASSERT_TRUE(sim->WaitFor("ready"));
    const QString udp = QStringLiteral("127.0.0.1:") + QString::fromStdString(port);
    CtlResult r = RunCtl(QStringList{QStringLiteral("--udp"), udp} << Q({"route", "8", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    r = RunCtl(QStringList{QStringLiteral("--udp"), udp} << Q({"--json", "status"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The array index counts outputs from 0 and the values count inputs from 1: entry 0 is output
    // 1, which now shows input 8.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                  .object()[QStringLiteral("routes")]
                  .toArray()[0]
                  .toInt(),
              8);
}

TEST_F(CtlTest, Ports_ListsTheRegisteredDeviceAndWhetherItOpens) {
    Sim(15);
    const auto path = portmap::DevicePath(15);
    ASSERT_TRUE(path);
    CtlResult r = RunCtl(Q({"ports", "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    QJsonObject com15;
    // The list may also hold other ports of the machine, so the entry is found by its name. If
    // COM15 is missing, the object stays empty and the check of the device path fails.
    for (const auto& entry : QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array()) {
        if (entry[QStringLiteral("com")].toString() == QStringLiteral("COM15")) {
            com15 = entry.toObject();
        }
    }
    EXPECT_EQ(com15[QStringLiteral("device")].toString().toStdString(), *path) << r.out;
    EXPECT_TRUE(com15[QStringLiteral("opens")].toBool()) << r.out;
    for (const auto& entry : QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array()) {
        // QJsonObject returns its keys sorted, so the expected list is in alphabetical order.
        EXPECT_EQ(
            entry.toObject().keys(),
            (QStringList{QStringLiteral("com"), QStringLiteral("device"), QStringLiteral("error"),
                         QStringLiteral("opens"), QStringLiteral("product"),
                         QStringLiteral("serial"), QStringLiteral("vendor")}))
            << "the same keys for every entry: " << r.out;
        for (const char* key : {"error", "vendor", "product", "serial"}) {
            const QJsonValue value = entry[QString::fromLatin1(key)];
            // An unknown value is null and not an empty string. A value of another type fails too,
            // because toString returns an empty string for it.
            EXPECT_TRUE(value.isNull() || !value.toString().isEmpty())
                << key << " is null or says something: " << r.out;
        }
    }

    // While a monitor holds it, the port is listed as busy.
    QProcess monitor;
    monitor.start(QStringLiteral(LUMARIXCTL_PATH), Q({"--port", "COM15", "monitor"}));
    monitor.setReadChannel(QProcess::StandardError);
    // The monitor reports on stderr that it runs, and by then it holds the port. Listing the ports
    // any earlier could find COM15 still free.
    ASSERT_TRUE(monitor.waitForReadyRead(10000));
    r = RunCtl(Q({"ports"}));
    ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);
    monitor.waitForFinished(10000);
    EXPECT_NE(r.out.find("COM15  " + *path + "  (cannot open"), std::string::npos) << r.out;
}

TEST_F(CtlTest, Monitor_PrintsEveryFrameWithItsMeaningAndAnswersChallenges) {
    SimProcess& sim = Sim(10);
    QProcess monitor;
    monitor.start(QStringLiteral(LUMARIXCTL_PATH), Q({"--port", "COM10", "monitor", "--sent"}));
    ASSERT_TRUE(monitor.waitForStarted());
    // waitForReadyRead watches only the current read channel. The start message comes on stderr
    // and the frames on stdout, so the channel is switched between the two waits.
    monitor.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(monitor.waitForReadyRead(10000)) << "the monitor says it runs";
    monitor.setReadChannel(QProcess::StandardOutput);
    sim.Command("challenge");
    // The monitor has to answer the challenge by itself. This is seen at the simulator here and,
    // because of --sent, as a "->" line in the output below.
    ASSERT_TRUE(sim.WaitFor("<- @ T 6001")) << sim.Output();
    sim.Command("raw @ 12 02 #");
    std::string out;
    // Output arrives in pieces of any size, so it is collected until the expected text is
    // complete, for at most 50 waits of 200 ms, which is 10 seconds.
    for (int i = 0; i < 50 && out.find("output 6 shows input 3") == std::string::npos; ++i) {
        monitor.waitForReadyRead(200);
        out += monitor.readAllStandardOutput().toStdString();
    }
    ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);
    ASSERT_TRUE(monitor.waitForFinished(10000));
    // Picks up what was printed between the last read and the end of the process.
    out += monitor.readAllStandardOutput().toStdString();
    // Ctrl-C is the usual way to end a monitor and gives status 0, while a command interrupted
    // during its wait for an answer ends with 1.
    EXPECT_EQ(monitor.exitCode(), 0);
    EXPECT_NE(out.find("<- @ 60 01"), std::string::npos) << out;
    EXPECT_NE(out.find("| challenge"), std::string::npos) << out;
    EXPECT_NE(out.find("-> @ T 6001"), std::string::npos) << out;
    // 12 is the code for output 6, and 02 is input 3 because the frame counts inputs from zero.
    EXPECT_NE(out.find("| 12 routing of output 6: 02 | output 6 shows input 3"), std::string::npos)
        << out;
}

TEST_F(CtlTest, MonitorJson_PrintsAnObjectPerFrame) {
    SimProcess& sim = Sim(19);
    QProcess monitor;
    monitor.start(QStringLiteral(LUMARIXCTL_PATH), Q({"--port", "COM19", "--json", "monitor"}));
    monitor.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(monitor.waitForReadyRead(10000)) << "the monitor says it runs";
    monitor.setReadChannel(QProcess::StandardOutput);
    sim.Command("raw @ 12 02 #");
    ASSERT_TRUE(monitor.waitForReadyRead(10000));
    // The first piece may be only part of a line, and half an object cannot be parsed. The loop
    // waits for the line feed and gives up after one second without new output.
    while (!monitor.canReadLine() && monitor.waitForReadyRead(1000)) {
    }
    const QJsonObject line = QJsonDocument::fromJson(monitor.readLine()).object();
    ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);
    monitor.waitForFinished(10000);
    EXPECT_EQ(line[QStringLiteral("direction")].toString(), QStringLiteral("received"));
    EXPECT_EQ(line[QStringLiteral("frame")].toString(), QStringLiteral("@ 12 02 #"));
    EXPECT_TRUE(line[QStringLiteral("meaning")].toString().endsWith(
        QStringLiteral("output 6 shows input 3")));
    // The time differs from run to run, so only its type is checked: a number and not a string.
    EXPECT_TRUE(line[QStringLiteral("ms")].isDouble());
}

}  // namespace
