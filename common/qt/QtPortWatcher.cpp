/*
 * Joins two sources of change, the event source's descriptor and a file system watcher, in one
 * single-shot timer whose timeout calls `changed_`. Without a source, or with a negative
 * descriptor, the folders alone trigger it.
 */
#include "common/qt/QtPortWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include "common/qt/QtText.h"
#include "common/serial/PortMap.h"

QtPortWatcher::QtPortWatcher(std::function<void()> changed,
                             std::unique_ptr<IPortEventSource> source, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), source_(std::move(source)) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&quiet_, &QTimer::timeout, this, [this] { changed_(); });
    if (source_ && source_->Fd() >= 0) {
        notifier_ = new QSocketNotifier(source_->Fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            if (source_->TakeEvents()) {
                // Restarts a running timer: events at 0, 60 and 120 ms lead to one call at about
                // 220 ms.
                quiet_.start();
            }
        });
    }
    WatchFolders();
    connect(&folders_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // The change may have created or removed the port directory, so the watch moves first.
        WatchFolders();
        quiet_.start();
    });
}

QtPortWatcher::~QtPortWatcher() = default;

void QtPortWatcher::WatchFolders() {
    QString folder = Q(portmap::PortDirectory());
    // Climbs until a folder exists: for a missing /a/b it tries /a, then stops at the root.
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath()) {
        folder = QFileInfo(folder).absolutePath();
    }
    const QStringList wanted{folder, QStringLiteral("/dev")};
    if (folders_.directories() != wanted) {
        if (!folders_.directories().isEmpty()) {
            folders_.removePaths(folders_.directories());
        }
        folders_.addPaths(wanted);
    }
}
