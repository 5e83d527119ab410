// A full-size firmware transfer from Bootfeed's window through the serial driver to switcher-sim
// in loader mode, with resends and by-number requests mixed in.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "common/firmware/HexRecord.h"
#include "loader/main/CLoaderApp.h"
#include "tests/e2e/BootfeedSession.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line + '\n');
    }
    return lines;
}

TEST(BootfeedTransfer, LargestSlgFile_DeviceReceivesEveryLineWithFillersRetyped) {
    CLoaderApp::SetUpApplication();
    BootfeedSession session;
    const std::string slg = session.MakeSlg(16381);
    ASSERT_FALSE(slg.empty());
    std::vector<std::string> expected = Lines(slg);
    ASSERT_EQ(expected.size(), 16382U);
    // The device asks for the fillers by number and cannot take them raw.
    for (const std::size_t filler : {100U, 200U, 500U}) {
        expected[filler] = RetypeFillerRecord(expected[filler]);
    }

    const std::string received = session.Path("received.slg");
    ASSERT_TRUE(session.StartSim({"--model", "3", "--fillers", "0", "--filler-requests", "--resend",
                                  "997", "--received", received, "-q"}))
        << session.SimOutput();
    ASSERT_TRUE(session.Connect("QBW30")) << session.SimOutput();
    session.Update(slg);
    ASSERT_TRUE(session.WaitFor([&] {
        return session.Log().find("Update FW Compate!") != std::string::npos;
    })) << session.Log();
    ASSERT_TRUE(session.WaitFor([&] { return session.SimSaid("received lines written"); }))
        << session.SimOutput();

    EXPECT_TRUE(session.SimSaid("0 resent lines differed")) << session.SimOutput();
    EXPECT_EQ(Lines(received), expected);
    const std::string log = session.Log();
    EXPECT_EQ(log.rfind("Start update FW...\r\n", 0), 0U) << log.substr(0, 200);
    EXPECT_NE(log.find("R\r\n"), std::string::npos);
    // The log ends in the protocol's own words; the totals stand beside the percentage.
    EXPECT_TRUE(std::regex_search(log, std::regex("\r\nTime:[0-9]+ s\r\nUpdate FW Compate!\r\n$")))
        << log.substr(log.size() - std::min<std::size_t>(log.size(), 200));
    EXPECT_EQ(log.find("lines sent"), std::string::npos);
    const std::string figures = session.Window()
                                    .findChild<QLabel*>(QStringLiteral("transferFigures"))
                                    ->text()
                                    .toStdString();
    EXPECT_TRUE(std::regex_match(figures, std::regex("1[0-9]{4} lines sent, .* on average")))
        << figures;
    EXPECT_EQ(session.Window().findChild<QLineEdit*>(QStringLiteral("1005"))->text(),
              QStringLiteral("100% Line:16382"));
    EXPECT_TRUE(session.boxes.empty()) << session.boxes.front();
}

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words between the parentheses of the run script's loader line, "sim_args=(... --loader
// ...)"; empty when there is none.
std::vector<std::string> DemoSimArguments(const std::string& script) {
    std::smatch match;
    if (!std::regex_search(script, match, std::regex(R"(sim_args=\(([^)]*--loader[^)]*)\))"))) {
        return {};
    }
    std::istringstream words(match[1].str());
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

// Every command line of the README's indented examples that starts with "slgtool" or with the
// build's "build/tools/slgtool", without its trailing comment.
std::vector<std::string> ReadmeSlgtoolLines(const std::string& readme) {
    std::vector<std::string> commands;
    std::istringstream in(readme);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    slgtool ", 0) == 0 || line.rfind("    build/tools/slgtool ", 0) == 0) {
            commands.push_back(line.substr(4, line.find('#') - 4));
        }
    }
    return commands;
}

// Runs `command` with bash in `dir`, slgtool on the path; its output, and whether it succeeded.
std::pair<bool, std::string> RunInShell(const std::string& command, const std::string& dir) {
    QProcess shell;
    shell.setWorkingDirectory(QString::fromStdString(dir));
    shell.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SLGTOOL"), QStringLiteral(SLGTOOL_PATH));
    env.insert(QStringLiteral("PATH"),
               QStringLiteral(SLGTOOL_DIR ":") + env.value(QStringLiteral("PATH")));
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromStdString(command)});
    const bool finished = shell.waitForFinished(60000);
    const std::string output = shell.readAll().toStdString();
    return {finished && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
            output};
}

