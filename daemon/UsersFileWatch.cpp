/*
 * Takes a stamp of the users file at construction and another at each change of its folder, and
 * emits Changed only when the two differ. The file as it stands at start therefore raises no
 * signal.
 */
#include "daemon/UsersFileWatch.h"

#include "daemon/users/Users.h"

UsersFileWatch::UsersFileWatch(const std::string& folder, QObject* parent)
    : QObject(parent), path_(folder + "/" + UserStore::kFileName), seen_(Current()) {
    watcher_.addPath(QString::fromStdString(folder));
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &UsersFileWatch::FolderChanged);
}

bool UsersFileWatch::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           size == other.size;
}

UsersFileWatch::Stamp UsersFileWatch::Current() const {
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0) {
        // A missing file gives the default stamp, so removing the file counts as a change once.
        return {};
    }
    return {true, info.st_dev, info.st_ino, info.st_mtim, info.st_size};
}

void UsersFileWatch::FolderChanged() {
    // The site database's own files come and go in the same folder: only the users file counts.
    const Stamp now = Current();
    if (now == seen_) {
        return;
    }
    seen_ = now;
    emit Changed();
}
