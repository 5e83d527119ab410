#pragma once

#include <sys/stat.h>

#include <QFileSystemWatcher>
#include <QObject>
#include <string>

// Notices when the users file of a state folder is written anew (`lumarixd user|token ...`
// replaces it by a rename), so that a user or token added while the service runs counts at once,
// without a SIGHUP. The folder is watched, since the file itself is replaced.
class UsersFileWatch : public QObject {
    Q_OBJECT
public:
    explicit UsersFileWatch(const std::string& folder, QObject* parent = nullptr);

signals:
    void Changed();

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        off_t size = 0;
        bool operator==(const Stamp& other) const;
    };
    Stamp Current() const;
    void FolderChanged();

    std::string path_;
    Stamp seen_;
    QFileSystemWatcher watcher_;
};
