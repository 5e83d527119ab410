/*
 * Carries commands and states between a link and its listeners, steered by reach_, running_ and
 * generation_. Open makes a link through the factory; a state it reads sets the device online and
 * lets the queue run, while its loss empties the queue and starts the timer that calls Open again.
 * Each step that gives up a link raises generation_, so late callbacks of that link do nothing.
 * Stop is final, whereas TakeBack undoes HandOver.
 */
#include "daemon/hub/SiteDevice.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <utility>

#include "daemon/Log.h"

using Failure = CommandOutcome::Failure;

std::string SiteDevice::UpdatingText() const {
    return config_.id +
           ": its firmware is being updated; commands are taken again once the "
           "update ended";
}

SiteDevice::SiteDevice(const DeviceConfig& config, DeviceLinkFactory factory, QObject* parent)
    : QObject(parent), config_(config), factory_(std::move(factory)) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &SiteDevice::Open);
}

SiteDevice::~SiteDevice() {
    Stop();
}

// During a firmware update Open returns at once, but started_ is set, so TakeBack opens the link
// later.
void SiteDevice::Start() {
    if (!started_ && !stopping_) {
        started_ = true;
        Open();
    }
}

void SiteDevice::Stop() {
    if (stopping_) {
        return;
    }
    // Set before the queue is answered and the loss is signalled: a command sent in reaction is
    // refused, and no Open can follow.
    stopping_ = true;
    retry_.stop();
    ++generation_;
    if (link_) {
        pollFailuresBefore_ += link_->PollFailures();
    }
    link_.reset();
    AnswerQueue(
        "stopped by the service's end or a reload while the device carried it out: "
        "whether it took effect is unknown",
        "stopped by the service's end or a reload before it ran: send it again");
    SetOnline(false);
}

// A link's own count ends with it, so whoever drops a link first adds its count to
// pollFailuresBefore_. With 3 from earlier links and 2 from the present one this gives 5.
std::uint64_t SiteDevice::PollFailures() const {
    return pollFailuresBefore_ + (link_ ? link_->PollFailures() : 0);
}

void SiteDevice::Execute(const DeviceCommand& command, Done done) {
    if (stopping_) {
        return Answer(std::move(done),
                      {false, "the service stopped this device", Failure::Offline});
    }
    if (updating_) {
        return Answer(std::move(done), {false, UpdatingText(), Failure::Offline});
    }
    // Unknown passes this test: the command is queued, and RunNext leaves it there until the first
    // state is read.
    if (reach_ == Reach::Offline) {
        return Answer(std::move(done),
                      {false, "the device is offline: " + lastLossReason_, Failure::Offline});
    }
    queue_.push_back({command, std::move(done)});
    RunNext();
}

void SiteDevice::HandOver() {
    if (stopping_ || updating_) {
        return;
    }
    updating_ = true;
    retry_.stop();
    ++generation_;
    if (link_) {
        pollFailuresBefore_ += link_->PollFailures();
    }
    link_.reset();  // closes the port now, for the loader to open
    AnswerQueue(
        "its firmware update took the port while the device carried it out: "
        "whether it took effect is unknown",
        "its firmware update took the port before it ran: send it again afterwards");
    SetOnline(false);
}

// reach_ stays Offline until the new link has read a state, so commands sent right after the
// update are still refused. A device never started stays closed.
void SiteDevice::TakeBack() {
    if (!updating_) {
        return;
    }
    updating_ = false;
    pause_.Reset();
    if (started_) {
        Open();
    }
}

void SiteDevice::Open() {
    if (stopping_ || updating_) {
        return;
    }
    // Both callbacks carry the number of their link and compare it with the current one, so an
    // event of a replaced link cannot touch the new link's state or queue.
    const unsigned generation = ++generation_;
    IDeviceLink::Events events{
        .stateRead =
            [this, generation](const QJsonObject& state) {
                if (generation == generation_) {
                    LinkStateRead(state);
                }
            },
        .lost =
            [this, generation](const std::string& reason) {
                if (generation == generation_) {
                    LinkLost(reason);
                }
            },
    };
    if (link_) {
        pollFailuresBefore_ += link_->PollFailures();
    }
    // The previous link ends here, outside any of its own calls.
    link_ = factory_(config_.link, std::move(events));
    link_->Open();
}

