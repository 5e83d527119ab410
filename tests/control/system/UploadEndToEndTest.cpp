// The in-tool upload against switcher-sim: the real main-dialog receive path and send helper, the
// real serial driver on the sim's pseudo-terminal, and real UDP sockets on loopback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/firmware/TestFirmware.h"
#include "common/qt/QtUiThread.h"
#include "common/serial/CSerialLink.h"
#include "control/main/CMainDlg.h"
#include "tests/control/system/SystemPageFixture.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/FreePort.h"
#include "tests/support/QuietPages.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

// The simulator registers under this number and the test types it as the port, so both must use
// the same value.
constexpr unsigned kComNumber = 7;

// Drops what the dialog writes and returns an empty name, as the tests look only at the system
// page and the links.
class NoMainView : public IMainView {
public:
    void SetNameText(const std::string&) override {}
    std::string NameText() const override { return {}; }
    void SetNameEditable(bool) override {}
    void SetEditCaption(const std::string&) override {}
    void ShowPage(int) override {}
};

// The network link as the network page keeps it once a device is connected: datagrams to the
// device's address and port, and its answers into the main dialog.
class LoopbackNetLink : public INetConnectPageOps {
public:
    // The handler keeps a reference to the sink, so the sink must outlive this object. The tests
    // ensure it: the dialog is a fixture member and the link a local variable.
    LoopbackNetLink(INetworkTextSink& sink, quint16 devicePort) : devicePort_(devicePort) {
        // Port 0 lets the system pick a free port, to which the device's answers come back.
        socket_.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket_, &QUdpSocket::readyRead, [this, &sink] {
            // Qt does not signal readyRead again while a datagram is left unread, so the queue is
            // emptied each time.
            while (socket_.hasPendingDatagrams()) {
                // The array has to stay in a variable, because the sink gets only a view of its
                // bytes.
                const QByteArray data = socket_.receiveDatagram().data();
                sink.FeedNetworkText(std::string_view(data.constData(), data.size()));
            }
        });
    }
    void RequestFullStateUdp() override {}
    void SendUdpFrame(const std::string& text) override {
        socket_.writeDatagram(text.data(), static_cast<qint64>(text.size()),
                              QHostAddress::LocalHost, devicePort_);
    }

private:
    QUdpSocket socket_;
    quint16 devicePort_;
};

std::string ReadFile(const std::string& path) {
    // Binary mode keeps line ends as they are, so the comparison is byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class UploadEndToEnd : public ::testing::Test {
protected:
    UploadEndToEnd() {
        ::setenv("XDG_CONFIG_HOME", dir.Path("config").c_str(), 1);
        device.machineCheck = 0;
    }

    void StartSim(std::vector<std::string> link) {
        // The caller names the kind of link; the options common to both tests are added behind it.
        link.insert(link.end(),
                    {"--check", "1", "--resend", "997", "--received", received, "--stdin", "-q"});
        sim.emplace(link);
        ASSERT_TRUE(sim->WaitFor("ready")) << sim->Output();
    }

    // The quiet pages fill the slots that an upload does not use.
    void Attach(INetConnectPageOps& net) { dlg.AttachPages({quiet, quiet, quiet, net, page}); }

    template <class Pred>
    bool WaitFor(Pred done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < end) {
            // The dialog, serial driver and sockets get their input from this thread's event loop,
            // so a plain sleep would stall the upload.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // Asked once more, so that a condition met in the last round before the deadline still
        // counts.
        return done();
    }

    // "Updata FW" with a multi-thousand-line file; the sim checks, starts and asks for every
    // line, some twice, until the end record.
    void UploadAndCompare() {
        const std::string firmware = MakeTestFirmware(4000);
        view.path = dir.Write("fw.hex", firmware);
        page.OnUpdataFw();
        ASSERT_TRUE(WaitFor([&] {
            return !view.log.empty() && view.log.back().rfind("Time:", 0) == 0;
        })) << sim->Output();
        // The simulator is another process and writes its file in its own time, so the file may be
        // read only after this message.
        ASSERT_TRUE(WaitFor([&] { return sim->Said("received lines written"); })) << sim->Output();
        // Lines sent twice must appear once in the received file, or the two texts would differ.
        EXPECT_EQ(ReadFile(received), firmware);
        EXPECT_EQ(view.log.front(), "Start updata FW...");
        // With a repeat at every 997th line of 4000, the repeats fall on 997, 1994, 2991 and 3988,
        // hence four.
        EXPECT_EQ(std::count(view.log.begin(), view.log.end(), "R"), 4);
        // The time line is the last entry, so the completion line is the one before it.
        EXPECT_EQ(view.log[view.log.size() - 2], "Send File Complate!");
        EXPECT_TRUE(boxes.shown.empty());
    }

    // Members are built in this order and destroyed in reverse: received needs dir, the dialog
    // needs the link, boxes and views above it, and the page needs the dialog's context, the
    // timers and the view.
    TempDir dir;
    std::string received = dir.Path("received.hex");
    std::optional<SimProcess> sim;

    QtUiThread ui;
    CSerialLink serial{ui};
    FakeMessageBoxes boxes;
    NoMainView mainView;
    FakePortChoiceView portView;  // the sim's COM number typed, as no scan runs
    CMainDlg dlg{serial, ui, boxes, mainView, portView};
    DeviceState& device = dlg.Device();
    QuietPages quiet;
    FakeTimerHost timers;
    RecordingSystemView view;
    CSystemPage page{dlg.Context(), timers, view};
};

TEST_F(UploadEndToEnd, SerialLink_DeviceReceivesEveryLineOfTheFile) {
    // Started first, because the COM number must be registered before the dialog can connect to
    // it.
    StartSim({"--com", std::to_string(kComNumber)});
    // AttachPages needs a network link even here, so it gets one aimed at a port that the
    // simulator is not told about.
    LoopbackNetLink unused(dlg, FreeLoopbackPort());
    Attach(unused);
    portView.Type("COM" + std::to_string(kComNumber));
    dlg.OnConnectClicked();
    ASSERT_EQ(dlg.Links().serialOpen, 1) << (boxes.shown.empty() ? "" : boxes.shown.front());
    UploadAndCompare();
    dlg.ToggleConnection();
}

TEST_F(UploadEndToEnd, NetworkLink_DeviceReceivesEveryLineOfTheFile) {
    const quint16 port = FreeLoopbackPort();
    StartSim({"--udp", "127.0.0.1", "--udp-port", std::to_string(port)});
    LoopbackNetLink net(dlg, port);
    Attach(net);
    // No network page runs here to report a connection, so the test marks the link as up itself.
    dlg.Links().networkOn = 1;
    UploadAndCompare();
}

}  // namespace

int main(int argc, char** argv) {
    // Sockets and event processing need an application object, so it is created before the tests
    // run. The core class is enough because no widget is built.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
