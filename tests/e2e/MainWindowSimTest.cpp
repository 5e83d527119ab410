#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <filesystem>

#include "control/main/MainWindow.h"
#include "tests/control/mainwindow/PortFixture.h"

namespace {

// switcher-sim as COM `com`, ended when its standard input closes.
class Sim {
public:
    Sim(unsigned com, const char* name) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral(SWITCHER_SIM),
            {QStringLiteral("--com"), QString::number(com), QStringLiteral("--name"),
             QString::fromUtf8(name), QStringLiteral("--stdin"), QStringLiteral("--quiet")});
        link_ = portmap::PortDirectory() + "/com" + std::to_string(com);
    }
    ~Sim() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // True once the sim has put its pseudo-terminal behind the COM number.
    bool Registered() const {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(link_, ec);
        return !ec && target.filename() != "absent" && std::filesystem::exists(target, ec);
    }

private:
    QProcess process_;
    std::string link_;
};

TEST(MainWindowAgainstSim, ConnectingTheSimulatedDevice_ShowsItsNameFromTheFullStateReply) {
    PortFixture ports;
    Sim sim(5, "Lobby");
    ASSERT_TRUE(ProcessUntil([&] { return sim.Registered(); }));

    MainWindow window;
    window.show();
    auto* list = window.findChild<QComboBox*>(QStringLiteral("1000"));
    ASSERT_EQ(list->count(), 1);
    ASSERT_EQ(list->itemText(0), QStringLiteral("COM5"));
    window.findChild<QPushButton*>(QStringLiteral("1001"))->click();
    EXPECT_TRUE(ports.boxes.empty());

    auto* name = window.findChild<QLineEdit*>(QStringLiteral("1081"));
    EXPECT_TRUE(ProcessUntil([&] { return name->text() == QStringLiteral("Lobby"); }))
        << name->text().toStdString();
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("1042"));
    EXPECT_TRUE(ProcessUntil([&] {
        return log->toPlainText().contains(QStringLiteral("Load All config data success!"));
    })) << log->toPlainText().toStdString();
}

}  // namespace