QJsonObject SiteDevice::State() const {
    return stateText_.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(stateText_).object();
}

void SiteDevice::LinkStateRead(const QJsonObject& state) {
    // An unchanged read keeps the text held, which those who compare it share.
    if (QByteArray text = QJsonDocument(state).toJson(QJsonDocument::Compact); text != stateText_) {
        stateText_ = std::move(text);
    }
    // Must come before RunNext, which runs nothing unless the device is online.
    SetOnline(true);
    if (running_) {
        // What a command changed is told after its answer, so that the change is the
        // command's and not one made elsewhere.
        stateHeld_ = true;
        return;
    }
    RunNext();
    emit StateRead();
}

// link_ is not reset here, since this call comes from inside it; the next Open, Stop or HandOver
// destroys it.
void SiteDevice::LinkLost(const std::string& reason) {
    ++generation_;  // nothing more from this link; the retry timer replaces it
    ++losses_;
    const int pause = pause_.Next();
    // Retries that fail for the same reason are logged once. The test needs the old reason and the
    // old reach_, so it stands before both change.
    if (reason != lastLossReason_ || reach_ == Reach::Online) {
        LogLine(LogLevel::Warning, config_.id + ": " + config_.link + ": " + reason +
                                       "; trying again in " + std::to_string(pause / 1000) + " s");
    }
    lastLossReason_ = reason;
    SetOnline(false);
    AnswerQueue("the device went offline while it carried it out: " + reason,
                "the device went offline: " + reason);
    retry_.start(pause);
}

// Going from Unknown to Offline changes reach_ but signals nothing, as the device was not online
// before either; Unknown to Online does signal.
void SiteDevice::SetOnline(bool online) {
    const Reach reach = online ? Reach::Online : Reach::Offline;
    if (reach == reach_) {
        return;
    }
    const bool was = reach_ == Reach::Online;
    reach_ = reach;
    if (online) {
        pause_.Reset();
        lastLossReason_.clear();
        LogLine(LogLevel::Info, config_.id + ": online (" + config_.link + ")");
    }
    if (was != online) {
        emit AvailabilityChanged(online);
    }
}

void SiteDevice::RunNext() {
    if (running_ || queue_.empty() || reach_ != Reach::Online || stopping_) {
        return;
    }
    // Set before the call, so the callback finds it in place even if the link answers at once.
    running_ = true;
    const unsigned generation = generation_;
    link_->Execute(queue_.front().command, [this, generation](const CommandOutcome& outcome) {
        if (generation != generation_ || queue_.empty()) {
            return;
        }
        Pending done = std::move(queue_.front());
        queue_.pop_front();
        running_ = false;
        Answer(std::move(done.done), outcome);
        // Posted after the answer, so the answer's receiver sees the new state first and can claim
        // the change.
        if (std::exchange(stateHeld_, false)) {
            QMetaObject::invokeMethod(
                this, [this] { emit StateRead(); }, Qt::QueuedConnection);
        }
        RunNext();
    });
}

// With three commands queued and the front one running, the first is answered Unanswered and the
// other two Offline; if none runs, all three are Offline.
void SiteDevice::AnswerQueue(const std::string& running, const std::string& waiting) {
    bool first = running_;
    running_ = false;
    while (!queue_.empty()) {
        Pending command = std::move(queue_.front());
        queue_.pop_front();
        Answer(std::move(command.done), std::exchange(first, false)
                                            ? CommandOutcome{false, running, Failure::Unanswered}
                                            : CommandOutcome{false, waiting, Failure::Offline});
    }
}

void SiteDevice::Answer(Done done, CommandOutcome outcome) {
    // Not tied to this object: an answer given while it stops is still delivered.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done), outcome = std::move(outcome)] { done(outcome); },
        Qt::QueuedConnection);
}
