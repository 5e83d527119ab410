#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QString>
#include <QVariant>

#include "daemon/site/SiteJournal.h"
#include "daemon/site/SiteTypes.h"

class QSqlQuery;

// The site's journal in an SQLite file: WAL mode, every change in one transaction that is on
// disk (synchronous=FULL) before Write returns, a schema version with the steps that bring an
// older file up to date. A file that cannot be read, is corrupt or comes from a newer release
// is an error and left exactly as it is: the site's history is never reset behind its back.
class SiteDatabase final : public SiteJournal {
public:
    struct Opened {
        std::unique_ptr<SiteDatabase> database;  // null on an error
        SiteState state;                         // what the file holds
        std::string error;
    };
    // Opens `path`, creating it and its folder when missing.
    static Opened Open(const std::string& path);
    ~SiteDatabase() override;
    SiteDatabase(const SiteDatabase&) = delete;
    SiteDatabase& operator=(const SiteDatabase&) = delete;

    std::string Write(const SiteWrite& write) override;

    static int SchemaVersion();

private:
    SiteDatabase(QString connection, std::string path);
    std::string WriteAll(const SiteWrite& write);
    // Writes the rows of `device` that differ from what the file holds (every row of a device
    // not written since the file was opened). These throw the statement's error.
    void WriteDevice(const std::string& id, const SiteDeviceState& device);
    void Exec(const char* sql, const QVariantList& values);
    // Each statement is prepared once on the connection and kept.
    QSqlQuery& Statement(const char* sql);

    QString connection_;
    std::string path_;
    std::map<std::string, std::unique_ptr<QSqlQuery>, std::less<>> statements_;
    std::map<std::string, SiteDeviceState> stored_;  // each device as its last write left it
    std::int64_t keptFrom_ = 0;                      // the history holds no entry below this id
};

// Where the service keeps its site database in its state folder (ServiceStateFolder, or the one
// [site] names).
std::string SiteDatabasePath(const std::string& stateFolder);
