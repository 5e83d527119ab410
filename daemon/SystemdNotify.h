#pragma once

#include <QObject>
#include <QTimer>
#include <string>

// What the service tells systemd through the socket that NOTIFY_SOCKET names: ready, reloading,
// stopping, a status line, and the watchdog's pings. Without NOTIFY_SOCKET (started by hand, or
// by a unit that is not Type=notify) every call does nothing.
class SystemdNotify : public QObject {
    Q_OBJECT
public:
    explicit SystemdNotify(QObject* parent = nullptr);

    // Configuration read, locks taken, the event loop about to run. The broker and the devices
    // are not waited for: a broker that comes up after the service is the ordinary boot race.
    void Ready();
    void Reloading();
    void Stopping();
    // Sent only when it differs from the last one.
    void Status(const std::string& text);
    // Pings WATCHDOG=1 from the event loop at half the interval systemd asks for (WATCHDOG_USEC,
    // for this process by WATCHDOG_PID), so that a loop that hangs stops them; nothing when
    // systemd asks for none.
    void StartWatchdog();

private:
    QTimer watchdog_;
    std::string status_;
};
