// The substitute switcher's logic without a process: its answers, options, plans and figures.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/protocol/Handshake.h"
#include "sim/Challenger.h"
#include "sim/ControlReplies.h"
#include "sim/LoaderSide.h"
#include "sim/Options.h"
#include "sim/RequestReader.h"
#include "sim/TransferStats.h"

namespace {

// Entries past the given bytes are zero, as the buffer is value-initialised. `bytes` must not be
// longer than the buffer, since std::copy does not check.
ReplyBuffer Buf(const std::vector<int>& bytes) {
    ReplyBuffer b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return b;
}

// `read` tells a read from a write, which can share a code; `ack` is the acknowledgement setting
// in force, and `changes` says whether the change stamp has to move.
struct ReplyCase {
    const char* what;
    bool read;
    std::vector<int> request;
    WriteAck ack;
    Bytes reply;
    bool changes;
};

class ControlReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ControlReplyTable, AnswersAndMovesTheStampOnlyOnChange) {
    const ReplyCase& c = GetParam();
    SwitcherState state = SwitcherState::Defaults("Sim", 0x7f000001);
    const SwitcherState factory = state;
    ControlContext ctx{state, factory, c.ack};
    const ControlAnswer a = AnswerControlRequest(ctx, c.read, Buf(c.request));
    EXPECT_TRUE(a.known);
    EXPECT_EQ(FormatFrame(a.reply), FormatFrame(c.reply));
    // The state starts as a copy of `factory`, so the stamps differ only if the request moved one.
    // Reads and refused writes must leave it alone.
    EXPECT_EQ(state.changeStamp != factory.changeStamp, c.changes);
}

