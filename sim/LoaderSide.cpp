/*
 * Plays the receiving end of a line-by-line transfer. Start lays out the whole request order in
 * advance and AskNext sends its first step; after that each answer drives the transfer, as OnLine
 * stores or compares it and calls AskNext again. The last step, the stopAfter limit, a restart or
 * the program's end leads to End, which reports and writes out the lines.
 */
#include "sim/LoaderSide.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>

namespace {

enum Kind : std::uint8_t { Resend = 1, Next = 2, Finished = 3, ByNumber = 5 };

constexpr std::uint16_t kFillerLines[] = {100, 200, 500};
constexpr unsigned kReferenceBaud = 115200;

}  // namespace

std::vector<LoaderSide::Step> LoaderSide::Plan(const SimOptions& o, unsigned count) {
    std::vector<std::uint16_t> order(count);
    std::iota(order.begin(), order.end(), std::uint16_t{0});
    // The same seed and count give the same order again.
    if (o.byNumber) {
        std::mt19937 random(o.seed);
        std::shuffle(order.begin(), order.end(), random);
    }
    std::vector<Step> plan;
    // Exact size: 10 lines with resendEvery 4 make 10 + 1 + 2 = 13 steps.
    plan.reserve(count + 1 + (o.resendEvery != 0 ? count / o.resendEvery : 0));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint16_t line = order[i];
        const bool filler =
            o.fillerRequests && std::find(std::begin(kFillerLines), std::end(kFillerLines), line) !=
                                    std::end(kFillerLines);
        plan.push_back({o.byNumber || filler ? ByNumber : Next, line});
        // The repeat directly follows its first request, so OnLine has the first copy in lines_ to
        // compare with.
        if (o.resendEvery != 0 && (i + 1) % o.resendEvery == 0) {
            plan.push_back({Resend, line});
        }
    }
    plan.push_back({Finished, static_cast<std::uint16_t>(count)});
    return plan;
}

void LoaderSide::Start(const Peer& peer, unsigned lineCount) {
    if (running_) {
        io_.trace.Event("transfer restarted; the lines received so far are dropped");
    }
    peer_ = peer;
    running_ = true;
    plan_ = Plan(options_, lineCount);
    next_ = 0;
    lines_.assign(lineCount, std::string());
    received_ = 0;
    mismatches_ = 0;
    resendRequests_ = 0;
    samples_.clear();
    samples_.reserve(lineCount);
    started_ = Clock::now();
    // A transfer that ends before its first line thus lasts 0 s.
    lastLine_ = started_;
    io_.trace.Event("transfer of " + std::to_string(lineCount) + " lines started");
    AskNext();
}

void LoaderSide::AskNext() {
    // received_ counts first copies only. The limit is checked before the next step is taken, so a
    // repeat due right after the last allowed line is not sent.
    if (options_.stopAfter != 0 && received_ >= options_.stopAfter) {
        io_.trace.Event("stopped asking after " + std::to_string(received_) + " lines");
        End("stopped");
        return;
    }
    const Step step = plan_[next_++];
    // The line number goes high byte first: 500 becomes 01 f4.
    const Bytes request{0x94, step.kind, static_cast<std::uint8_t>(step.line >> 8),
                        static_cast<std::uint8_t>(step.line & 0xff)};
    // Length of the formatted text, 15 characters for these four bytes, not of the raw request.
    requestBytes_ = FormatFrame(request).size();
    awaiting_ = step.kind != Finished;
    resendRequests_ += step.kind == Resend ? 1 : 0;
    io_.send(peer_, request, [this](Clock::time_point left) { requestLeft_ = left; });
    if (step.kind == Finished) {
        // End runs first, so the transfer is closed and its lines are written before the callback
        // acts.
        End("complete");
        if (onComplete_) {
            onComplete_();
        }
    }
}

void LoaderSide::OnLine(std::string_view line, Clock::time_point arrival) {
    awaiting_ = false;
    lastLine_ = arrival;
    // AskNext has already moved next_ on, so the answered step lies one before it. Call this only
    // while ExpectsLine holds: before the first request the index would wrap.
    const Step step = plan_[next_ - 1];
    samples_.push_back({requestBytes_, line.size(),
                        std::chrono::duration<double>(arrival - requestLeft_).count()});
    if (step.kind == Resend) {
        const bool same = lines_[step.line] == line;
        mismatches_ += same ? 0 : 1;
        io_.trace.Note(same ? "resent line matches" : "resent line DIFFERS from the first copy");
    } else {
        lines_[step.line] = line;
        ++received_;
    }
    AskNext();
}

void LoaderSide::OnRestart() {
    io_.trace.Event("restart requested");
    if (running_) {
        End("restart");
    }
}

void LoaderSide::End(const char* reason) {
    running_ = false;
    awaiting_ = false;
    // Measured up to the last line, so silence after it does not lengthen the transfer.
    const double seconds = std::chrono::duration<double>(lastLine_ - started_).count();
    char summary[200];
    std::snprintf(summary, sizeof summary,
                  "transfer ended (%s): %u of %zu lines in %.3f s; %u lines asked for again, %u "
                  "resent lines differed",
                  reason, received_, lines_.size(), seconds, resendRequests_, mismatches_);
    io_.trace.Event(summary);
    if (options_.stats) {
        io_.trace.Event(
            FormatFigures(ComputeFigures(samples_, seconds, kReferenceBaud), kReferenceBaud));
    }
    WriteReceivedLines(options_.receivedFile, lines_, io_.trace);
}

void LoaderSide::Finish() {
    if (running_) {
        End("program end");
    }
}