// The demonstration as the README tells it: the firmware that "scripts/run.sh bootfeed" makes,
// sent to the switcher as that script starts it, and then every slgtool line of the README, the
// comparison of what was sent with what was received among them.
TEST(BootfeedTransfer, ReadmeDemo_TheDemoModelTakesTheDemoFirmware_AndTheReadmesExamplesRun) {
    CLoaderApp::SetUpApplication();
    BootfeedSession session;
    const std::string root = session.Path("checkout");
    std::filesystem::create_directories(root);
    const auto made = RunInShell(LUMARIX_SOURCE_DIR "/scripts/demo-firmware.sh build/demo", root);
    ASSERT_TRUE(made.first) << made.second;

    std::vector<std::string> simArgs = DemoSimArguments(Text(LUMARIX_SOURCE_DIR "/scripts/run.sh"));
    ASSERT_FALSE(simArgs.empty()) << "no loader line in scripts/run.sh";
    std::vector<std::string> options;
    for (std::size_t i = 0; i < simArgs.size(); ++i) {
        if (simArgs[i] == "--com") {
            ++i;  // the session registers a COM number of its own
        } else if (simArgs[i] == "--loader") {
            // the session's sim always is one
        } else if (simArgs[i].rfind("build/", 0) == 0) {
            options.push_back(root + "/" + simArgs[i]);
        } else {
            options.push_back(simArgs[i]);
        }
    }
    options.push_back("-q");
    ASSERT_TRUE(session.StartSim(options)) << session.SimOutput();
    ASSERT_TRUE(session.Connect("QAV10")) << session.SimOutput();
    for (const char* file : {"demo.hex", "demo.slg"}) {
        session.Update(root + "/build/demo/" + file);
        ASSERT_TRUE(session.WaitFor([&] {
            return session.Log().find("Update FW Compate!") != std::string::npos;
        })) << file
            << ": " << session.Log();
        ASSERT_TRUE(session.SimWaitFor("received lines written")) << session.SimOutput();
    }
    EXPECT_TRUE(session.boxes.empty()) << session.boxes.front();
    // The device asked for the fillers by number, so they arrived re-typed.
    EXPECT_TRUE(Text(root + "/build/demo/demo.slg") != Text(root + "/build/demo/received.slg"))
        << "no filler line arrived re-typed";

    std::filesystem::create_directories(root + "/build/tools");
    std::filesystem::create_symlink(SLGTOOL_PATH, root + "/build/tools/slgtool");
    const std::vector<std::string> examples =
        ReadmeSlgtoolLines(Text(LUMARIX_SOURCE_DIR "/README.md"));
    ASSERT_GE(examples.size(), 4U);
    bool compared = false;
    for (const std::string& example : examples) {
        const auto [ok, output] = RunInShell(example, root);
        EXPECT_TRUE(ok) << example << "\n" << output;
        compared = compared || example.find("compare build/demo/demo.slg") != std::string::npos;
    }
    EXPECT_TRUE(compared) << "the README no longer compares the demonstration's files";
}

// The device challenges every few hundred milliseconds while it asks for lines at a real line's
// pace, so that challenges and line requests often arrive together: both answers go out, and
// the transfer completes with every line as stored.
TEST(BootfeedTransfer, ChallengesDuringAPacedTransfer_EveryLineAndEveryAnswerArrive) {
    CLoaderApp::SetUpApplication();
    BootfeedSession session;
    const std::string slg = session.MakeSlg(3000);
    ASSERT_FALSE(slg.empty());
    const std::string received = session.Path("received.slg");
    ASSERT_TRUE(session.StartSim({"--model", "2", "--fillers", "1", "--pace-baud", "115200",
                                  "--challenge-every", "230", "--received", received, "-q"}))
        << session.SimOutput();
    ASSERT_TRUE(session.Connect("QAV20")) << session.SimOutput();
    session.Update(slg);
    ASSERT_TRUE(session.WaitFor([&] {
        const std::string log = session.Log();
        return log.find("Update FW Compate!") != std::string::npos ||
               log.find("Update FW Fail!") != std::string::npos;
    })) << session.Log();
    ASSERT_TRUE(session.WaitFor([&] { return session.SimSaid("received lines written"); }))
        << session.SimOutput();
    EXPECT_NE(session.Log().find("Update FW Compate!"), std::string::npos) << session.Log();
    EXPECT_EQ(Lines(received), Lines(slg));

    session.StopSim();
    const std::string said = session.SimOutput();
    EXPECT_NE(said.find(" ok, 0 wrong"), std::string::npos) << said;
    EXPECT_EQ(said.find("handshake answers: 0 ok"), std::string::npos) << said;
    EXPECT_TRUE(session.boxes.empty()) << session.boxes.front();
}

// The device goes away while connected: one box says so, and the model polls that follow write
// nothing to the dead port, where each write would bring a box of its own.
TEST(BootfeedLink, DeviceVanishes_OneBoxAndNoneFromTheModelPollsAfterIt) {
    CLoaderApp::SetUpApplication();
    BootfeedSession session;
    ASSERT_TRUE(session.StartSim({"--model", "1", "-q"})) << session.SimOutput();
    ASSERT_TRUE(session.Connect("QAV10")) << session.SimOutput();
    session.StopSim();
    ASSERT_TRUE(session.WaitFor([&] { return !session.boxes.empty(); }, 10000));
    session.WaitFor([] { return false; }, 2500);  // two model polls at least
    ASSERT_EQ(session.boxes.size(), 1U) << session.boxes.back();
    EXPECT_NE(session.boxes[0].find("ReadFile() Failed"), std::string::npos) << session.boxes[0];
}

}  // namespace
