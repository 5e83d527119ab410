/*
 * Sits between a page and its real timers, passing starts, stops and ticks through and deriving
 * the outcome of one timer's wait from them. A stop while waiting counts as confirmed, a tick as
 * timed out; each calls changed_ once.
 */
#include "headless/AckWatch.h"

#include "common/qt/QtTimerHost.h"

AckWatch::AckWatch(int ackTimer, std::function<void()> changed)
    : ackTimer_(ackTimer),
      changed_(std::move(changed)),
      host_(std::make_unique<QtTimerHost>(*this)) {}

AckWatch::~AckWatch() = default;

void AckWatch::StartTimer(int id, int periodMs) {
    if (id == ackTimer_) {
        outcome_ = Outcome::Waiting;
        if (ackPeriodMs_ > 0) {
            periodMs = ackPeriodMs_;
        }
    }
    host_->StartTimer(id, periodMs);
}

void AckWatch::StopTimer(int id) {
    host_->StopTimer(id);
    // Stopped from outside its own tick: a reply ended the wait.
    if (id == ackTimer_ && outcome_ == Outcome::Waiting && !firing_) {
        outcome_ = Outcome::Confirmed;
        changed_();
    }
}

void AckWatch::OnTimer(int id) {
    const bool ack = id == ackTimer_;
    if (ack) {
        host_->StopTimer(id);
        // The page may stop this timer inside its own tick; the flag keeps StopTimer from taking
        // that for a reply.
        firing_ = true;
    }
    if (page_ != nullptr) {
        page_->OnTimer(id);
    }
    if (ack) {
        firing_ = false;
        if (outcome_ == Outcome::Waiting) {
            outcome_ = Outcome::TimedOut;
            changed_();
        }
    }
}
