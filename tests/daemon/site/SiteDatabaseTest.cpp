/*
 * Checks that the site's state survives in its SQLite file: through a normal close, an upgrade, a
 * kill of the writing process and files that can't be used. Most tests open the file, change the
 * site through a SiteModel that writes to the opened database, then open the file again and
 * compare. The database must outlive the model that writes to it, and a test that edits the file
 * by other means first closes the earlier connection. Where an open has to fail, the file's bytes
 * are compared as well, because a refusal must not alter it.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "daemon/site/SiteDatabase.h"
#include "daemon/site/SiteModel.h"
#include "tests/support/TempDir.h"

namespace {

// Binary mode, so that the comparison sees the exact bytes on each platform.
std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A site with a bit of everything: labels, tags, routes, a lock, a scene, an undone change.
void Populate(SiteModel& model, std::int64_t& now) {
    const Actor alice{"alice", "http", "127.0.0.1", false};
    // The model answers with an error text, and an empty one means the change was taken. ASSERT
    // leaves only this function, so a caller carries on after a failure here.
    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 3, "Apple TV"), "");
    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Output, 6, "Projector left"), "");
    ASSERT_EQ(model.SetDisplayName(alice, "bar", "Bar"), "");
    ASSERT_EQ(model.SetTags(alice, "bar", {"Ground floor", "Rack 1"}), "");
    model.ReportRoutes("hall", {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(model.Lock(alice, "hall", 6), "");
    ASSERT_EQ(model.RouteDone(alice, {"hall", 6, 3}, true, "OK"), "");
    // A route the device did not carry out is recorded too, and has to come back as failed.
    ASSERT_EQ(model.RouteDone(alice, {"hall", 1, 8}, false, "no answer"), "");
    ASSERT_EQ(model.SaveSceneFromCurrent(alice, "Lecture", {{"hall", {6, 2}}}), "");
    // Moves the clock, so the changes that follow get a later time and a mix-up of times would
    // show in the comparison.
    now += 5000;
    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 4, "Camera"), "");
    // Takes back the label set one line above. This gives the history one undone entry and one
    // entry that is the undo.
    ASSERT_EQ(model.PlanUndo(alice, 1, false).applied, 1u);
    // Saved and deleted again, so that a scene left behind in the file would show up after the
    // next open.
    ASSERT_EQ(model.SaveScene(alice, "Gone", {{"bar", 1, 1}}), "");
    ASSERT_EQ(model.DeleteScene(alice, "Gone"), "");
}

TEST(SiteDatabase, WhatIsStoredComesBackAsItWas) {
    TempDir dir;
    const std::string file = dir.Path("state/lumarix/site.db");  // the folder is made
    std::int64_t now = 1'700'000'000'000;
    // Lives outside the block, which closes the database; the comparison is then against what the
    // file gave back, not against anything still in memory.
    SiteState stored;
    {
        SiteDatabase::Opened opened = SiteDatabase::Open(file);
        ASSERT_EQ(opened.error, "");
        SiteModel model({"hall", "bar"}, std::move(opened.state), *opened.database,
                        [&] { return now; });
        Populate(model, now);
        stored = model.State();
    }
    SiteDatabase::Opened again = SiteDatabase::Open(file);
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(again.state, stored);
    const auto& history = again.state.history;
    EXPECT_EQ(std::count_if(history.begin(), history.end(), [](const Change& c) { return c.undo; }),
              1);
    EXPECT_EQ(
        std::count_if(history.begin(), history.end(), [](const Change& c) { return c.undone; }), 1);

    // The history goes on with new ids after a restart.
    SiteModel model({"hall", "bar"}, std::move(again.state), *again.database, [&] { return now; });
    ASSERT_EQ(model.SetLabel({"bob", "mqtt", "", false}, "bar", PortKind::Input, 1, "DJ"), "");
    // The ids carry on from the highest one stored. Starting again at 1 would clash with the old
    // entries.
    EXPECT_EQ(model.State().history.back().id, stored.history.back().id + 1);

    // A connection writes only the rows that changed: each kind of change after the first
    // write of a device comes back too.
    const Actor bob{"bob", "http", "", false};
    ASSERT_EQ(model.RouteDone(bob, {"hall", 2, 5}, true, "OK"), "");
    ASSERT_EQ(model.Unlock({"alice", "http", "", false}, "hall", 6), "");
    ASSERT_EQ(model.Lock(bob, "hall", 1), "");
    ASSERT_EQ(model.SetLabel(bob, "hall", PortKind::Output, 2, "Stage"), "");
    ASSERT_EQ(model.SetTags(bob, "hall", {"Hall", ""}), "");
    ASSERT_EQ(model.SetDisplayName(bob, "hall", "Main hall"), "");
    // Sets the label from "DJ" back to the input's default name, which the file has to reflect as
    // well.
    ASSERT_EQ(model.SetLabel(bob, "bar", PortKind::Input, 1, "Input 1"), "");
    // Opened a second time while the model's own connection is still in use, so this reads only
    // what has been committed.
    EXPECT_EQ(SiteDatabase::Open(file).state, model.State());
}

TEST(SiteDatabase, IsInWalModeAtTheCurrentSchemaVersion) {
    TempDir dir;
    const std::string file = dir.Path("site.db");
    // The result is a temporary, so the database is closed again at the end of this statement.
    ASSERT_EQ(SiteDatabase::Open(file).error, "");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
        db.setDatabaseName(QString::fromStdString(file));
        ASSERT_TRUE(db.open());
        QSqlQuery mode(QStringLiteral("PRAGMA journal_mode"), db);
        ASSERT_TRUE(mode.next());
        EXPECT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
        QSqlQuery version(QStringLiteral("PRAGMA user_version"), db);
        ASSERT_TRUE(version.next());
        EXPECT_EQ(version.value(0).toInt(), SiteDatabase::SchemaVersion());
        // The first release's file is brought up to date as it is opened.
        QSqlQuery(QStringLiteral("PRAGMA user_version = 1"), db);
    }
    // The database and query objects must be gone before the connection is removed, which is why
    // they sit in a block.
    QSqlDatabase::removeDatabase(QStringLiteral("t"));
    // Only the number was set back to 1; the tables are still the current ones. The step up from
    // there has to cope with what already exists.
    ASSERT_EQ(SiteDatabase::Open(file).error, "");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
        db.setDatabaseName(QString::fromStdString(file));
        ASSERT_TRUE(db.open());
        QSqlQuery version(QStringLiteral("PRAGMA user_version"), db);
        ASSERT_TRUE(version.next());
        EXPECT_EQ(version.value(0).toInt(), SiteDatabase::SchemaVersion());
        // A newer release's file is refused, not downgraded.
        QSqlQuery(QStringLiteral("PRAGMA user_version = 99"), db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("t"));
    // Read once the connection is closed, so the 99 is in the file itself and the comparison below
    // covers it.
    const std::string bytes = Bytes(file);
    const std::string error = SiteDatabase::Open(file).error;
    EXPECT_NE(error.find("schema version 99 is newer than this release's " +
                         std::to_string(SiteDatabase::SchemaVersion())),
              std::string::npos)
        << error;
    EXPECT_EQ(Bytes(file), bytes);
}

TEST(SiteDatabase, AFileThatIsNoDatabaseIsAnErrorAndLeftAsItIs) {
    TempDir dir;
    const struct {
        std::string bytes;
        std::string says;
    } cases[] = {
        {"this is a text file, not a database, and long enough to be one\n", "not a database"},
        {std::string(4096, '\xff'), "not a database"},
    };
    for (const auto& c : cases) {
        // Writes to the same path for each case, replacing the file of the one before.
        const std::string file = dir.Write("site.db", c.bytes);
        const SiteDatabase::Opened opened = SiteDatabase::Open(file);
        EXPECT_EQ(opened.database, nullptr);
        EXPECT_NE(opened.error.find("The site database " + file + " cannot be used"),
                  std::string::npos)
            << opened.error;
        EXPECT_NE(opened.error.find(c.says), std::string::npos) << opened.error;
        EXPECT_NE(opened.error.find("It is left as it is"), std::string::npos);
        EXPECT_EQ(Bytes(file), c.bytes);
    }
    std::filesystem::create_directory(dir.Path("folder.db"));
    // A folder gets a message of its own, rather than the one for a file that is no database.
    EXPECT_NE(SiteDatabase::Open(dir.Path("folder.db")).error.find("it is a folder"),
              std::string::npos);
}

TEST(SiteDatabase, ADamagedPageIsFoundAtOpen) {
    TempDir dir;
    const std::string file = dir.Path("site.db");
    {
        SiteDatabase::Opened opened = SiteDatabase::Open(file);
        ASSERT_EQ(opened.error, "");
        std::int64_t now = 0;
        SiteModel model({"hall", "bar"}, {}, *opened.database, [&] { return now; });
        Populate(model, now);
    }
    // Closing the last connection folds the WAL into the file; scribble over its second page.
    std::string bytes = Bytes(file);
    // More than two pages of 4096 bytes, so that the second page exists as a whole.
    ASSERT_GT(bytes.size(), 8192u);
    // Leaves the first page and the first 8 bytes of the second as they are and fills bytes 4104
    // to 8191. The file still starts like a database, so the damage has to be found by a check of
    // its contents.
    std::fill(bytes.begin() + 4096 + 8, bytes.begin() + 8192, '\x5a');
    dir.Write("site.db", bytes);
    const std::string error = SiteDatabase::Open(file).error;
    EXPECT_NE(error.find("cannot be used: it is damaged"), std::string::npos) << error;
    EXPECT_EQ(Bytes(file), bytes);
}

TEST(SiteDatabase, EveryAcknowledgedChangeSurvivesKillAndNoneIsHalf) {
    TempDir dir;
    const std::string file = dir.Path("site.db");
    QProcess writer;
    writer.start(QStringLiteral(SITE_DB_WRITER), {QString::fromStdString(file)});
    ASSERT_TRUE(writer.waitForStarted());
    int acknowledged = 0;
    // Stops at 200 acknowledged changes, or earlier if the writer ends or says nothing for five
    // seconds; the check after the kill then fails with the writer's error output.
    while (acknowledged < 200 && writer.state() == QProcess::Running) {
        // Looks for a buffered line first: waiting for new data while one is already there could
        // use up the five seconds for nothing.
        if (!writer.canReadLine() && !writer.waitForReadyRead(5000)) {
            break;
        }
        while (writer.canReadLine()) {
            const QByteArray line = writer.readLine().trimmed();
            ASSERT_TRUE(line.startsWith("ack ")) << line.toStdString();
            // "ack 57" gives 57. Several lines can arrive together, so the count may end above
            // 200.
            acknowledged = line.mid(4).toInt();
        }
    }
    writer.kill();  // SIGKILL, in the middle of the next change
    writer.waitForFinished();
    ASSERT_GE(acknowledged, 200) << writer.readAllStandardError().toStdString();

    SiteDatabase::Opened opened = SiteDatabase::Open(file);
    ASSERT_EQ(opened.error, "");
    const std::vector<Change>& history = opened.state.history;
    // May be more than were acknowledged: the kill can fall between the commit of a change and its
    // line of output.
    ASSERT_GE(history.size(), static_cast<std::size_t>(acknowledged));
    // Every change complete: its history entry and the label it set agree, for every input.
    std::array<std::string, kSitePorts> last;
    for (std::size_t k = 0; k < history.size(); ++k) {
        // Change k + 1 has that number as its id and in its label, so a lost or repeated entry
        // shows up as a gap.
        ASSERT_EQ(history[k].id, static_cast<std::int64_t>(k + 1));
        ASSERT_EQ(history[k].after, "Label " + std::to_string(k + 1));
        // Replays the history: a later label for the same input replaces the earlier one. Inputs
        // count from 1, hence the - 1.
        last[history[k].number - 1] = history[k].after;
    }
    // A history entry stored without its label, or a label without its entry, would make the two
    // differ. Inputs not yet written are empty on both sides.
    EXPECT_EQ(opened.state.devices.at("hall").inputLabels, last);
}

}  // namespace
