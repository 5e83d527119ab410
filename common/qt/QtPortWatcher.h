#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/serial/PortEvents.h"

class QSocketNotifier;

// Tells a window when its port list may be out of date: an adapter plugged in or pulled (the
// event source, udev's by default), or an entry added to or removed from the port directory or
// /dev. A burst of events comes as one call once it has been quiet for a moment; nothing runs
// while nothing happens.
class QtPortWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 100;

    explicit QtPortWatcher(std::function<void()> changed,
                           std::unique_ptr<IPortEventSource> source = OpenUdevPortEvents(),
                           QObject* parent = nullptr);
    ~QtPortWatcher() override;

private:
    // Watches the port directory, or the nearest folder above it until it exists.
    void WatchFolders();

    std::function<void()> changed_;
    std::unique_ptr<IPortEventSource> source_;
    QSocketNotifier* notifier_ = nullptr;
    QFileSystemWatcher folders_;
    QTimer quiet_;
};
