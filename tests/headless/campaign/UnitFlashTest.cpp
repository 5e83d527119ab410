/*
 * Checks the firmware update of one unit from opening its port to the final result. The tests play
 * the unit: they feed its messages character by character, move a fake clock and read what was
 * sent to a fake port. Start opens the port and asks for the model; a fitting model starts the
 * transfer, in which the unit requests the lines. A run ends as succeeded, skipped or failed, and
 * the tests expect the port to be closed afterwards.
 */
#include "headless/campaign/UnitFlash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "common/firmware/TestFirmware.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Stands in for the serial port and records each text sent. Setting openError before Start makes
// Open fail with that text.
class FakePort : public IUnitPort {
public:
    bool Open(std::string& error) override {
        if (!openError.empty()) {
            error = openError;
            return false;
        }
        open = true;
        ++opens;
        return true;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    void Send(std::string_view text) override { sent.emplace_back(text); }

    std::string openError;
    bool open = false;
    int opens = 0;
    std::vector<std::string> sent;
};

// Gives the low byte as two hex digits; the mask keeps larger values from widening the field, so
// 0x0114 gives "14".
std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFFU);
    return text;
}

class UnitFlashTest : public ::testing::Test {
protected:
    void Feed(const std::string& text) {
        for (const char ch : text) {
            unit.FeedChar(static_cast<unsigned char>(ch));
        }
    }
    void Model(int code) { Feed("@ 95 " + Hex2(code) + " 00 #"); }
    // The tests use kind 2 to ask for the next line, 1 to ask for the last one again and 3 to
    // report the end. The line number goes out as high byte, then low byte: 300 is 0x012C and
    // gives "01 2c".
    void Request(int kind, unsigned line = 0) {
        Feed("@ 94 " + Hex2(kind) + " " + Hex2(line >> 8) + " " + Hex2(line) + " #");
    }
    void Start(unsigned lines, int modelWait = 5) {
        file = dir.Write("fw.hex", MakeTestFirmware(lines));
        unit.Start(file, modelWait, [this] { ++changes; });
    }
    // Leaves the firmware lines only, as the control messages begin with '@'.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& s : port.sent) {
            if (s.front() != '@') {
                lines.push_back(s);
            }
        }
        return lines;
    }

    TempDir dir;
    std::string file;
    FakePort port;
    // Points to the host that unit owns, so it is valid only while unit lives. It stands before
    // unit so that its own initialiser cannot wipe what the factory stores while unit is built.
    FakeTimerHost* timers = nullptr;
    UnitFlash unit{port,
                   [this](ITimerClient& client) {
                       auto host = std::make_unique<FakeTimerHost>(&client);
                       timers = host.get();
                       return host;
                   },
                   DefaultFirmwareSignatures()};
    int changes = 0;
};

TEST_F(UnitFlashTest, AUnitThatComesLate_IsWaitedFor_ThenGetsEveryLineAndThePortGoes) {
    Start(20);
    EXPECT_EQ(unit.CurrentPhase(), UnitFlash::Phase::WaitingForModel);
    timers->Advance(3000);  // three unanswered polls: still within the five seconds
    EXPECT_EQ(unit.CurrentPhase(), UnitFlash::Phase::WaitingForModel);
    Model(3);
    ASSERT_EQ(unit.CurrentPhase(), UnitFlash::Phase::Transferring);
    // 0014 is the line count in hex: 20 lines.
    EXPECT_EQ(port.sent.back(), "@ W 94  00 0014 #");
    for (unsigned line = 0; line < 20; ++line) {
        Request(2);
        if (line == 7) {
            Request(1);  // the unit asks for line 7 again
        }
    }
    Request(3);
    EXPECT_EQ(unit.Result(), UnitResult::Succeeded);
    EXPECT_EQ(unit.LinesSent(), 20U);
    EXPECT_EQ(unit.Resends(), 1U);
    EXPECT_EQ(Lines().size(), 21U);
    EXPECT_EQ(Lines()[8], Lines()[7]);
    EXPECT_FALSE(port.open);
    EXPECT_EQ(unit.ModelName(), "QBW30");
    EXPECT_GT(changes, 2);
    // Moves the clock past the model wait, to show that no leftover timer changes a finished
    // result.
    timers->Advance(5000);
    EXPECT_EQ(unit.Result(), UnitResult::Succeeded) << "nothing happens after the end";
}

