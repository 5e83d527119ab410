#pragma once

#include <sys/socket.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Whether a host accepts TCP connections on a port, found out without blocking the event loop
// (only the name look-up waits): the broker connection is made only once its host answers, so
// that a host that drops the connection attempts holds nothing up. Each of the name's
// addresses is tried in turn.
class TcpProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int kPatienceMs = 10000;

    TcpProbe();
    ~TcpProbe() override;

    // `done` gets an empty text when a connection was accepted, else why none was; it is called
    // from the event loop, never from inside Start.
    void Start(const std::string& host, int port, std::function<void(const std::string&)> done);
    void Cancel();

private:
    void TryNext();
    void Writable();
    void Close();
    void Finish(const std::string& error);

    std::vector<sockaddr_storage> addresses_;
    std::vector<socklen_t> lengths_;
    std::size_t next_ = 0;
    std::string lastError_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer patience_;
    std::function<void(const std::string&)> done_;
};
