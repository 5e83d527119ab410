// lumarixctl flash over a rack of switcher-sim units in loader mode, some of them faulty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <csignal>
#include <cstdlib>
#include <map>

#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "tests/ctl/CtlProcess.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;

// Each test makes a firmware file with the helper tool, starts simulated units, runs `flash` as a
// child process and then compares what the program said, what its report holds and what the
// simulators printed or stored. One temporary directory per test holds the firmware, the files the
// units received, the report and the program's configuration. A second flash in a test writes its
// report over the first, so a report must be read before the next run. The simulators stay in a
// map by COM number until the test ends, which lets a retry meet the same units again after their
// fault is switched off.
int Slgtool(const QStringList& args) {
    // execute() waits for the tool and returns its exit code, or -2 when it cannot be started and
    // -1 when it crashes, so a check against 0 covers those cases too.
    return QProcess::execute(QStringLiteral(SLGTOOL_PATH), args);
}

class RackFlashTest : public ::testing::Test {
protected:
    // Child processes inherit the variable by default. The 1 replaces a value already set, so each
    // test gets its own directory even when the environment or an earlier test left another.
    void SetUp() override { setenv("XDG_CONFIG_HOME", dir.Root().c_str(), 1); }

    // A failed `make` is recorded but does not stop the test: the path comes back either way, and
    // later checks then fail as well.
    std::string Firmware(const char* name, int lines) {
        const std::string path = dir.Path(name);
        EXPECT_EQ(Slgtool({QStringLiteral("make"), QStringLiteral("--lines"),
                           QString::number(lines), QString::fromStdString(path)}),
                  0);
        return path;
    }
    // A unit on COM `com`: its loader paced as a 115200 baud line sends its requests.
    SimProcess& Unit(unsigned com, std::vector<std::string> extra, const char* mode = "--loader") {
        // The common options go in front of the test's own. Unit(1, {"--model", "3"}) ends up as
        // --loader --com 1 --stdin --pace-baud 115200 --received <dir>/received1.hex --model 3.
        extra.insert(extra.begin(), {"--com", std::to_string(com), "--stdin", "--pace-baud",
                                     "115200", "--received", Received(com)});
        // Inserted last, so the mode becomes the first argument; nullptr starts the unit without a
        // mode option.
        if (mode != nullptr) {
            extra.insert(extra.begin(), mode);
        }
        auto sim = std::make_unique<SimProcess>(extra, dir.Root());
        // The unit has to be up before a flash looks for its port. EXPECT is used because ASSERT
        // returns without a value and does not compile in a function that returns a reference.
        EXPECT_TRUE(sim->WaitFor("ready")) << sim->Output();
        // The reference stays good until the fixture goes, as the map owns the object. emplace()
        // keeps an existing entry, so a COM number used twice in a test would give back the older
        // simulator and drop the new one.
        return *units.emplace(com, std::move(sim)).first->second;
    }
    std::string Received(unsigned com) const {
        return dir.Path("received" + std::to_string(com) + ".hex");
    }
    // The arguments end up as `flash`, the test's options, --report <dir>/report and the file. The
    // report path is the same for each call in a test.
    CtlResult Flash(QStringList args, const std::string& file) {
        args.prepend(QStringLiteral("flash"));
        args << QStringLiteral("--report") << QString::fromStdString(dir.Path("report"))
             << QString::fromStdString(file);
        return RunCtl(args, 60000);
    }
    // The units of report.json by port.
    std::map<std::string, QJsonObject> Report() const {
        // Read afresh from disk on each call. If the file cannot be opened the map comes back
        // empty, and a later at() throws, which gtest reports as a failure of the test.
        QFile file(QString::fromStdString(dir.Path("report/report.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        std::map<std::string, QJsonObject> byPort;
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        for (const auto& unit : root[QStringLiteral("units")].toArray()) {
            const QJsonObject o = unit.toObject();
            // Two entries for one port would fall together here, and the size checks in the tests
            // would then come out short.
            byPort[o[QStringLiteral("port")].toString().toStdString()] = o;
        }
        return byPort;
    }
    // A missing field gives an empty string rather than an error, here and in Failure(), so a
    // comparison with the expected text still fails as it should.
    static std::string Result(const QJsonObject& unit) {
        return unit[QStringLiteral("result")].toString().toStdString();
    }
    static std::string Failure(const QJsonObject& unit) {
        return unit[QStringLiteral("failure")].toString().toStdString();
    }
    // "transfer ended (complete): 240 of 240 lines in 0.3 s; 4 lines asked for again": the
    // received and repeated lines as the unit counted them.
    static std::pair<int, int> SimCounts(SimProcess& sim) {
        // The simulator is a process of its own, and its last lines may arrive after lumarixctl
        // has ended, hence the wait before its output is searched.
        EXPECT_TRUE(sim.WaitFor("transfer ended (complete)")) << sim.Output();
        // match() takes the first hit, so for a unit that went through several transfers these are
        // the figures of the first. The sample line above gives {240, 4}; without a hit both
        // numbers are 0.
        const auto match =
            QRegularExpression(QStringLiteral("ended \\(complete\\): (\\d+) of \\d+ lines in "
                                              "[0-9.]+ s; (\\d+) lines asked for again"))
                .match(QString::fromStdString(sim.Output()));
        EXPECT_TRUE(match.hasMatch()) << sim.Output();
        return {match.captured(1).toInt(), match.captured(2).toInt()};
    }

    // Declared before `units`, so it is destroyed after them: the simulators go first, while the
    // directory with their files still exists.
    TempDir dir;
    std::map<unsigned, std::unique_ptr<SimProcess>> units;
};

TEST_F(RackFlashTest, EightUnitsWithFaults_GoodOnesGetTheFile_FaultyOnesEndWithTheirOwnText) {
    // 2900 lines: more than the 2870 that a QAV10 takes.
    const std::string fw = Firmware("fw.hex", 2900);
    Unit(1, {"--model", "3"});
    Unit(2, {"--model", "3", "--resend", "97"});
    Unit(3, {"--model", "3", "--fault", "silent"});
    Unit(4, {"--model", "1"});                         // the wrong model
    // The 3 s are below the 5 s after which COM3 is given up further down, so the late unit must
    // still be found and updated.
    Unit(5, {"--model", "2"}, "--loader-after=3000");  // comes up after 3 s
    Unit(6, {"--model", "4", "--by-number"});
    Unit(7, {"--model", "3"});
    Unit(8, {"--model", "2", "--filler-requests"});

    const CtlResult r = Flash(
        {QStringLiteral("--json"), QStringLiteral("--ports"), QStringLiteral("COM1-COM8")}, fw);
    EXPECT_EQ(r.status, 1) << r.err << r.out;
    // Every event names its unit; the last one sums up.
    const QList<QByteArray> lines = QByteArray::fromStdString(r.out).trimmed().split('\n');
    // With the summary as one of them, at least 17 lines leave 16 or more events for eight units,
    // two each on average.
    ASSERT_GT(lines.size(), 16);
    // The bound i + 1 leaves out the last line, the summary, which is checked on its own below.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(QJsonDocument::fromJson(lines[i]).object().contains(QStringLiteral("port")))
            << lines[i].toStdString();
    }
    const QJsonObject summary = QJsonDocument::fromJson(lines.back()).object();
    EXPECT_EQ(summary[QStringLiteral("event")].toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary[QStringLiteral("ok")].toInt(), 6);
    // Arrays compare in order, so COM3 must come before COM4. The list holds the failed and the
    // skipped unit alike, which with the 6 above accounts for all eight.
    EXPECT_EQ(summary[QStringLiteral("not_updated")].toArray(),
              (QJsonArray{QStringLiteral("COM3"), QStringLiteral("COM4")}));

    const auto report = Report();
    ASSERT_EQ(report.size(), 8U);
    for (unsigned com : {1, 2, 5, 6, 7, 8}) {
        const std::string port = "COM" + std::to_string(com);
        const QJsonObject& unit = report.at(port);
        EXPECT_EQ(Result(unit), "ok") << port << ": " << Failure(unit);
        // The report's figures come from the sending side and these from the receiving side, so a
        // line lost or counted twice on either one shows as a difference.
        const auto [received, repeated] = SimCounts(*units[com]);
        EXPECT_EQ(unit[QStringLiteral("lines")].toInt(), received) << port;
        EXPECT_EQ(unit[QStringLiteral("resends")].toInt(), repeated) << port;
        // Equal counts do not prove equal content, so the file the unit stored is compared with
        // the firmware as well.
        EXPECT_EQ(Slgtool({QStringLiteral("compare"), QString::fromStdString(fw),
                           QString::fromStdString(Received(com))}),
                  0)
            << port;
    }
    // COM2 runs with --resend 97. Integer division gives 29: 29 * 97 = 2813 is still within the
    // 2900 lines, 30 * 97 = 2910 is not.
    EXPECT_EQ(report.at("COM2")[QStringLiteral("resends")].toInt(), 2900 / 97);
    EXPECT_EQ(report.at("COM5")[QStringLiteral("model")].toString(), QStringLiteral("QAV20"));
    EXPECT_EQ(Result(report.at("COM3")), "failed");
    // No --model-wait is given in this run, so the 5 s are the program's default; the next test
    // shortens it to 1.
    EXPECT_THAT(Failure(report.at("COM3")), HasSubstr("No model reported within 5 s"));
    EXPECT_EQ(Result(report.at("COM4")), "skipped");
    EXPECT_THAT(Failure(report.at("COM4")), HasSubstr("FW is not match! QAV10 takes at most 2870"));
    EXPECT_FALSE(units[4]->Said("@ W 94")) << "the wrong model was sent nothing";
    EXPECT_THAT(r.err + r.out, Not(HasSubstr("Application Error")));

    QFile csv(QString::fromStdString(dir.Path("report/report.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Nine line ends are one more than the eight units, which leaves room for a heading line.
    EXPECT_EQ(csv.readAll().count("\r\n"), 9);

    // Once the silent unit answers, a retry takes it alone (with a small file: the figure is
    // not the point here).
    ASSERT_TRUE(units[3]->Fault("off"));
    const std::string small = Firmware("small.hex", 40);
    // The report read for --retry-failed is also the one this run replaces, since Flash() names
    // the same directory. The directory is given here, and report.json itself in the next test, so
    // both forms are covered.
    const CtlResult retry = Flash(
        {QStringLiteral("--retry-failed"), QString::fromStdString(dir.Path("report"))}, small);
    EXPECT_EQ(retry.status, 0) << retry.err << retry.out;
    const auto again = Report();
    // COM4 was skipped, not failed, so the retry leaves it out. The size also shows that the new
    // report replaces the old one instead of adding to it.
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(Result(again.at("COM3")), "ok");
    EXPECT_EQ(Slgtool({QStringLiteral("compare"), QString::fromStdString(small),
                       QString::fromStdString(Received(3))}),
              0);
}

TEST_F(RackFlashTest, CanaryAndFailureCap_StopTheRollout_AndTheRetryTakesWhatWasLeft) {
    const std::string fw = Firmware("fw.hex", 60);
    Unit(1, {"--model", "3", "--fault", "silent"});
    Unit(2, {"--model", "3"});
    Unit(3, {"--model", "3"});
    // COM1 is silent and goes first as the canary, so its failure must hold back the other two.
    // The shorter model wait keeps the test from waiting the default time for it.
    const CtlResult canary =
        Flash({QStringLiteral("--ports"), QStringLiteral("COM1-3"), QStringLiteral("--canary"),
               QStringLiteral("1"), QStringLiteral("--model-wait"), QStringLiteral("1")},
              fw);
    EXPECT_EQ(canary.status, 1);
    EXPECT_THAT(canary.out, HasSubstr("COM2: not started (the canary unit COM1 "
                                      "did not succeed)"));
    // Not const, because it is read again after each of the three runs; each value is a snapshot
    // of the file at that moment.
    auto report = Report();
    EXPECT_EQ(Result(report.at("COM1")), "failed");
    EXPECT_EQ(Result(report.at("COM2")), "not started");
    EXPECT_EQ(Result(report.at("COM3")), "not started");
    EXPECT_FALSE(units[2]->Said("W 95")) << "no word to a unit after the canary";
    EXPECT_FALSE(units[3]->Said("W 95"));

    // One at a time and at most one failure: the silent unit in the middle stops the rest.
    Unit(4, {"--model", "3"});
    // The order of the ports matters: with --parallel 1 COM2 is finished before COM1 fails and
    // uses up the one allowed failure. With COM1 in front, COM2 would not have been started and
    // the "ok" below could not hold.
    const CtlResult capped =
        Flash({QStringLiteral("--port"), QStringLiteral("COM2"), QStringLiteral("--port"),
               QStringLiteral("COM1"), QStringLiteral("--port"), QStringLiteral("COM3"),
               QStringLiteral("--port"), QStringLiteral("COM4"), QStringLiteral("--parallel"),
               QStringLiteral("1"), QStringLiteral("--max-failures"), QStringLiteral("1"),
               QStringLiteral("--model-wait"), QStringLiteral("1")},
              fw);
    EXPECT_EQ(capped.status, 1);
    report = Report();
    EXPECT_EQ(Result(report.at("COM2")), "ok");
    EXPECT_EQ(Result(report.at("COM1")), "failed");
    EXPECT_EQ(Result(report.at("COM3")), "not started");
    EXPECT_THAT(Failure(report.at("COM4")), HasSubstr("1 unit failed (--max-failures 1)"));
    // COM3 was listed in both runs and started in neither, so its output must still be without
    // this text.
    EXPECT_FALSE(units[3]->Said("W 95"));
    EXPECT_FALSE(units[4]->Said("W 95"));

    // The retry takes the failed unit and those not started, not the one that is done.
    ASSERT_TRUE(units[1]->Fault("off"));
    const CtlResult retry = Flash(
        {QStringLiteral("--retry-failed"), QString::fromStdString(dir.Path("report/report.json"))},
        fw);
    EXPECT_EQ(retry.status, 0) << retry.out << retry.err;
    report = Report();
    // COM1 failed and COM3 and COM4 were not started, which makes three; COM2 was done and must be
    // absent.
    EXPECT_EQ(report.size(), 3U);
    EXPECT_EQ(report.count("COM2"), 0U);
    EXPECT_TRUE(units[4]->WaitFor("transfer ended (complete): 60 of 60 lines"));
}

TEST_F(RackFlashTest, KeepSettings_SavesBeforeAndWritesBackAfterTheNewFirmwareCameUp) {
    const std::string fw = Firmware("fw.hex", 80);
    const std::uint16_t udp = FreeLoopbackPort();
    // Units in normal use that enter their loader a moment later, and come back from the
    // update with factory settings; the second answers as a control device over UDP as well.
    const std::vector<std::string> common = {"--model", "2", "--restart-after-update"};
    // A copy, so that the UDP options reach the second unit only and the first has just its COM
    // port.
    std::vector<std::string> second = common;
    second.insert(second.end(), {"--udp", "127.0.0.1", "--udp-port", std::to_string(udp)});
    SimProcess& first = Unit(1, common, "--loader-after=1500");
    SimProcess& other = Unit(2, second, "--loader-after=1500");
    for (SimProcess* sim : {&first, &other}) {
        // The simulator takes the output first: "route 6 3" shows up as out6<-in3 at the end of
        // the test. lumarixctl's own route command takes the input first.
        sim->Command("route 6 3");
        sim->Command("edid 2 5 03");
        sim->Command("name Rack-7");
        // Only the last of the three commands is waited for; they go to the simulator in this
        // order, so its line stands for the two before it.
        ASSERT_TRUE(sim->WaitFor("front panel: name \"Rack-7\"")) << sim->Output();
    }
    // COM2 alone gets a control link, so one run covers a unit with such a link and one without.
    const CtlResult r =
        Flash({QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--port"),
               QStringLiteral("COM2"), QStringLiteral("--keep-settings"),
               QStringLiteral("--control-link"), QStringLiteral("COM2=udp:127.0.0.1:%1").arg(udp)},
              fw);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto report = Report();
    for (const char* port : {"COM1", "COM2"}) {
        const QJsonObject& unit = report.at(port);
        EXPECT_EQ(Result(unit), "ok") << Failure(unit);
        EXPECT_TRUE(QFile::exists(unit[QStringLiteral("settings_saved")].toString())) << port;
        // Three entries for the three settings changed above: the route, the EDID and the name.
        EXPECT_EQ(unit[QStringLiteral("settings_restored")].toArray().size(), 3) << port;
    }
    for (SimProcess* sim : {&first, &other}) {
        // The state is asked for only after the restart. Asked earlier, the simulator could still
        // show the values set at the start, and the test would pass without anything having been
        // written back.
        ASSERT_TRUE(sim->WaitFor("restarted into the new firmware with the factory settings"));
        sim->Command("state");
        ASSERT_TRUE(sim->WaitFor("name: \"Rack-7")) << sim->Output();
        EXPECT_THAT(sim->Output(), HasSubstr("out6<-in3"));
        EXPECT_THAT(sim->Output(), HasSubstr("in2=5/03"));
    }
}

// No simulator is started here: each case has to end from the arguments or the files alone.
// Mistakes in the arguments and a file that is no report end with 2, a firmware file of the wrong
// kind with 4.
TEST_F(RackFlashTest, MistakesOfTheCommandLine_EndBeforeAnyUnitIsAsked) {
    const std::string fw = Firmware("fw.hex", 40);
    const std::string notFirmware = dir.Write("notes.txt", "hello\n");
    // Valid JSON with a format of another kind, so the refusal must come from the content and not
    // from a parse error.
    dir.Write("old.json", "{\"format\": \"lumarix-preset\", \"version\": 1}");
    struct Case {
        QStringList args;
        std::string file;
        int status;
        const char* text;
    };
    const QString q = QString::fromStdString(dir.Path("old.json"));
    // The two --retry-failed cases share this unsuitable file. With --port added, the message is
    // about the option, so that clash is reported ahead of what is wrong with the file.
    const Case cases[] = {
        {{QStringLiteral("--ports"), QStringLiteral("COM0-COM3")}, fw, 2, "is no COM number"},
        {{QStringLiteral("--ports"), QStringLiteral("COM1-2"), QStringLiteral("--port"),
          QStringLiteral("COM2")},
         fw,
         2,
         "COM2 is given twice"},
        {{QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--control-link"),
          QStringLiteral("COM1=COM2")},
         fw,
         2,
         "--control-link goes with --keep-settings"},
        {{QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--keep-settings"),
          QStringLiteral("--control-link"), QStringLiteral("COM5=COM2")},
         fw,
         2,
         "COM5 is none of the units"},
        {{QStringLiteral("--ports"), QStringLiteral("COM1"), QStringLiteral("--parallel"),
          QStringLiteral("0")},
         fw,
         2,
         "--parallel takes a number from 1"},
        {{QStringLiteral("--retry-failed"), q, QStringLiteral("--port"), QStringLiteral("COM1")},
         fw,
         2,
         "give no --port"},
        {{QStringLiteral("--retry-failed"), q}, fw, 2, "not a firmware report"},
        {{QStringLiteral("--ports"), QStringLiteral("COM1-COM2")},
         notFirmware,
         4,
         "File is not FW Stype!"},
    };
    for (const Case& c : cases) {
        const CtlResult r = Flash(c.args, c.file);
        EXPECT_EQ(r.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString() << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.text)) << c.args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(RackFlashTest, CtrlC_FreesEveryPort_AndTheReportSaysSo) {
    const std::string fw = Firmware("fw.hex", 3000);
    for (unsigned com = 1; com <= 3; ++com) {
        Unit(com, {"--model", "3", "--pace-received"});
    }
    // Started directly rather than through Flash(), which returns only when the run is over; the
    // signal needs the process id while lines are still being sent.
    QProcess flash;
    flash.start(QStringLiteral(LUMARIXCTL_PATH),
                {QStringLiteral("flash"), QStringLiteral("--ports"), QStringLiteral("COM1-COM3"),
                 QStringLiteral("--report"), QString::fromStdString(dir.Path("report")),
                 QString::fromStdString(fw)});
    ASSERT_TRUE(flash.waitForStarted());
    std::string out;
    // Waits up to about 10 s in steps of at most 100 ms. The output is collected in one string, so
    // the text is found even when it arrives split over two reads.
    for (int i = 0; i < 100 && out.find("COM3 QBW30 sending") == std::string::npos; ++i) {
        flash.waitForReadyRead(100);
        out += flash.readAllStandardOutput().toStdString();
    }
    // Stops the test unless sending has begun, since a signal before that would not check an
    // interrupted transfer.
    ASSERT_NE(out.find("COM3 QBW30 sending"), std::string::npos) << out;
    ::kill(static_cast<pid_t>(flash.processId()), SIGINT);
    ASSERT_TRUE(flash.waitForFinished(10000));
    out += flash.readAllStandardOutput().toStdString();
    // NormalExit means the program caught SIGINT and ended by itself; a process killed by the
    // signal would give CrashExit.
    EXPECT_EQ(flash.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(flash.exitCode(), 1);
    EXPECT_THAT(out, HasSubstr("every port is released"));
    for (unsigned com = 1; com <= 3; ++com) {
        const auto path = portmap::DevicePath(com);
        ASSERT_TRUE(path);
        // Asks the device itself, so the program's word that the ports are released is not the
        // only evidence.
        EXPECT_EQ(posixport::Probe(*path), 0) << "COM" << com << " is free again";
        EXPECT_EQ(Failure(Report().at("COM" + std::to_string(com))), "interrupted");
    }
}

}  // namespace
