#pragma once

#include <string>

// The owner window of a serial link. Both calls arrive on the user-interface thread; while one
// runs (a modal box it opens included), the link's monitor thread delivers nothing more (it may
// read on into its own buffer, which holds the bytes until they are handed over).
class ISerialOwner {
public:
    virtual ~ISerialOwner() = default;
    // One received byte (0-255) of COM port `portnr`, in arrival order.
    virtual void OnReceivedChar(int ch, unsigned portnr) = 0;
    // A failed port operation: show `text` in a modal box captioned "Application Error".
    virtual void OnPortError(const std::string& text) = 0;
    // The device can no longer be read (it vanished, or its adapter was pulled): called once,
    // before the error box that says so; the port stays open until OnPortGone.
    virtual void OnPortLost() {}
    // The same loss: called once, after the error box, when the monitor no longer waits for the
    // owner, so that the owner may close the port.
    virtual void OnPortGone() {}
};
