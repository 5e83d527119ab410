#pragma once

// Bootfeed's real window against switcher-sim in loader mode on a pseudo-terminal, for the
// end-to-end test, the transfer benchmark and the screenshot: a private port directory, the sim
// registered as COM7, firmware files made with slgtool, and message boxes recorded instead of
// shown.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/qt/QtMessageBoxes.h"
#include "common/serial/PortMap.h"
#include "loader/main/LoaderWindow.h"
#include "tests/support/SimProcess.h"

class BootfeedSession {
public:
    static constexpr unsigned kCom = 7;

    BootfeedSession() {
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        // Every other number leads nowhere, so that the machine's own ports stay out.
        for (unsigned n = 1; n <= 30; ++n) {
            portmap::Register(n, Path("absent"));
        }
        QtMessageBoxes::SetExecHookForTests([this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                boxes.push_back(box->text().toStdString());
            }
            return int{QMessageBox::Ok};
        });
    }
    ~BootfeedSession() {
        window_.reset();
        QtMessageBoxes::SetExecHookForTests({});
        sim_.reset();
    }
    BootfeedSession(const BootfeedSession&) = delete;
    BootfeedSession& operator=(const BootfeedSession&) = delete;

    std::string Path(const char* name) const {
        return dir_.filePath(QString::fromUtf8(name)).toStdString();
    }

    // An slg file of `hexLines` Intel HEX lines, made and derived by slgtool; empty on failure.
    std::string MakeSlg(int hexLines) {
        const QString hex = QString::fromStdString(Path("fw.hex"));
        const QString slg = QString::fromStdString(Path("fw.slg"));
        const bool made = RunTool({QStringLiteral("make"), QStringLiteral("--lines"),
                                   QString::number(hexLines), hex}) &&
                          RunTool({QStringLiteral("derive"), hex, slg, QStringLiteral("--seed"),
                                   QStringLiteral("7")});
        return made ? slg.toStdString() : std::string();
    }

    // Starts switcher-sim --loader on COM7 with `options`; true once it is ready.
    bool StartSim(const std::vector<std::string>& options) {
        std::vector<std::string> args{"--loader", "--com", std::to_string(kCom)};
        args.insert(args.end(), options.begin(), options.end());
        sim_.emplace(args);
        return sim_->WaitFor("ready");
    }
    bool SimSaid(const char* text) { return sim_ && sim_->Said(text); }
    // Waits for the sim's next `text` after the ones waited for before.
    bool SimWaitFor(const char* text) { return sim_ && sim_->WaitFor(text); }
    // Ends the sim, so that what it says at its end can be read; its exit status.
    int StopSim() { return sim_ ? sim_->Terminate() : -1; }
    std::string SimOutput() { return sim_ ? sim_->Output() : std::string(); }

    // Opens the window (which scans the ports), connects COM7 and waits for the model.
    bool Connect(const char* model) {
        window_ = std::make_unique<LoaderWindow>();
        window_->show();
        auto* ports = window_->findChild<QComboBox*>(QStringLiteral("1006"));
        const int entry = ports->findText(QStringLiteral("COM%1").arg(kCom));
        if (entry < 0) {
            return false;
        }
        ports->setCurrentIndex(entry);
        Click("1008");
        auto* modelEdit = window_->findChild<QLineEdit*>(QStringLiteral("1010"));
        return WaitFor([&] { return modelEdit->text() == QString::fromUtf8(model); });
    }
    // Types the path into edit 1001 and presses "Update".
    void Update(const std::string& path) {
        window_->findChild<QLineEdit*>(QStringLiteral("1001"))
            ->setText(QString::fromStdString(path));
        Click("1003");
    }
    void Click(const char* id) { window_->findChild<QPushButton*>(QString::fromUtf8(id))->click(); }
    LoaderWindow& Window() { return *window_; }
    std::string Log() { return window_->Dialog().LogTextField(); }

    // Runs the event loop until `done` holds. The loop sleeps between events, as the program's
    // own does: a loop that spins would hand the user-interface thread a different timing from
    // the one operators get, and on a loaded machine would lose its processor at random.
    template <class Pred>
    bool WaitFor(Pred done, int timeoutMs = 120000) {
        QElapsedTimer clock;
        clock.start();
        QTimer check;  // wakes the loop for a condition no event announces
        check.start(20);
        while (!done() && clock.elapsed() < timeoutMs) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return done();
    }

    std::vector<std::string> boxes;

private:
    bool RunTool(const QStringList& arguments) {
        QProcess tool;
        tool.start(QStringLiteral(SLGTOOL_PATH), arguments);
        return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }

    QTemporaryDir dir_;
    std::optional<SimProcess> sim_;
    std::unique_ptr<LoaderWindow> window_;
};
