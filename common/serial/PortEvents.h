#pragma once

#include <memory>

// Events that say the machine's serial ports may have changed, as a descriptor to watch.
class IPortEventSource {
public:
    virtual ~IPortEventSource() = default;
    // Becomes readable when events wait.
    virtual int Fd() const = 0;
    // Takes every waiting event; true when one of them concerns a serial port.
    virtual bool TakeEvents() = 0;
};

// udev's events on the tty subsystem: a serial device added or removed, once udev has made its
// node and names. None where udev cannot be reached.
std::unique_ptr<IPortEventSource> OpenUdevPortEvents();