TEST_F(UnitFlashTest, AModelThatDoesNotTakeTheFile_IsSkippedWithNothingSent) {
    struct Case {
        int code;
        const char* text;
    };
    // The test file has 2900 lines, more than the 2870 that model 1 takes; model 7 takes none of
    // any length.
    for (const Case c : {Case{1, "FW is not match! QAV10 takes at most 2870 lines"},
                         Case{7, "model code 7, which takes no firmware"}}) {
        // Each case gets its own port and flash object, so the sent texts checked below belong to
        // that case alone.
        FakePort p;
        UnitFlash u(
            p, [](ITimerClient& client) { return std::make_unique<FakeTimerHost>(&client); },
            DefaultFirmwareSignatures());
        u.Start(dir.Write("big.hex", MakeTestFirmware(2900)), 5, [] {});
        for (const char ch : "@ 95 " + Hex2(c.code) + " 00 #") {
            u.FeedChar(static_cast<unsigned char>(ch));
        }
        EXPECT_EQ(u.Result(), UnitResult::Skipped) << c.code;
        EXPECT_THAT(u.Text(), HasSubstr(c.text));
        EXPECT_THAT(p.sent, Each(StartsWith("@W 95"))) << "only model queries";
        EXPECT_FALSE(p.open);
    }
}

TEST_F(UnitFlashTest, Silence_FailsWithItsOwnText) {
    Start(20, 4);
    // One millisecond short of the 4 seconds, then exactly on them, to fix the edge of the wait.
    timers->Advance(3999);
    EXPECT_EQ(unit.CurrentPhase(), UnitFlash::Phase::WaitingForModel);
    timers->Advance(1);
    EXPECT_EQ(unit.Result(), UnitResult::Failed);
    EXPECT_EQ(unit.Text(), "Check Device Fail! No model reported within 4 s (--model-wait)");
    EXPECT_FALSE(port.open);

    // Silent in the middle of the transfer: the loader's watchdog.
    FakeTimerHost* midTimers = nullptr;
    // Reuses the port that the first run has closed. This object has its own clock, as timers
    // still belongs to the fixture's unit.
    UnitFlash watched(
        port,
        [&](ITimerClient& client) {
            auto host = std::make_unique<FakeTimerHost>(&client);
            midTimers = host.get();
            return host;
        },
        DefaultFirmwareSignatures());
    watched.Start(file, 5, [] {});
    // Model 3 reports and asks for two lines, then falls silent, so the transfer is under way when
    // the clock moves.
    for (const char ch : std::string("@ 95 03 00 #@ 94 02 00 00 #@ 94 02 00 00 #")) {
        watched.FeedChar(static_cast<unsigned char>(ch));
    }
    midTimers->Advance(16000);
    EXPECT_EQ(watched.Result(), UnitResult::Failed);
    EXPECT_THAT(watched.Text(), StartsWith("Update FW Fail! The unit asked for no line for 16 s"));
    EXPECT_FALSE(port.open);
}

TEST_F(UnitFlashTest, PortProblems_FailTheUnit) {
    port.openError = "Cannot open serial port: Device or resource busy";
    Start(20);
    EXPECT_EQ(unit.Result(), UnitResult::Failed);
    // The port's own message reaches the result unchanged.
    EXPECT_EQ(unit.Text(), port.openError);

    FakePort pulled;
    UnitFlash u(
        pulled, [](ITimerClient& client) { return std::make_unique<FakeTimerHost>(&client); },
        DefaultFirmwareSignatures());
    // The file was already written by Start above, even though the port then refused to open.
    u.Start(file, 5, [] {});
    // Here the port opened normally and is lost while the unit waits for a model; the caller's
    // text becomes the result.
    u.PortFailed("the adapter was removed");
    EXPECT_EQ(u.Result(), UnitResult::Failed);
    EXPECT_EQ(u.Text(), "the adapter was removed");
    EXPECT_FALSE(pulled.open);
}

}  // namespace
