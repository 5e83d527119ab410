/*
 * Writes a traffic log to a real file in a temporary directory and reads it back, then runs the
 * menu command that switches the log on and off. Sent takes a complete text, while ReceivedChar
 * takes one character at a time and leaves it to the log to find the frames.
 */
#include "common/protocol/TrafficLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/TempDir.h"

namespace {

std::string Read(const std::string& path) {
    // Binary mode keeps line ends as they were written. A file that cannot be opened gives an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TrafficLog, SentTextsAndReceivedFrames_OneLineEach_InTheMonitorForm) {
    TempDir dir;
    const std::string path = dir.Path("traffic.log");
    CTrafficLog log;
    log.Sent("@ R 0e #");  // before Open: nowhere
    std::string error;
    ASSERT_TRUE(log.Open(path, error)) << error;
    log.Sent("@ T 12 02  #");
    // Byte by byte, with noise between frames and a frame split across deliveries.
    for (const char c : std::string("xx@ 12 02 #\r\n@ 2")) {
        log.ReceivedChar(static_cast<unsigned char>(c));
    }
    for (const char c : std::string("0 41 #")) {
        log.ReceivedChar(static_cast<unsigned char>(c));
    }
    // Closed before the file is read, so that no line is still waiting in a stream buffer.
    log.Close();
    log.Sent("@ R 04 #");  // after Close: nowhere

    const std::string text = Read(path);
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) {
        got.push_back(line);
    }
    // One sent text and two received frames. The "xx" and the line break between the frames leave
    // no line of their own.
    ASSERT_EQ(got.size(), 3u) << text;
    const std::regex stamp(R"( *\d+ (->|<-) .*)");
    for (const auto& l : got) {
        EXPECT_TRUE(std::regex_match(l, stamp)) << l;
    }
    EXPECT_NE(got[0].find("-> @ T 12 02  #"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("<- @ 12 02 #"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("output 6"), std::string::npos) << "decoded as the monitor does";
    EXPECT_NE(got[2].find("<- @ 20 41 #"), std::string::npos) << got[2];
}

TEST(TrafficLog, MenuToggle_AsksForAFile_SaysWhyItCannotOpen_ClosesWhenRunning) {
    TempDir dir;
    CTrafficLog log;
    FakeMessageBoxes boxes;
    // One answer for each of the first three toggles: cancelled, a directory that does not exist,
    // and a path that can be written. The fourth toggle finds the log open and closes it without
    // needing an answer.
    boxes.files = {std::nullopt, dir.Path("missing/traffic.log"), dir.Path("traffic.log")};
    EXPECT_FALSE(ToggleTrafficLog(log, boxes));  // cancelled
    EXPECT_FALSE(ToggleTrafficLog(log, boxes));
    EXPECT_EQ(boxes.shown.back(), "The traffic log could not be opened.");
    EXPECT_NE(boxes.details.back().find("No such file or directory"), std::string::npos);
    EXPECT_TRUE(ToggleTrafficLog(log, boxes));
    EXPECT_EQ(log.Path(), dir.Path("traffic.log"));
    EXPECT_FALSE(ToggleTrafficLog(log, boxes));
    EXPECT_FALSE(log.IsOpen());
}

}  // namespace
