/*
 * Stores the site's devices, port labels, routes, locks, scenes and history in SQLite and reads
 * them back at start. Open checks the file, migrates its schema and loads the whole state before
 * it hands out the database; a failure on the way gives an error text and no database. Write then
 * runs one transaction per SiteWrite through prepared statements that are kept for reuse.
 * Statement errors travel as SqlFailure and become text in Open and WriteAll. stored_ remembers
 * each device as last committed, so that later writes touch only the rows that differ.
 */
#include "daemon/site/SiteDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>
#include <utility>

namespace {

// Each step brings the schema from its index to the next version; a new version is a new row.
const std::vector<std::vector<const char*>> kMigrations = {
    {
        "CREATE TABLE devices (id TEXT PRIMARY KEY, display_name TEXT NOT NULL,"
        " room TEXT NOT NULL, rack TEXT NOT NULL)",
        "CREATE TABLE inputs (device TEXT NOT NULL, number INTEGER NOT NULL,"
        " label TEXT NOT NULL, PRIMARY KEY (device, number))",
        "CREATE TABLE outputs (device TEXT NOT NULL, number INTEGER NOT NULL,"
        " label TEXT NOT NULL, route INTEGER, lock_owner TEXT, lock_since INTEGER,"
        " lock_input INTEGER, PRIMARY KEY (device, number))",
        "CREATE TABLE scene_routes (scene TEXT NOT NULL, device TEXT NOT NULL,"
        " output INTEGER NOT NULL, input INTEGER NOT NULL, PRIMARY KEY (scene, device, output))",
        "CREATE TABLE history (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, by TEXT NOT NULL,"
        " via TEXT NOT NULL, address TEXT NOT NULL, device TEXT NOT NULL, kind TEXT NOT NULL,"
        " number INTEGER NOT NULL, subject TEXT NOT NULL, before TEXT NOT NULL,"
        " after TEXT NOT NULL, ok INTEGER NOT NULL, outcome TEXT NOT NULL,"
        " undo INTEGER NOT NULL, undone INTEGER NOT NULL)",
        "CREATE INDEX history_time ON history (time)",
    },
    // Version 2: the history also holds device commands (kind "command"), which an earlier
    // release could not read; the tables stay as they are.
    {},
};

// Read in both directions: KindName when an entry is written, KindFromName when it is loaded. The
// names are in existing files, so a renamed one makes Load refuse the history that holds it. A new
// ChangeKind needs a row here and a larger array size.
constexpr std::array<std::pair<ChangeKind, const char*>, 8> kKindNames = {{
    {ChangeKind::Route, "route"},
    {ChangeKind::InputLabel, "input_label"},
    {ChangeKind::OutputLabel, "output_label"},
    {ChangeKind::DeviceName, "device_name"},
    {ChangeKind::DeviceTags, "device_tags"},
    {ChangeKind::Lock, "lock"},
    {ChangeKind::Scene, "scene"},
    {ChangeKind::Command, "command"},
}};

QString KindName(ChangeKind kind) {
    for (const auto& [k, name] : kKindNames) {
        if (k == kind) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

// Gives nullopt for a name outside the table, which Load turns into an error rather than dropping
// the entry.
std::optional<ChangeKind> KindFromName(const QString& text) {
    for (const auto& [k, name] : kKindNames) {
        if (text == QLatin1String(name)) {
            return k;
        }
    }
    return std::nullopt;
}

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

std::string Std(const QVariant& v) {
    return v.toString().toStdString();
}

// No value becomes a null of type int, which is stored as SQL NULL and not as 0; Port is the way
// back.
QVariant Optional(const std::optional<int>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

std::optional<int> Port(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<int>(v.toInt());
}

// A query that throws its error: one place turns every failure into the caller's message.
struct SqlFailure {
    std::string what;
};

// Prepares, binds the values to the placeholders in their order and executes. The query comes back
// before its first row, so the caller calls next() to reach it. This is for the one-time
// statements of opening; writes go through Exec, which keeps its statements.
QSqlQuery Run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        throw SqlFailure{query.lastError().text().toStdString()};
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        throw SqlFailure{query.lastError().text().toStdString()};
    }
    return query;
}

// The first column of the first row, or an invalid QVariant when there is no row, which toInt
// reads as 0.
QVariant One(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query = Run(db, sql);
    return query.next() ? query.value(0) : QVariant();
}

// Port numbers start at 1 while the arrays of SiteDeviceState start at 0, so Load checks a number
// here before it uses number - 1 as an index.
bool InRange(int number) {
    return number >= 1 && number <= kSitePorts;
}

// The version doubles as the index of the first step to run. A new file has version 0 and runs
// them all; a file at version 1 starts at kMigrations[1], which has no statements, and only gets
// its version set to 2. A file that is up to date skips the loop.
void Migrate(QSqlDatabase& db, int from) {
    for (std::size_t step = static_cast<std::size_t>(from); step < kMigrations.size(); ++step) {
        // Each step commits together with its version number. After a failure the file stays at
        // the last completed step, and the next Open goes on from there.
        if (!db.transaction()) {
            throw SqlFailure{db.lastError().text().toStdString()};
        }
        for (const char* sql : kMigrations[step]) {
            Run(db, QString::fromLatin1(sql));
        }
        Run(db, QStringLiteral("PRAGMA user_version = %1").arg(step + 1));
        if (!db.commit()) {
            throw SqlFailure{db.lastError().text().toStdString()};
        }
    }
}

// Reads the tables into memory as they stand after Migrate. A port number out of range or an
// unknown kind throws, so Open refuses the file instead of giving out a partial state.
SiteState Load(const QSqlDatabase& db) {
    SiteState state;
    auto bad = [](const std::string& what) { throw SqlFailure{"unexpected values in " + what}; };
    QSqlQuery devices = Run(db, QStringLiteral("SELECT id, display_name, room, rack FROM devices"));
    while (devices.next()) {
        SiteDeviceState& device = state.devices[Std(devices.value(0))];
        device.displayName = Std(devices.value(1));
        device.tags = {Std(devices.value(2)), Std(devices.value(3))};
    }
    QSqlQuery inputs = Run(db, QStringLiteral("SELECT device, number, label FROM inputs"));
    while (inputs.next()) {
        const int n = inputs.value(1).toInt();
        if (!InRange(n)) {
            bad("inputs");
        }
        state.devices[Std(inputs.value(0))].inputLabels[n - 1] = Std(inputs.value(2));
    }
    QSqlQuery outputs = Run(db, QStringLiteral("SELECT device, number, label, route, lock_owner,"
                                               " lock_since, lock_input FROM outputs"));
    while (outputs.next()) {
        const int n = outputs.value(1).toInt();
        if (!InRange(n)) {
            bad("outputs");
        }
        SiteDeviceState& device = state.devices[Std(outputs.value(0))];
        device.outputLabels[n - 1] = Std(outputs.value(2));
        device.routes[n - 1] = Port(outputs.value(3));
        // lock_owner decides whether there is a lock: NULL means none, and the other two lock
        // columns are then not looked at.
        if (!outputs.value(4).isNull()) {
            device.locks[n - 1] = OutputLock{Std(outputs.value(4)), outputs.value(5).toLongLong(),
                                             Port(outputs.value(6))};
        }
    }
    // One row per route, so a scene is put together from several rows; its routes come back sorted
    // by device and output, whatever order they were saved in.
    QSqlQuery scenes = Run(db, QStringLiteral("SELECT scene, device, output, input FROM"
                                              " scene_routes ORDER BY scene, device, output"));
    while (scenes.next()) {
        Scene& scene = state.scenes[Std(scenes.value(0))];
        scene.name = Std(scenes.value(0));
        const Route route{Std(scenes.value(1)), scenes.value(2).toInt(), scenes.value(3).toInt()};
        if (!InRange(route.output) || !InRange(route.input)) {
            bad("scene_routes");
        }
        scene.routes.push_back(route);
    }
    // Oldest first: SiteModel takes its next id from the last entry and drops old entries from the
    // front.
    QSqlQuery history =
        Run(db, QStringLiteral("SELECT id, time, by, via, address, device, kind, number,"
                               " subject, before, after, ok, outcome, undo, undone"
                               " FROM history ORDER BY id"));
    while (history.next()) {
        Change change;
        change.id = history.value(0).toLongLong();
        change.time = history.value(1).toLongLong();
        change.by = Std(history.value(2));
        change.via = Std(history.value(3));
        change.address = Std(history.value(4));
        change.device = Std(history.value(5));
        const std::optional<ChangeKind> kind = KindFromName(history.value(6).toString());
        // bad throws, so the dereference below is reached only with a kind.
        if (!kind) {
            bad("history");
        }
        change.kind = *kind;
        change.number = history.value(7).toInt();
        change.subject = Std(history.value(8));
        change.before = Std(history.value(9));
        change.after = Std(history.value(10));
        change.ok = history.value(11).toBool();
        change.outcome = Std(history.value(12));
        change.undo = history.value(13).toBool();
        change.undone = history.value(14).toBool();
        state.history.push_back(std::move(change));
    }
    return state;
}

}  // namespace

// The count of steps is the version, so adding a row to kMigrations raises it with no second
// number to keep in step.
int SiteDatabase::SchemaVersion() {
    return static_cast<int>(kMigrations.size());
}

SiteDatabase::SiteDatabase(QString connection, std::string path)
    : connection_(std::move(connection)), path_(std::move(path)) {}

SiteDatabase::~SiteDatabase() {
    // Qt wants no query or handle left on a connection when it is removed. The temporary handle of
    // the next line is gone by the end of its statement, and its false keeps Qt from opening the
    // connection just to close it.
    statements_.clear();  // before their connection goes
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

// The checks run from those that only read to those that write, so that a file that is damaged or
// too new is turned down before the switch to WAL or a migration changes it.
SiteDatabase::Opened SiteDatabase::Open(const std::string& path) {
    // Qt's connections are global and found by name, and adding a name twice replaces the first
    // connection, so each Open takes a new number.
    static std::atomic<int> connections{0};
    const QString connection = QStringLiteral("lumarix-site-%1").arg(++connections);
    Opened opened;
    // The database goes with its connection whatever happens below.
    std::unique_ptr<SiteDatabase> database(new SiteDatabase(connection, path));
    auto fail = [&](const std::string& why) {
        opened.error = "The site database " + path + " cannot be used: " + why +
                       ". It is left as it is: restore it from a backup, or move it away to "
                       "start with an empty site.";
        return std::move(opened);
    };
    if (!QDir().mkpath(QFileInfo(Text(path)).absolutePath())) {
        return fail("its folder cannot be created");
    }
    if (QFileInfo(Text(path)).isDir()) {
        return fail("it is a folder");
    }
    // Declared after `database`, so on every return this handle is released before the destructor
    // of SiteDatabase removes the connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (!db.isValid()) {
        return fail("Qt's SQLite driver (libqt6sql6-sqlite) is not installed");
    }
    db.setDatabaseName(Text(path));
    if (!db.open()) {
        return fail(db.lastError().text().toStdString());
    }
    try {
        // The first read finds a file that is no database; quick_check finds damaged pages.
        const int version = One(db, QStringLiteral("PRAGMA user_version")).toInt();
        // Gives a single row "ok" for a sound file, else up to three problems, which go into the
        // error text.
        QSqlQuery check = Run(db, QStringLiteral("PRAGMA quick_check(3)"));
        QStringList problems;
        while (check.next()) {
            problems << check.value(0).toString();
        }
        if (problems != QStringList{QStringLiteral("ok")}) {
            return fail("it is damaged (" + problems.join(QStringLiteral("; ")).toStdString() +
                        ")");
        }
        if (version > SchemaVersion()) {
            return fail("its schema version " + std::to_string(version) +
                        " is newer than this release's " + std::to_string(SchemaVersion()));
        }
        if (One(db, QStringLiteral("PRAGMA journal_mode = WAL")).toString() !=
            QLatin1String("wal")) {
            return fail("it cannot be switched to WAL mode");
        }
        // In WAL mode only FULL syncs every commit: a change acknowledged survives power loss.
        Run(db, QStringLiteral("PRAGMA synchronous = FULL"));
        Migrate(db, version);
        opened.state = Load(db);
    } catch (const SqlFailure& failure) {
        return fail(failure.what);
    }
    // Handed over only after Load succeeded, so a caller with a non-null database also has its
    // full state.
    opened.database = std::move(database);
    return opened;
}

// Runs the whole write in one transaction and returns an empty text only after the commit. An
// error from a statement and one from the commit take the same way out: roll back, forget the
// devices concerned, report.
std::string SiteDatabase::Write(const SiteWrite& write) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        return "The site database " + path_ +
               " could not store the change: " + db.lastError().text().toStdString();
    }
    std::string error = WriteAll(write);
    if (error.empty() && !db.commit()) {
        error = db.lastError().text().toStdString();
    }
    if (error.empty()) {
        // Only after the commit: stored_ has to match the file, or WriteDevice would skip rows
        // that were never stored.
        for (const auto& [id, device] : write.devices) {
            stored_[id] = device;
        }
        keptFrom_ = std::max(keptFrom_, write.keepFrom);
        return {};
    }
    db.rollback();
    // Whatever of this write reached the file is unknown now: those devices are written whole
    // the next time.
    for (const auto& [id, device] : write.devices) {
        stored_.erase(id);
    }
    return "The site database " + path_ + " could not store the change: " + error;
}

