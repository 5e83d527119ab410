#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <ctime>
#include <functional>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(where)
#endif

// The line by which a start tells the benchmark when it first painted (CLOCK_MONOTONIC, which
// the benchmark also read before it started the process).
inline constexpr const char* kFirstPaintLine = "first paint at monotonic ms";

inline double MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double CpuMs() {
    timespec cpu{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

// Notes the moment `window` has first painted itself, children and all, and prints it; has
// callgrind (when the program runs under it) write its counts so far; then ends the event loop
// once `settled()` holds: at once for a window that does nothing after its paint, after the work
// it does then otherwise, so that a start measured to its exit includes that work. The window
// paints while its native window handles an expose or update request; the probe handles that
// event itself, so that it can note the moment after it.
class QuitOnFirstPaint : public QObject {
public:
    explicit QuitOnFirstPaint(
        QWidget& window, std::function<bool()> settled = [] { return true; })
        : window_(window), settled_(std::move(settled)) {
        window.installEventFilter(this);
    }
    // After show(), when the native window exists.
    void Watch() { window_.windowHandle()->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            sawPaint_ = true;
        }
        const bool paintsWindow =
            event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
        if (!paintsWindow || paintedAtMs_ >= 0 || handling_) {
            return QObject::eventFilter(watched, event);
        }
        handling_ = true;
        watched->event(event);
        handling_ = false;
        if (sawPaint_) {
            paintedAtMs_ = MonotonicMs();
            paintedCpuMs_ = CpuMs();
            CALLGRIND_DUMP_STATS_AT("first paint");
            std::printf("%s %.3f\n", kFirstPaintLine, paintedAtMs_);
            QTimer::singleShot(0, this, [this] { ExitWhenSettled(); });
        }
        return true;
    }
    double PaintedAtMs() const { return paintedAtMs_; }
    double PaintedCpuMs() const { return paintedCpuMs_; }

private:
    void ExitWhenSettled() {
        if (!settled_()) {
            QTimer::singleShot(0, this, [this] { ExitWhenSettled(); });
            return;
        }
        // exit(), not quit(): quit() closes every window first, and that is no part of a start.
        QCoreApplication::exit(0);
    }

    QWidget& window_;
    std::function<bool()> settled_;
    bool sawPaint_ = false;
    bool handling_ = false;
    double paintedAtMs_ = -1;
    double paintedCpuMs_ = -1;
};