// Refusals sit just past accepted values: input index 8 where the routes run from 0 to 7, EDID
// mode 0x0c where 0x0b is taken. A refused write answers 09 00; an accepted one repeats the
// request or answers 09 01, depending on the code and, for a route, on the ack setting. The last
// case has an empty reply, yet its code counts as known.
INSTANTIATE_TEST_SUITE_P(
    Requests, ControlReplyTable,
    ::testing::Values(
        ReplyCase{"route output 6", false, {0x12, 0x02}, WriteAck::OwnCode, {0x12, 0x02}, true},
        ReplyCase{
            "route output 1, 0x09 ack", false, {0x00, 0x07}, WriteAck::Ack09, {0x09, 1}, true},
        ReplyCase{
            "input index 8 refused", false, {0x13, 0x08}, WriteAck::OwnCode, {0x09, 0}, false},
        ReplyCase{"all outputs",
                  false,
                  {0x04, 3, 3, 3, 3, 3, 3, 3, 3},
                  WriteAck::OwnCode,
                  {0x04, 3, 3, 3, 3, 3, 3, 3, 3},
                  true},
        ReplyCase{"read all routes",
                  true,
                  {0x04},
                  WriteAck::OwnCode,
                  {0x04, 0, 1, 2, 3, 4, 5, 6, 7},
                  false},
        ReplyCase{
            "EDID input 5", false, {0x15, 0x0b, 0x91}, WriteAck::OwnCode, {0x15, 0x0b, 0x91}, true},
        ReplyCase{
            "EDID mode 12 refused", false, {0x05, 0x0c, 0x00}, WriteAck::OwnCode, {0x09, 0}, false},
        ReplyCase{"read EDID input 8", true, {0x18}, WriteAck::OwnCode, {0x18, 1, 0x02}, false},
        ReplyCase{"power off", false, {0x0f, 0x00}, WriteAck::OwnCode, {0x09, 1}, true},
        ReplyCase{"debug on", false, {0x10, 0x01}, WriteAck::OwnCode, {0x09, 1}, true},
        ReplyCase{"read debug", true, {0x10}, WriteAck::OwnCode, {0x10, 0}, false},
        ReplyCase{"network record", false, {0x40, 1, 2, 3}, WriteAck::OwnCode, {0x09, 1}, true},
        ReplyCase{"restart", false, {0x50}, WriteAck::OwnCode, {0x09, 1}, true},
        ReplyCase{"defaults", false, {0x51}, WriteAck::OwnCode, {0x09, 1}, true},
        ReplyCase{"change stamp", true, {0x52}, WriteAck::OwnCode, {0x52, 0x00, 0x01}, false},
        ReplyCase{"no write of the full state", false, {0x0e}, WriteAck::OwnCode, {}, false}),
    [](const ::testing::TestParamInfo<ReplyCase>& test) {
        std::string name = test.param.what;
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so "read
        // debug" becomes "read_debug".
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST(ControlReplies, RestoreDefaults_ReturnsFactorySettingsWithAMovedStamp) {
    SwitcherState state = SwitcherState::Defaults("Sim", 0x7f000001);
    const SwitcherState factory = state;
    ControlContext ctx{state, factory, WriteAck::OwnCode};
    AnswerControlRequest(ctx, false, Buf({0x02, 0x05}));
    AnswerControlRequest(ctx, false, Buf({0x20, 'X'}));
    // Taken after a route and the name were changed. The reset has to move the stamp away from
    // this value and from the factory one, so that whoever holds either can see a change.
    const std::uint16_t stamp = state.changeStamp;
    AnswerControlRequest(ctx, false, Buf({0x51}));
    EXPECT_EQ(state.routing, factory.routing);
    EXPECT_EQ(state.NameText(), "Sim");
    EXPECT_NE(state.changeStamp, stamp);
    EXPECT_NE(state.changeStamp, factory.changeStamp);
}

TEST(ControlReplies, UnknownCode_IsNotAnswered) {
    SwitcherState state;
    ControlContext ctx{state, state, WriteAck::OwnCode};
    EXPECT_FALSE(AnswerControlRequest(ctx, true, Buf({0x99})).known);
}

TEST(SwitcherState, ChangeStampWraps_SkippingZero) {
    SwitcherState s;
    // 0xffff + 1 wraps to 0, which is skipped, so the next stamp is 1.
    s.changeStamp = 0xffff;
    s.Touch();
    EXPECT_EQ(s.changeStamp, 1) << "0 means 'no stamp yet' to the control program";
}

ParsedOptions Parse(std::vector<std::string> args) {
    // The program's name fills argv[0], as in main. It goes in before the pointers are collected,
    // because an insertion can move the strings they point to.
    args.insert(args.begin(), "switcher-sim");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(Options, BadValuesAndUnknownOptions_AreUsageErrors) {
    // Some entries are just past a limit, others are bad combinations: the name has 17 characters,
    // --pace-received stands without --pace-baud, and --loader is joined by --loader-after, which
    // asks for the loader later.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--com", "31"},
                                                 {"--com", "x"},
                                                 {"--udp", "300.1.1.1"},
                                                 {"--name", "seventeen letters"},
                                                 {"--ack", "10"},
                                                 {"--fault", "smoke"},
                                                 {"--fault", "delay=soon"},
                                                 {"--fillers", "2"},
                                                 {"--pace-received"},
                                                 {"--loader", "--loader-after", "100"},
                                                 {"--loader-after", "0"},
                                                 {"--frobnicate"},
                                                 {"stray"}}) {
        const ParsedOptions p = Parse(args);
        EXPECT_EQ(p.outcome, ParsedOptions::Outcome::Error) << args[0];
        EXPECT_FALSE(p.error.empty());
    }
}

TEST(Options, ValuesAreTaken) {
    // --fault is given twice and both faults hold. "09" selects an acknowledgement, and "0x00" is
    // read as the number 0.
    const ParsedOptions p =
        Parse({"--com", "3", "--udp", "127.0.0.2", "--ack", "09", "--check", "0x00", "--fault",
               "delay=250", "--fault", "garbage", "--loader", "--model", "4", "--pace-baud",
               "115200", "--pace-received", "-q"});
    ASSERT_EQ(p.outcome, ParsedOptions::Outcome::Run) << p.error;
    const SimOptions& o = p.options;
    EXPECT_EQ(o.com, 3U);
    EXPECT_EQ(o.udpAddress, "127.0.0.2");
    EXPECT_EQ(o.ack, WriteAck::Ack09);
    EXPECT_EQ(o.check, 0);
    EXPECT_EQ(o.faults.delayMs, 250);
    EXPECT_TRUE(o.faults.garbage);
    EXPECT_TRUE(o.loader);
    EXPECT_EQ(o.model, 4);
    EXPECT_EQ(o.paceBaud, 115200U);
    EXPECT_TRUE(o.paceReceived);
    EXPECT_TRUE(o.quiet);

    const ParsedOptions late = Parse({"--loader-after", "3000", "--restart-after-update"});
    ASSERT_EQ(late.outcome, ParsedOptions::Outcome::Run) << late.error;
    EXPECT_EQ(late.options.loaderAfterMs, 3000U);
    EXPECT_TRUE(late.options.restartAfterUpdate);
    EXPECT_FALSE(late.options.loader) << "a control device until then";
}

TEST(Faults, ConsoleSwitches_ToggleSetAndClear) {
    Faults f;
    std::string error;
    EXPECT_TRUE(f.Set("silent", "", error));
    EXPECT_TRUE(f.silent);
    EXPECT_TRUE(f.Set("silent", "", error));
    EXPECT_FALSE(f.silent);
    EXPECT_TRUE(f.Set("drop", "3", error));
    EXPECT_EQ(f.dropEvery, 3U);
    EXPECT_FALSE(f.Set("drop", "-1", error));
    EXPECT_TRUE(f.Set("loss", "100", error));
    EXPECT_EQ(f.lossPercent, 100U);
    EXPECT_FALSE(f.Set("loss", "101", error)) << "a share, not a count";
    EXPECT_TRUE(f.Set("range", "on", error));
    EXPECT_EQ(FormatFrame(f.Distort({0x12, 0x02})), "@ 12 ff #");
    // Drop, loss and range are still set here, so "none" shows that "off" clears them together.
    EXPECT_TRUE(f.Set("off", "", error));
    EXPECT_EQ(f.Describe(), "none");
}

using Step = LoaderSide::Step;

TEST(LoaderPlan, Sequential_AsksEveryLineThenTheEnd) {
    // A step is a request kind and a line. Three lines give three steps of kind 2 and a closing
    // step of kind 3 whose line is the line count; with no lines only the closing step is left.
    const auto plan = LoaderSide::Plan(SimOptions{}, 3);
    EXPECT_EQ(plan, (std::vector<Step>{{2, 0}, {2, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(LoaderSide::Plan(SimOptions{}, 0), (std::vector<Step>{{3, 0}}));
}

TEST(LoaderPlan, FillerRequests_AskLines100_200And500ByNumber) {
    SimOptions o;
    o.fillerRequests = true;
    const auto plan = LoaderSide::Plan(o, 600);
    // 600 lines and the closing step. The requests by number replace the sequential ones for those
    // lines; as extra steps they would make it 604.
    ASSERT_EQ(plan.size(), 601U);
    for (const Step& s : plan) {
        const bool filler = s.line == 100 || s.line == 200 || s.line == 500;
        EXPECT_EQ(s.kind, filler ? 5 : (s.line == 600 ? 3 : 2)) << "line " << s.line;
    }
}

TEST(LoaderPlan, ByNumberWithResends_IsAShuffledPermutationWithAResendAfterEveryNth) {
    SimOptions o;
    o.byNumber = true;
    o.resendEvery = 4;
    o.seed = 7;
    const auto plan = LoaderSide::Plan(o, 40);
    std::vector<int> lines;
    // The last step is the end request and is left out. plan[i - 1] relies on the plan not opening
    // with a resend; here the first resend follows the fourth line.
    for (std::size_t i = 0; i + 1 < plan.size(); ++i) {
        if (plan[i].kind == 1) {
            EXPECT_EQ(plan[i].line, plan[i - 1].line) << "a resend repeats the line before it";
        } else {
            EXPECT_EQ(plan[i].kind, 5);
            lines.push_back(plan[i].line);
        }
    }
    EXPECT_EQ(plan.size(), 40U + 10U + 1U);
    EXPECT_FALSE(std::is_sorted(lines.begin(), lines.end()));
    std::sort(lines.begin(), lines.end());
    // Once sorted, equal lines would stand side by side, so no such pair among 40 means that no
    // line was asked for twice.
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
    EXPECT_EQ(lines.size(), 40U);
    EXPECT_EQ(plan.back(), (Step{3, 40}));
}

TEST(TransferStats, Figures_FollowTheWireTimeAndTheMeasuredTurnarounds) {
    // 100 lines: a 15-byte request and a 45-byte line each, turnarounds 1..100 ms.
    std::vector<LineSample> samples;
    for (int i = 1; i <= 100; ++i) {
        samples.push_back({15, 45, i / 1000.0});
    }
    const TransferFigures f = ComputeFigures(samples, 10.0, 115200);
    EXPECT_DOUBLE_EQ(f.linesPerSecond, 10.0);
    // With 100 ordered values the median is the 50th and the 99th percentile the 99th; a mean of
    // the two middle values would give 0.0505.
    EXPECT_DOUBLE_EQ(f.medianTurnaround, 0.050);
    EXPECT_DOUBLE_EQ(f.p99Turnaround, 0.099);
    // Ten bits on the wire for each byte, start and stop bit included: 100 * 60 * 10 / 115200 is
    // about 0.521 s.
    const double wire = 100 * 60 * 10.0 / 115200;
    EXPECT_NEAR(f.lineLimitSeconds, wire, 1e-9);
    // The turnarounds of 1 to 100 ms add up to 5050 ms, so the projected time is about 5.571 s.
    EXPECT_NEAR(f.projectedSeconds, wire + 5.050, 1e-9);
}

TEST(Challenger, AnswersAreCheckedAgainstTheSharedFunction) {
    Challenger challenger(3);
    const Bytes first = challenger.Issue(0x60);
    const Bytes second = challenger.Issue(0x60);
    const auto answerFrame = [](const Bytes& c) {
        HandshakeBytes bytes{};
        // The first two bytes of a challenge are not part of the computation; the five after them
        // fill HandshakeBytes.
        std::copy(c.begin() + 2, c.end(), bytes.begin());
        const HandshakeBytes a = HandshakeAnswer(bytes);
        return Buf({0x60, 0x01, a[0], a[1], a[2], a[3], a[4]});
    };
    std::string verdict;
    // The newer challenge is answered first, which makes the answer to the older one too late.
    EXPECT_TRUE(challenger.Check(answerFrame(second), verdict)) << verdict;
    EXPECT_FALSE(challenger.Check(answerFrame(first), verdict))
        << "the answer to an older challenge that a newer answer passed is not taken again";
    EXPECT_FALSE(challenger.Check(Buf({0x60, 0x01, 1, 2, 3, 4, 5}), verdict));
    EXPECT_EQ(challenger.Passed(), 1U);
    EXPECT_EQ(challenger.Failed(), 2U);
}

TEST(RequestReader, KeepsTheLetterAndTakesLinesOnlyWhenOneIsExpected) {
    std::vector<std::string> got;
    RequestReader reader(
        [&got](char letter, const ReplyBuffer& b, std::string_view) {
            // Codes are printed in decimal, so 0x10 appears as 16 and 0x95 as 149.
            got.push_back(std::string(1, letter) + std::to_string(b[0]));
        },
        [&got](std::string_view line, Clock::time_point) { got.emplace_back(line); });
    const auto feed = [&reader](std::string_view text, bool line) {
        for (char c : text) {
            reader.Feed(c, line, Clock::now());
        }
    };
    // No line is expected, so the text from ":00" on is dropped. The lower-case letter is reported
    // as "T".
    feed("@ R 10 #@ t 10  01 #@W 95 #:00 ignored\n", false);
    feed(":00000001FF\n@ R 52 #", true);
    feed(":1000000001", true);  // cut off: the device stops waiting before its line feed
    // No line is expected any more, so the unfinished record is discarded and the frame after it
    // is read as usual.
    feed("@ R 0e #", false);
    EXPECT_EQ(got, (std::vector<std::string>{"R16", "T16", "W149", ":00000001FF\n", "R82", "R14"}));
}

}  // namespace
