#pragma once

#include <netinet/in.h>

// The least a route command can cost: the route request sent straight to a device over UDP and
// its answer awaited, from one socket with no session, queue or confirmation rules around it.
class DirectRoute {
public:
    DirectRoute();
    ~DirectRoute();
    DirectRoute(const DirectRoute&) = delete;
    DirectRoute& operator=(const DirectRoute&) = delete;

    // Routes `input` to `output` (both 1-8) of the device at `device`; the milliseconds until its
    // answer came, or a negative value when none came within a second.
    double RouteMs(const sockaddr_in& device, int output, int input);

private:
    int fd_ = -1;
};
