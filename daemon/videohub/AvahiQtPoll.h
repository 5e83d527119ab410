#pragma once

#include <avahi-common/watch.h>

// Avahi's polling interface on the Qt event loop (socket notifiers and single-shot timers), so
// that the DNS-SD client runs on the service's one loop with no thread of its own. Call it and
// the client from the thread that runs the loop.
const AvahiPoll* QtAvahiPoll();