// Looks the statement up by its text, not by its pointer, so equal literals share one query. The
// map owns the query, and the reference stays valid until the destructor clears the map. One that
// fails to prepare is not kept, so the next call tries again.
QSqlQuery& SiteDatabase::Statement(const char* sql) {
    const auto known = statements_.find(std::string_view(sql));
    if (known != statements_.end()) {
        return *known->second;
    }
    auto query = std::make_unique<QSqlQuery>(QSqlDatabase::database(connection_, false));
    if (!query->prepare(QString::fromLatin1(sql))) {
        throw SqlFailure{query->lastError().text().toStdString()};
    }
    return *statements_.emplace(sql, std::move(query)).first->second;
}

// Binds by position from 0. The query still holds the values of its last run, so the caller has to
// pass one value for every placeholder.
void SiteDatabase::Exec(const char* sql, const QVariantList& values) {
    QSqlQuery& query = Statement(sql);
    for (int k = 0; k < values.size(); ++k) {
        query.bindValue(k, values[k]);
    }
    if (!query.exec()) {
        throw SqlFailure{query.lastError().text().toStdString()};
    }
}

// Compares with the last committed copy and writes only what differs. Without a copy, `was` is
// null and every row is written: one for the device, and an input and an output row for each of
// the kSitePorts ports.
void SiteDatabase::WriteDevice(const std::string& id, const SiteDeviceState& device) {
    const auto known = stored_.find(id);
    const SiteDeviceState* was = known == stored_.end() ? nullptr : &known->second;
    if (was == nullptr || was->displayName != device.displayName || was->tags != device.tags) {
        // REPLACE goes by the primary key, so the same statement adds a missing row and overwrites
        // an existing one.
        Exec("INSERT OR REPLACE INTO devices VALUES (?, ?, ?, ?)",
             {Text(id), Text(device.displayName), Text(device.tags.room), Text(device.tags.rack)});
    }
    for (int k = 0; k < kSitePorts; ++k) {
        if (was == nullptr || was->inputLabels[k] != device.inputLabels[k]) {
            Exec("INSERT OR REPLACE INTO inputs VALUES (?, ?, ?)",
                 {Text(id), k + 1, Text(device.inputLabels[k])});
        }
        const std::optional<OutputLock>& lock = device.locks[k];
        // Label, route and lock share one row, so a change to one of them writes all three again.
        if (was == nullptr || was->outputLabels[k] != device.outputLabels[k] ||
            was->routes[k] != device.routes[k] || was->locks[k] != lock) {
            Exec("INSERT OR REPLACE INTO outputs VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {Text(id), k + 1, Text(device.outputLabels[k]), Optional(device.routes[k]),
                  lock ? QVariant(Text(lock->owner)) : QVariant(QMetaType::fromType<QString>()),
                  lock ? QVariant(static_cast<qlonglong>(lock->since))
                       : QVariant(QMetaType::fromType<qlonglong>()),
                  lock ? Optional(lock->input) : Optional(std::nullopt)});
        }
    }
}

