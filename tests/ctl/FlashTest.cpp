// lumarixctl flash against switcher-sim in loader mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "tests/ctl/CtlProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Waits for the tool to end and gives its exit code. A tool that cannot start or crashes gives a
// negative number, so comparing with 0 catches that too.
int Slgtool(const QStringList& args) {
    return QProcess::execute(QStringLiteral(SLGTOOL_PATH), args);
}

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set in the test's own environment, which the processes started later inherit; it
        // therefore has to come before Loader and RunCtl.
        setenv("XDG_CONFIG_HOME", dir.Root().c_str(), 1);
        // 16381 Intel HEX lines derive to an slg file of 16382 lines, the line table's capacity.
        ASSERT_EQ(Slgtool({QStringLiteral("make"), QStringLiteral("--lines"),
                           QStringLiteral("16381"), Path("fw.hex")}),
                  0);
        ASSERT_EQ(Slgtool({QStringLiteral("derive"), Path("fw.hex"), Path("fw.slg")}), 0);
    }

    QString Path(const char* name) const { return QString::fromStdString(dir.Path(name)); }

    // Puts the common options ahead of the test's own and replaces any earlier simulator. The
    // readiness check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    SimProcess& Loader(unsigned com, std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--com", std::to_string(com), "--loader", "--stdin"});
        sim = std::make_unique<SimProcess>(extra, dir.Root());
        EXPECT_TRUE(sim->WaitFor("ready")) << sim->Output();
        return *sim;
    }

    TempDir dir;
    // Declared after dir and so destroyed first: the simulator object goes while the directory it
    // was given still exists.
    std::unique_ptr<SimProcess> sim;
};

TEST_F(FlashTest, FullTable_WithResendsAndByNumberRequests_ArrivesEqualToTheFile) {
    Loader(11, {"--model", "3", "--by-number", "--resend", "997", "--received",
                dir.Path("received.slg")});
    const CtlResult r = RunCtl({QStringLiteral("--port"), QStringLiteral("COM11"),
                                QStringLiteral("--json"), QStringLiteral("flash"), Path("fw.slg")},
                               120000);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<QString> events;
    // The output is one JSON object per line. Splitting after the final newline leaves an empty
    // piece, which is skipped; a line that is not a JSON object would show up as an empty event
    // name.
    for (const auto& line : QByteArray::fromStdString(r.out).split('\n')) {
        if (!line.isEmpty()) {
            events.push_back(
                QJsonDocument::fromJson(line).object()[QStringLiteral("event")].toString());
        }
    }
    // Guards the indexing below: front, [1] and back are three different events only from this
    // size on. What comes between start and done is left open.
    ASSERT_GE(events.size(), 3U) << r.out;
    EXPECT_EQ(events.front(), QStringLiteral("model"));
    EXPECT_EQ(events[1], QStringLiteral("start"));
    EXPECT_EQ(events.back(), QStringLiteral("done"));
    // The received file is the simulator's, a separate process, so lumarixctl's exit alone does
    // not tell that it is ready to compare.
    ASSERT_TRUE(sim->WaitFor("transfer")) << sim->Output();
    EXPECT_EQ(Slgtool({QStringLiteral("compare"), Path("fw.slg"), Path("received.slg")}), 0);
}

TEST_F(FlashTest, RefusedFiles_EndWithStatus4AndTheLoadersText) {
    Loader(12, {"--model", "1"});
    ::mkfifo(dir.Path("fifo").c_str(), 0600);
    struct Case {
        QString file;
        const char* text;
    };
    // fw.slg from SetUp has 16382 lines, far above the 2870 of this model. Nobody opens the fifo
    // for writing, so a plain blocking open for reading would hang instead of reaching the
    // refusal.
    const Case cases[] = {
        {Path("fw.slg"), "FW is not match!"},  // QAV10 takes 2870 lines
        {Path("nothing.slg"), "No such file"},
        {QString::fromStdString(dir.Root()), "not a regular file"},
        {Path("fifo"), "not a regular file"},
    };
    for (const auto& c : cases) {
        const CtlResult r = RunCtl(
            {QStringLiteral("--port"), QStringLiteral("COM12"), QStringLiteral("flash"), c.file});
        EXPECT_EQ(r.status, 4) << c.file.toStdString() << ": " << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    // Covers all four refusals at once, and has to stand before theirs.hex is flashed, because
    // that one is accepted by the same simulator.
    EXPECT_FALSE(sim->Said("@ W 94")) << "no transfer was started";

    // Signatures of another firmware build, named in the settings folder as for Bootfeed: a
    // file with them is taken, one with the built-in ones is not.
    ASSERT_EQ(Slgtool({QStringLiteral("make"), QStringLiteral("--lines"), QStringLiteral("100"),
                       Path("ours.hex")}),
              0);
    // The order makes the two files differ: both make calls have the same options, but ours.hex is
    // written before firmware.ini exists and theirs.hex after it.
    std::filesystem::create_directories(dir.Path("lumarix"));
    dir.Write("lumarix/firmware.ini",
              "[firmware]\nsignatures=111111111111, 222222222222, 33333333\n");
    ASSERT_EQ(Slgtool({QStringLiteral("make"), QStringLiteral("--lines"), QStringLiteral("100"),
                       Path("theirs.hex")}),
              0);
    const auto flash = [&](const char* file) {
        return RunCtl({QStringLiteral("--port"), QStringLiteral("COM12"), QStringLiteral("flash"),
                       Path(file)});
    };
    // At 100 Intel HEX lines neither file comes near the model's limit, so the refusal here is
    // about the signatures and not the size.
    const CtlResult ours = flash("ours.hex");
    EXPECT_EQ(ours.status, 4) << ours.err;
    EXPECT_NE(ours.err.find("File is not FW Stype!"), std::string::npos) << ours.err;
    const CtlResult theirs = flash("theirs.hex");
    EXPECT_EQ(theirs.status, 0) << theirs.err;
}

TEST_F(FlashTest, CtrlC_DuringTheTransfer_EndsWithStatus1AndReleasesThePort) {
    Loader(13, {"--model", "3", "--pace-baud", "115200"});
    QProcess flash;
    flash.start(QStringLiteral(LUMARIXCTL_PATH), {QStringLiteral("--port"), QStringLiteral("COM13"),
                                                  QStringLiteral("flash"), Path("fw.slg")});
    ASSERT_TRUE(flash.waitForStarted());
    std::string err;
    // Waits at most about 10 seconds. The text is gathered in err because "Sending" may arrive
    // split over two reads.
    for (int i = 0; i < 100 && err.find("Sending") == std::string::npos; ++i) {
        flash.waitForReadyRead(100);
        err += flash.readAllStandardError().toStdString();
    }
    // The signal must not go out earlier, or it would test an interrupt before the transfer
    // instead of during it.
    ASSERT_NE(err.find("Sending"), std::string::npos) << err;
    ::kill(static_cast<pid_t>(flash.processId()), SIGINT);
    ASSERT_TRUE(flash.waitForFinished(10000));
    err += flash.readAllStandardError().toStdString();
    // A process killed by SIGINT's default action would report CrashExit; a normal exit shows that
    // lumarixctl handled the signal and ended by itself.
    EXPECT_EQ(flash.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(flash.exitCode(), 1);
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    const auto path = portmap::DevicePath(13);
    ASSERT_TRUE(path);
    // The simulator is still held by the fixture at this point, so the probe concerns a port whose
    // other end has not been taken down by the test.
    EXPECT_EQ(posixport::Probe(*path), 0) << "the port is free again";
}

}  // namespace
