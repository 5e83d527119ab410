#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/qt/QtMessageBoxes.h"
#include "common/serial/PortMap.h"
#include "tests/support/ProcessUntil.h"
#include "tests/support/Pty.h"

// Readable failures for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// A pseudo-terminal standing in for a device, read while the event loop runs: the program's
// monitor thread waits for the user-interface thread to take every byte it received.
class FakeDevice {
public:
    const std::string& Path() const { return pty_.SlavePath(); }
    void Send(const std::string& text) { pty_.Write(text); }

    // Reads what the program wrote until it contains `expected` or the time is up.
    bool Receive(const std::string& expected, int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (received_.find(expected) == std::string::npos && clock.elapsed() < timeoutMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{pty_.MasterFd(), POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0) {
                char buf[256];
                const auto n = ::read(pty_.MasterFd(), buf, sizeof buf);
                if (n > 0) {
                    received_.append(buf, static_cast<std::size_t>(n));
                }
            }
        }
        return received_.find(expected) != std::string::npos;
    }
    const std::string& Received() const { return received_; }

    // Whether another program could take the port now, as the driver takes it.
    bool FreeForAnotherProgram() const {
        const int fd = ::open(Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return locked;
    }

private:
    Pty pty_;
    std::string received_;
};

// A private port directory with fake devices as COM numbers, and message boxes that record their
// texts instead of blocking. Every other number is linked to a missing device, so that the
// machine's own serial ports stay out of the test.
class PortFixture {
public:
    PortFixture() {
        for (unsigned n = 1; n <= 30; ++n) {
            portmap::Register(n, ports_.Root() + "/absent");
        }
        QtMessageBoxes::SetExecHookForTests([this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                boxes.push_back(box->text().toStdString());
            }
            return int{QMessageBox::Ok};
        });
    }
    ~PortFixture() { QtMessageBoxes::SetExecHookForTests({}); }
    PortFixture(const PortFixture&) = delete;
    PortFixture& operator=(const PortFixture&) = delete;

    FakeDevice& AddDevice(unsigned com) {
        auto& device = devices_[com];
        device = std::make_unique<FakeDevice>();
        portmap::Register(com, device->Path());
        return *device;
    }

    // The number's link names nothing any more, as when a link is taken away.
    void RemoveDevice(unsigned com) {
        portmap::Register(com, ports_.Root() + "/absent");
        devices_.erase(com);
    }

    std::vector<std::string> boxes;

private:
    TempPortDirectory ports_;
    std::map<unsigned, std::unique_ptr<FakeDevice>> devices_;
};