// Runs inside the transaction that Write opened and neither commits nor rolls back. The first
// failure stops the rest and comes back as text.
std::string SiteDatabase::WriteAll(const SiteWrite& write) {
    try {
        for (const auto& [id, device] : write.devices) {
            WriteDevice(id, device);
        }
        for (const auto& [name, scene] : write.scenes) {
            // The old routes go first, so that routes no longer in the scene do not stay behind;
            // for a deleted scene (nullopt) the loop below then has nothing to insert.
            Exec("DELETE FROM scene_routes WHERE scene = ?", {Text(name)});
            for (const Route& route : scene ? scene->routes : std::vector<Route>()) {
                Exec("INSERT INTO scene_routes VALUES (?, ?, ?, ?)",
                     {Text(name), Text(route.device), route.output, route.input});
            }
        }
        for (const Change& c : write.changes) {
            // The values follow the column order of the history table, since the statement names
            // no columns. The ids have to be set already; SiteModel::Commit numbers the entries.
            Exec("INSERT INTO history VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {static_cast<qlonglong>(c.id), static_cast<qlonglong>(c.time), Text(c.by),
                  Text(c.via), Text(c.address), Text(c.device), KindName(c.kind), c.number,
                  Text(c.subject), Text(c.before), Text(c.after), c.ok, Text(c.outcome), c.undo,
                  c.undone});
        }
        for (std::int64_t id : write.undone) {
            Exec("UPDATE history SET undone = 1 WHERE id = ?", {static_cast<qlonglong>(id)});
        }
        // Runs after the inserts, since retention may drop an entry of this same write. With
        // keepFrom 51 the ids up to 50 go, and later writes that still say 51 skip the DELETE.
        // keptFrom_ starts at 0, so the first positive keepFrom after opening does run it.
        if (write.keepFrom > keptFrom_) {
            Exec("DELETE FROM history WHERE id < ?", {static_cast<qlonglong>(write.keepFrom)});
        }
    } catch (const SqlFailure& failure) {
        return failure.what;
    }
    return {};
}

std::string SiteDatabasePath(const std::string& stateFolder) {
    return stateFolder + "/site.db";
}
