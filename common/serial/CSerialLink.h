#pragma once
// Outline for the serial driver; the implementation fills in the private part.

#include <string>

#include "common/serial/SerialOwner.h"
#include "common/ui/UiThread.h"

class CSerialLink {
public:
    static constexpr unsigned MaxSerialPortNum = 30;
    static constexpr unsigned EV_RXCHAR = 0x0001;  // received character
    static constexpr unsigned EV_CTS = 0x0008;     // CTS changed

    // `writeFailureLatch` is the loader's behaviour: after a hard write failure SendText hands
    // nothing over until StartMonitor runs again.
    explicit CSerialLink(IUiThread& ui, bool writeFailureLatch = false);
    virtual ~CSerialLink();

    bool Open(ISerialOwner* pPortOwner, unsigned portnr, unsigned baud = 115200, char parity = 'N',
              unsigned dataBits = 8, unsigned stopBits = 1, unsigned eventMask = EV_RXCHAR,
              unsigned writeBufferSize = 512);
    bool StartMonitor();
    void SendText(const std::string& text);
    void Close();

    // The reason the last Open failed (the system's text), for the operator's detail line.
    std::string LastOpenError() const;
};
