// A full-size firmware transfer from Bootfeed's window through the serial driver to switcher-sim
// in loader mode, with resends and by-number requests mixed in.
#include <gtest/gtest.h>

#include <fstream>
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
    EXPECT_NE(log.find("\r\nUpdate FW Compate!\r\n"), std::string::npos);
    EXPECT_EQ(session.Window().findChild<QLineEdit*>(QStringLiteral("1005"))->text(),
              QStringLiteral("100% Line:16382"));
    EXPECT_TRUE(session.boxes.empty()) << session.boxes.front();
}

}  // namespace
