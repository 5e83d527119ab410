#pragma once

#include <functional>
#include <memory>

// A standing hand-off to the user-interface thread for work that recurs very often (each chunk
// of received serial bytes). Signal() may be called from any thread and allocates nothing; the
// work then runs once on the user-interface thread. Signals that come before the work has run
// may be merged into one run. Made and destroyed on the user-interface thread; once destroyed
// (also from inside its own work), the work does not run again.
class IUiSignal {
public:
    virtual ~IUiSignal() = default;
    virtual void Signal() = 0;
};

// The user-interface thread of a program. Post() may be called from any thread; the work runs
// later on the user-interface thread, in the order it was posted.
class IUiThread {
public:
    virtual ~IUiThread() = default;
    virtual void Post(std::function<void()> work) = 0;
    // Called on the user-interface thread. This form posts the work once per signal; a
    // toolkit's thread offers one without an allocation per signal.
    virtual std::unique_ptr<IUiSignal> MakeSignal(std::function<void()> work);
};

namespace uithread_detail {

class PostingSignal : public IUiSignal {
public:
    PostingSignal(IUiThread& ui, std::function<void()> work)
        : ui_(ui), work_(std::make_shared<Work>(Work{std::move(work), true})) {}
    ~PostingSignal() override { work_->alive = false; }
    PostingSignal(const PostingSignal&) = delete;
    PostingSignal& operator=(const PostingSignal&) = delete;

    void Signal() override {
        ui_.Post([work = work_] {
            if (work->alive) {
                work->run();
            }
        });
    }

private:
    struct Work {
        std::function<void()> run;
        bool alive;  // read and cleared on the user-interface thread only
    };
    IUiThread& ui_;
    std::shared_ptr<Work> work_;
};

}  // namespace uithread_detail

inline std::unique_ptr<IUiSignal> IUiThread::MakeSignal(std::function<void()> work) {
    return std::make_unique<uithread_detail::PostingSignal>(*this, std::move(work));
}
