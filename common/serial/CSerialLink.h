#pragma once
// The serial driver of both programs: one COM port, a monitor thread that hands every received
// byte to the owner on the user-interface thread, and a queue of texts it writes in order. The
// monitor gathers the bytes into whole frames and lines before it wakes the user-interface
// thread (ReceiveAssembler), which then hands them to the owner one by one.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/serial/CSerialLinkWriteQueue.h"
#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "common/serial/SerialOwner.h"
#include "common/serial/UniqueFd.h"
#include "common/ui/UiThread.h"

class CSerialLink {
public:
    static constexpr unsigned MaxSerialPortNum = 30;
    static constexpr unsigned EV_RXCHAR = 0x0001;  // received character
    // Accepted for the callers that pass it, with no effect: the monitor watches received
    // characters only, and no modem-line change reaches the owner.
    static constexpr unsigned EV_CTS = 0x0008;
    // How many texts may wait to be written; one more is refused with an error box. A program
    // hands over one or two texts per received frame, so only a device that takes no output
    // fills the queue.
    static constexpr std::size_t kWriteQueueTexts = 32;

    // `writeFailureLatch` is the loader's behaviour: after a hard write failure SendText hands
    // nothing over until StartMonitor runs again, and after the device vanished (its read failed)
    // nothing until the port is opened again.
    explicit CSerialLink(IUiThread& ui, bool writeFailureLatch = false);
    virtual ~CSerialLink();
    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;

    // Stops the monitor, closes the port held, opens COM `portnr` through the port map. False
    // only when the port cannot be opened (see LastOpenError); a configuration step that fails
    // is shown in a box and the port stays open.
    bool Open(ISerialOwner* pPortOwner, unsigned portnr, unsigned baud = 115200, char parity = 'N',
              unsigned dataBits = 8, unsigned stopBits = 1, unsigned eventMask = EV_RXCHAR,
              unsigned writeBufferSize = 512);
    // The same for a device path given directly rather than through the port map, at 115200
    // 8N1; the owner's calls then carry port number 0.
    bool OpenDevice(ISerialOwner* pPortOwner, const std::string& devicePath,
                    unsigned eventMask = EV_RXCHAR, unsigned writeBufferSize = 512);
    // (Re)starts the monitor thread; false if it cannot be created.
    bool StartMonitor();
    // Queues `text` for the monitor, which writes the texts in the order they were handed over;
    // a text handed over while the owner handles received bytes (the answer to them) is
    // written at once when none waits before it. A text that does not fit the write buffer
    // with its terminator, or that finds the queue full, is refused with an error box.
    void SendText(std::string_view text);
    // Stops the monitor and closes the port. Bytes not yet handled are never delivered.
    void Close();

    // A program without a window to show it in: a set-up step that fails makes Open close the
    // port and return false, with the failure in LastOpenError and no call of the owner.
    void RefuseFailedSetUp() { refuseFailedSetUp_ = true; }
    // Whether the last Open refused a port that opened but could not be set up.
    bool SetUpRefused() const { return setUpRefused_; }

    // Why the last Open failed, for the operator's detail line: the device, the system's text and
    // what usually helps; after an Open whose set-up failed, that failure in plain words.
    std::string LastOpenError() const;

public:
    struct Session;  // one run of the monitor thread

private:
    bool OpenPath(ISerialOwner* pPortOwner, unsigned portnr, const portmap::PortEntry& entry,
                  const posixport::LineSettings& settings, unsigned eventMask,
                  unsigned writeBufferSize);
    void StopMonitor();
    void MakeEvents();  // those not made yet
    void ClosePort();
    void Monitor(std::stop_token stop, std::shared_ptr<Session> session);
    // Reads until none is waiting, handing over what is due; false when the port can no longer
    // be read.
    bool DrainInput(const std::stop_token& stop, const std::shared_ptr<Session>& session, int port);
    // Hands the bytes held that are due (or `everything` held) to the user-interface thread once
    // it is done with the chunk before, without waiting for their handling; false on a stop.
    bool HandOverDue(const std::stop_token& stop, const std::shared_ptr<Session>& session,
                     bool everything = false);
    // Waits until the owner has handled the chunk handed over last; false on a stop.
    bool AwaitHandled(const std::stop_token& stop, const std::shared_ptr<Session>& session);
    // On the user-interface thread: the owner handles the pending chunk, byte by byte.
    void HandleChunk();
    // Writes the queued texts, oldest first, until the queue is empty.
    void WritePending(const std::stop_token& stop, const std::shared_ptr<Session>& session,
                      int port);
    // Writes one text; false after a hard failure.
    bool WriteText(const std::stop_token& stop, const std::shared_ptr<Session>& session, int port,
                   std::string_view text);
    // The loader's latches: nothing more is handed over or written.
    bool Latched() const { return latchEnabled_ && (writeFailed_ || portGone_); }
    // Reports that the port cannot be read any more (the device vanished or broke).
    void ReportReadFailure(const std::stop_token& stop, const std::shared_ptr<Session>& session,
                           int error);
    // Shows a box for a failed step: directly on the user-interface thread, else through it.
    void ReportError(const char* operation, int error);
    void ReportError(const std::stop_token& stop, const std::shared_ptr<Session>& session,
                     const char* operation, int error);

    IUiThread& ui_;
    const bool latchEnabled_;
    std::atomic<bool> writeFailed_{false};  // cleared by StartMonitor
    std::atomic<bool> portGone_{false};     // cleared by Open

    ISerialOwner* owner_ = nullptr;
    unsigned portnr_ = 0;
    unsigned eventMask_ = 0;
    std::chrono::nanoseconds characterTime_{};  // one character on the line as set up
    std::string lastOpenError_;
    bool refuseFailedSetUp_ = false;
    bool setUpRefused_ = false;

    std::mutex lock_;             // guards m_hComm and the write queue
    posixport::HeldPort m_hComm;  // puts the port's own settings back when released
    CSerialLinkWriteQueue writeQueue_;

    // Made by the first open or monitor start: a link that never opens a port (a session over
    // UDP) holds no descriptors.
    UniqueFd stopEvent_;
    UniqueFd writeEvent_;
    UniqueFd quietTimer_;  // monitor thread only: looks at bytes held for the rest of a frame
    std::shared_ptr<Session> session_;    // user-interface thread only
    std::unique_ptr<IUiSignal> handOff_;  // made by the first StartMonitor
    std::jthread monitor_;
};
