#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "daemon/DaemonConfig.h"
#include "daemon/hub/SiteHub.h"
#include "daemon/videohub/DnsSdAnnouncer.h"
#include "daemon/videohub/RouterPort.h"

// The router protocol front end of the service: a RouterPort for every device whose section
// names `videohub_listen`, and their DNS-SD announcement (ports on a loopback address are not
// announced: nobody else could reach them).
class RouterFrontEnd : public QObject {
    Q_OBJECT
public:
    explicit RouterFrontEnd(SiteHub& hub, QObject* parent = nullptr);
    ~RouterFrontEnd() override;

    // Opens the ports of `devices`, keeping those whose device, address and role stayed (their
    // clients stay connected) and closing the others; an error text when one cannot listen (the
    // others serve all the same).
    std::string Apply(const std::vector<DeviceConfig>& devices);

    const std::vector<std::unique_ptr<RouterPort>>& Ports() const { return ports_; }

private:
    void Announce();

    SiteHub& hub_;
    std::vector<std::unique_ptr<RouterPort>> ports_;
    std::unique_ptr<DnsSdAnnouncer> announcer_;
};
