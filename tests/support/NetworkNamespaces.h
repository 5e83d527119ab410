#pragma once

#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

// Two network namespaces of the test's own, one for the program and one for the devices,
// joined by a veth pair, so that a search broadcast never reaches the machine's own network.
// Needs root. The names carry the process id, so test programs running at once do not meet.
// Every address gets the network prefix length `prefix`: more than 253 devices need less than 24.
class NetworkNamespaces {
public:
    NetworkNamespaces(const QString& pcAddress, const QStringList& deviceAddresses,
                      int prefix = 24) {
        const QString length = QStringLiteral("/") + QString::number(prefix);
        const QString id = QString::number(::getpid());
        pc_ = QStringLiteral("lumarix-pc-") + id;
        dev_ = QStringLiteral("lumarix-dev-") + id;
        const QString pcLink = QStringLiteral("lxp") + id;
        const QString devLink = QStringLiteral("lxd") + id;
        QList<QStringList> steps = {
            {QStringLiteral("netns"), QStringLiteral("add"), pc_},
            {QStringLiteral("netns"), QStringLiteral("add"), dev_},
            {QStringLiteral("link"), QStringLiteral("add"), pcLink, QStringLiteral("netns"), pc_,
             QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
             QStringLiteral("name"), devLink, QStringLiteral("netns"), dev_},
            {QStringLiteral("-n"), pc_, QStringLiteral("addr"), QStringLiteral("add"),
             pcAddress + length, QStringLiteral("dev"), pcLink},
        };
        for (const QString& device : deviceAddresses) {
            steps.append({QStringLiteral("-n"), dev_, QStringLiteral("addr"), QStringLiteral("add"),
                          device + length, QStringLiteral("dev"), devLink});
        }
        steps.append({QStringLiteral("-n"), pc_, QStringLiteral("link"), QStringLiteral("set"),
                      pcLink, QStringLiteral("up")});
        steps.append({QStringLiteral("-n"), dev_, QStringLiteral("link"), QStringLiteral("set"),
                      devLink, QStringLiteral("up")});
        for (const auto& step : steps) {
            if (Ip(step) != 0) {
                error_ =
                    QStringLiteral("ip ") + step.join(QLatin1Char(' ')) + QStringLiteral(" failed");
                return;
            }
        }
        // A broadcast sent before the link has its carrier is lost.
        QElapsedTimer clock;
        clock.start();
        while (!ok_ && clock.elapsed() < 15000) {
            QProcess show;
            show.start(QStringLiteral("ip"), {QStringLiteral("-n"), pc_, QStringLiteral("link"),
                                              QStringLiteral("show"), pcLink});
            show.waitForFinished(5000);
            ok_ = show.readAllStandardOutput().contains("LOWER_UP");
            if (!ok_) {
                QThread::msleep(20);
            }
        }
        if (!ok_) {
            error_ = QStringLiteral("the veth link did not come up");
        }
    }
    ~NetworkNamespaces() {
        Ip({QStringLiteral("netns"), QStringLiteral("del"), pc_});
        Ip({QStringLiteral("netns"), QStringLiteral("del"), dev_});
    }
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

    bool Ok() const { return ok_; }
    const QString& Error() const { return error_; }
    const QString& Pc() const { return pc_; }
    const QString& Devices() const { return dev_; }

private:
    static int Ip(const QStringList& args) { return QProcess::execute(QStringLiteral("ip"), args); }

    QString pc_, dev_, error_;
    bool ok_ = false;
};
