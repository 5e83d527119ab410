#include "common/serial/CSerialLink.h"

#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>

#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "common/serial/ReceiveAssembler.h"
#include "common/serial/SerialErrorText.h"
#include "common/serial/SerialTrace.h"

namespace {

// Development builds stop at a caller's broken promise, with the promise as the message.
void Precondition(bool holds, const char* text) {
#ifndef NDEBUG
    if (!holds) {
        std::fprintf(stderr, "CSerialLink: precondition failed: %s\n", text);
        std::abort();
    }
#else
    (void)holds;
    (void)text;
#endif
}

UniqueFd MakeEvent() {
    return UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

void SignalEvent(const UniqueFd& event) {
    const std::uint64_t one = 1;
    while (::write(event.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ResetEvent(const UniqueFd& event) {
    std::uint64_t count = 0;
    while (::read(event.Get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// Sleeps while `word` holds `value`, until woken (or spuriously).
void FutexWait(std::atomic<int>& word, int value) {
    static_assert(sizeof(std::atomic<int>) == sizeof(int));
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr,
              0);
}

void FutexWakeAll(std::atomic<int>& word) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
              nullptr, 0);
}

// How long one character takes on the line at `settings`: start bit, data, parity, stop bits.
std::chrono::nanoseconds CharacterTime(const posixport::LineSettings& settings) {
    const unsigned bits =
        1 + settings.dataBits + (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
    const unsigned baud = settings.baud == 0 ? 115200 : settings.baud;
    return std::chrono::nanoseconds(1'000'000'000LL * bits / baud);
}

UniqueFd MakeTimer() {
    return UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
}

// Arms `timer` to fire at `at` (the steady clock is CLOCK_MONOTONIC), or disarms it.
void SetTimer(const UniqueFd& timer, std::optional<ReceiveAssembler::Clock::time_point> at) {
    itimerspec due{};
    if (at) {
        const auto ns = std::max<long long>(
            1,
            std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch()).count());
        due.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        due.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    ::timerfd_settime(timer.Get(), TFD_TIMER_ABSTIME, &due, nullptr);
}

std::string Format(const char* format, long long a, long long b = 0) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

}  // namespace

// One run of the monitor thread and what it hands to the user-interface thread. Work that was
// posted but runs after the run ended finds `active` cleared and delivers nothing.
struct CSerialLink::Session {
    Session(ISerialOwner* o, unsigned p, std::chrono::nanoseconds characterTime)
        : owner(o), portnr(p), received(characterTime) {}

    ISerialOwner* const owner;
    const unsigned portnr;
    std::atomic<bool> active{true};  // cleared on the user-interface thread only

    // What the monitor has read and not yet handed over (monitor thread only).
    ReceiveAssembler received;

    std::mutex mutex;
    std::condition_variable_any handledChanged;
    // A chunk of received bytes: filled by the monitor, handled on the user-interface thread.
    // The monitor hands nothing more over until `chunkState` says it was handled, sleeping on
    // it (a futex: no lock that the two threads would contend for, no spinning, and a wake-up
    // only when the monitor really went to sleep).
    static constexpr int kChunkHandled = 0;
    static constexpr int kChunkPending = 1;
    static constexpr int kChunkPendingAsleep = 2;  // the monitor sleeps: wake it when handled
    static constexpr int kStopAsked = 3;           // the monitor's stop ends its wait
    std::array<unsigned char, ReceiveAssembler::kCapacity> chunk{};
    std::size_t chunkLength = 0;  // published by the store of kChunkPending
    std::atomic<int> chunkState{kChunkHandled};
    // Set on the user-interface thread while the owner handles the chunk: what it hands over
    // then answers the device, and SendText writes it to the port itself.
    bool dispatching = false;
    // Posted work (the boxes): tickets handed out by the monitor, the last one handled.
    std::uint64_t posted = 0;  // monitor thread only
    std::uint64_t handled = 0;
};

namespace {

// Runs `call` with the owner on the user-interface thread and waits until it ran or a stop was
// asked for; false on a stop.
template <class Call>
bool Deliver(IUiThread& ui, const std::shared_ptr<CSerialLink::Session>& session,
             const std::stop_token& stop, Call call) {
    const std::uint64_t ticket = ++session->posted;
    ui.Post([session, ticket, call] {
        if (session->active) {
            call(*session->owner, session->portnr);
        }
        {
            std::lock_guard guard(session->mutex);
            session->handled = ticket;
        }
        session->handledChanged.notify_all();
    });
    std::unique_lock guard(session->mutex);
    return session->handledChanged.wait(guard, stop, [&] { return session->handled >= ticket; });
}

}  // namespace

CSerialLink::CSerialLink(IUiThread& ui, bool writeFailureLatch)
    : ui_(ui), latchEnabled_(writeFailureLatch) {}

CSerialLink::~CSerialLink() {
    StopMonitor();
    ClosePort();
}

bool CSerialLink::Open(ISerialOwner* pPortOwner, unsigned portnr, unsigned baud, char parity,
                       unsigned dataBits, unsigned stopBits, unsigned eventMask,
                       unsigned writeBufferSize) {
    Precondition(portnr > 0 && portnr < MaxSerialPortNum + 1,
                 "portnr > 0 && portnr < MaxSerialPortNum+1");
    Precondition(pPortOwner != nullptr, "pPortOwner != NULL");
    const portmap::PortEntry entry =
        (portnr > 0 && portnr <= MaxSerialPortNum && pPortOwner != nullptr)
            ? portmap::Snapshot::Read().Resolve(portnr)
            : portmap::PortEntry{};
    return OpenPath(pPortOwner, portnr, entry, {baud, parity, dataBits, stopBits}, eventMask,
                    writeBufferSize);
}

bool CSerialLink::OpenDevice(ISerialOwner* pPortOwner, const std::string& devicePath,
                             unsigned eventMask, unsigned writeBufferSize) {
    Precondition(pPortOwner != nullptr, "pPortOwner != NULL");
    return OpenPath(pPortOwner, 0, {devicePath, {}}, {115200, 'N', 8, 1}, eventMask,
                    writeBufferSize);
}

bool CSerialLink::OpenPath(ISerialOwner* pPortOwner, unsigned portnr,
                           const portmap::PortEntry& entry, const posixport::LineSettings& settings,
                           unsigned eventMask, unsigned writeBufferSize) {
    StopMonitor();
    MakeEvents();
    ResetEvent(writeEvent_);

    std::optional<posixport::StepFailure> failure;
    {
        std::lock_guard guard(lock_);
        owner_ = pPortOwner;
        portnr_ = portnr;
        eventMask_ = eventMask;
        writeQueue_.Reset(kWriteQueueTexts, writeBufferSize);
        characterTime_ = CharacterTime(settings);
        portGone_ = false;
        setUpRefused_ = false;
        m_hComm.Reset();
        if (entry.devicePath.empty() || pPortOwner == nullptr) {
            lastOpenError_ = NoDeviceText(portnr, entry.problem);
            return false;
        }
        int error = 0;
        posixport::HeldPort fd = posixport::HeldPort::Open(entry.devicePath, error);
        if (!fd.Valid()) {
            lastOpenError_ = OpenFailureText(portnr, entry.devicePath, error);
            return false;
        }
        lastOpenError_.clear();
        failure = posixport::Configure(fd.Get(), settings);
        if (failure) {
            // The windows keep the port open and show the failure.
            lastOpenError_ = entry.devicePath + " cannot be set up as a serial port: " +
                             SystemErrorText(failure->error) + ".";
            if (refuseFailedSetUp_) {
                setUpRefused_ = true;
                return false;  // fd closes here
            }
        }
        posixport::RequestLowLatency(fd.Get());
        posixport::PurgeAll(fd.Get());
        m_hComm = std::move(fd);
    }
    if (failure) {
        ReportError(failure->step, failure->error);
    }
    SerialTrace(
        Format("Initialisation for communicationport %lld completed.\nUse Startmonitor to "
               "communicate.\n",
               portnr));
    return true;
}

void CSerialLink::MakeEvents() {
    if (!stopEvent_.Valid()) {
        stopEvent_ = MakeEvent();
    }
    if (!writeEvent_.Valid()) {
        writeEvent_ = MakeEvent();
    }
    if (!quietTimer_.Valid()) {
        quietTimer_ = MakeTimer();
    }
}

bool CSerialLink::StartMonitor() {
    if (latchEnabled_) {
        writeFailed_ = false;
    }
    // A second thread on the same events would steal the first one's work.
    StopMonitor();
    MakeEvents();
    if (!stopEvent_.Valid() || !writeEvent_.Valid() || !quietTimer_.Valid()) {
        return false;
    }
    ResetEvent(stopEvent_);
    {
        // Purged here rather than by the new thread, so that what arrives once StartMonitor has
        // returned is read, however late the thread gets going.
        std::lock_guard guard(lock_);
        if (m_hComm.Valid()) {
            posixport::PurgeAll(m_hComm.Get());
        }
    }
    if (!handOff_) {
        handOff_ = ui_.MakeSignal([this] { HandleChunk(); });
    }
    auto session = std::make_shared<Session>(owner_, portnr_, characterTime_);
    try {
        monitor_ = std::jthread([this, session](std::stop_token stop) { Monitor(stop, session); });
    } catch (const std::system_error&) {
        return false;
    }
    session_ = std::move(session);
    SerialTrace("Thread started\n");
    return true;
}

void CSerialLink::SendText(std::string_view text) {
    CSerialLinkWriteQueue::Result result = CSerialLinkWriteQueue::Result::Queued;
    int writeError = 0;
    {
        std::lock_guard guard(lock_);
        Precondition(m_hComm.Valid(), "m_hComm != 0");
        if (!m_hComm.Valid() || Latched()) {
            return;
        }
        if (session_ && session_->dispatching && writeQueue_.Empty() &&
            text.size() < writeQueue_.TextSize()) {
            // The answer to what the owner is handling goes out from here at once, without
            // waking the monitor; nothing waits before it (the monitor pops a text only once it
            // is written), and a rest that the port does not take now is queued for it.
            const ssize_t sent = ::write(m_hComm.Get(), text.data(), text.size());
            if (sent == static_cast<ssize_t>(text.size())) {
                return;
            }
            if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                writeError = errno;
                if (latchEnabled_) {
                    writeFailed_ = true;
                }
            } else {
                text.remove_prefix(sent > 0 ? static_cast<std::size_t>(sent) : 0);
            }
        }
        // A cut text would reach the device as a different command, so a long one is refused.
        if (writeError == 0) {
            result = writeQueue_.Push(text);
        }
    }
    if (writeError != 0) {
        ReportError("WriteFile()", writeError);
        return;
    }
    switch (result) {
        case CSerialLinkWriteQueue::Result::Queued:
            SignalEvent(writeEvent_);
            return;
        case CSerialLinkWriteQueue::Result::TooLong:
            ReportError("WriteFile()", EMSGSIZE);
            return;
        case CSerialLinkWriteQueue::Result::Full:
            ReportError("WriteFile()", ENOBUFS);
            return;
    }
}

void CSerialLink::Close() {
    StopMonitor();
    std::lock_guard guard(lock_);
    ClosePort();
}

std::string CSerialLink::LastOpenError() const {
    return lastOpenError_;
}

void CSerialLink::StopMonitor() {
    if (session_) {
        session_->active = false;
    }
    if (monitor_.joinable()) {
        // The stop also releases a monitor waiting for the owner to handle a byte or a box.
        monitor_.request_stop();
        monitor_.join();
        SerialTrace("Thread ended\n");
    }
    session_.reset();
}

void CSerialLink::ClosePort() {
    m_hComm.Reset();
}

void CSerialLink::Monitor(std::stop_token stop, std::shared_ptr<Session> session) {
    // Named, so that top -H and the transfer benchmark can tell its share from the window's.
    ::pthread_setname_np(::pthread_self(), "serial-monitor");
    std::stop_callback wake(stop, [this, &session] {
        SignalEvent(stopEvent_);
        session->chunkState.store(Session::kStopAsked, std::memory_order_release);
        FutexWakeAll(session->chunkState);
    });
    int port = -1;
    {
        std::lock_guard guard(lock_);
        port = m_hComm.Get();
    }
    // The port is polled for input only when received characters are watched; otherwise only
    // its hang-up is of interest. The descriptor stays the same while the monitor runs: Open
    // and Close stop the monitor before they touch it.
    const bool watchInput = (eventMask_ & EV_RXCHAR) != 0;
    // The quiet timer looks at bytes held after the last frame or line end. It is armed when
    // bytes begin to be held and disarmed when none are, not moved with each byte: a timer set
    // for every byte would cost more than the wake-up it rides on.
    SetTimer(quietTimer_, std::nullopt);
    bool timerArmed = false;
    pollfd waits[4] = {
        {stopEvent_.Get(), POLLIN, 0},
        {port, static_cast<short>(watchInput ? POLLIN : 0), 0},
        {writeEvent_.Get(), POLLIN, 0},
        {quietTimer_.Get(), POLLIN, 0},
    };
    while (!stop.stop_requested()) {
        const std::optional<ReceiveAssembler::Clock::time_point> check =
            session->received.CheckAt();
        if (check.has_value() != timerArmed) {
            SetTimer(quietTimer_, check);
            timerArmed = check.has_value();
        }
        if (::poll(waits, 4, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ReportError(stop, session, "WaitCommEvent()", errno);
            break;
        }
        if (waits[0].revents != 0 || stop.stop_requested()) {
            break;
        }
        if (waits[3].revents != 0) {
            // The look it was armed for; the next one, if bytes are still held, is armed anew.
            ResetEvent(quietTimer_);
            timerArmed = false;
            HandOverDue(stop, session);
        }
        if (waits[1].revents != 0) {
            bool readable = true;
            if (watchInput && (waits[1].revents & POLLIN) != 0) {
                readable = DrainInput(stop, session, port);
            }
            if (readable && (waits[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                readable = false;
                ReportReadFailure(stop, session, EIO);
            }
            // A vanished device stays signalled: stop reading it until the next Open or
            // StartMonitor instead of spinning.
            if (!readable) {
                waits[1].fd = -1;
            }
        }
        if (waits[2].revents != 0 && !stop.stop_requested()) {
            WritePending(stop, session, port);
        }
    }
}

bool CSerialLink::DrainInput(const std::stop_token& stop, const std::shared_ptr<Session>& session,
                             int port) {
    ReceiveAssembler& received = session->received;
    while (!stop.stop_requested()) {
        const std::span<unsigned char> room = received.Room();
        if (room.empty()) {
            // Full without a frame or line end: due as it is, before anything more is read.
            if (!HandOverDue(stop, session)) {
                return true;
            }
            continue;
        }
        ssize_t got = 0;
        int error = 0;
        {
            std::lock_guard guard(lock_);
            got = ::read(port, room.data(), room.size());
            error = errno;
        }
        if (got > 0) {
            received.Received(static_cast<std::size_t>(got), ReceiveAssembler::Clock::now());
            if (!HandOverDue(stop, session)) {
                return true;
            }
            if (static_cast<std::size_t>(got) < room.size()) {
                // All that was waiting: back to poll() without waiting for the owner, so that
                // a chunk costs the monitor one wake-up (the next input) and the owner's
                // thread none of its own. The owner's answer goes out from its own thread.
                return true;
            }
            continue;
        }
        if (got < 0 && (error == EAGAIN || error == EINTR)) {
            return true;
        }
        // End of file or a read error: the device is gone or broken, and would stay readable.
        ReportReadFailure(stop, session, got == 0 ? EIO : error);
        return false;
    }
    return true;
}

bool CSerialLink::HandOverDue(const std::stop_token& stop, const std::shared_ptr<Session>& session,
                              bool everything) {
    ReceiveAssembler& received = session->received;
    const std::span<const unsigned char> due =
        everything ? received.Held() : received.Due(ReceiveAssembler::Clock::now());
    if (due.empty()) {
        return true;
    }
    // The user-interface thread is done with the chunk before it is filled again.
    if (!AwaitHandled(stop, session)) {
        return false;
    }
    std::copy(due.begin(), due.end(), session->chunk.begin());
    session->chunkLength = due.size();
    received.Release(due.size());
    int state = Session::kChunkHandled;
    // Fails only after a stop, which ends the monitor's loop.
    if (session->chunkState.compare_exchange_strong(state, Session::kChunkPending,
                                                    std::memory_order_release)) {
        handOff_->Signal();
    }
    return true;
}

bool CSerialLink::AwaitHandled(const std::stop_token& stop,
                               const std::shared_ptr<Session>& session) {
    for (;;) {
        int state = session->chunkState.load(std::memory_order_acquire);
        if (state == Session::kChunkHandled) {
            return !stop.stop_requested();
        }
        if (state == Session::kStopAsked) {
            return false;
        }
        if (state == Session::kChunkPending &&
            !session->chunkState.compare_exchange_weak(state, Session::kChunkPendingAsleep,
                                                       std::memory_order_acquire)) {
            continue;
        }
        FutexWait(session->chunkState, Session::kChunkPendingAsleep);
    }
}

void CSerialLink::HandleChunk() {
    // Held here: the owner may stop the monitor, open another port or destroy this driver while
    // it handles a byte, and nothing of `this` is touched after the first byte.
    const std::shared_ptr<Session> session = session_;
    if (!session || session->dispatching ||
        session->chunkState.load(std::memory_order_acquire) == Session::kChunkHandled ||
        session->chunkState.load(std::memory_order_acquire) == Session::kStopAsked) {
        return;  // a signal of a run that has ended, or merged into one that handled it
    }
    const std::size_t length = session->chunkLength;
    session->dispatching = true;
    for (std::size_t i = 0; i < length && session->active; ++i) {
        session->owner->OnReceivedChar(session->chunk[i], session->portnr);
    }
    session->dispatching = false;
    int state = session->chunkState.load(std::memory_order_relaxed);
    while (state == Session::kChunkPending || state == Session::kChunkPendingAsleep) {
        if (session->chunkState.compare_exchange_weak(state, Session::kChunkHandled,
                                                      std::memory_order_release)) {
            if (state == Session::kChunkPendingAsleep) {
                FutexWakeAll(session->chunkState);
            }
            break;
        }
    }
}

void CSerialLink::WritePending(const std::stop_token& stop, const std::shared_ptr<Session>& session,
                               int port) {
    {
        std::lock_guard guard(lock_);
        if (writeQueue_.Empty()) {
            return;
        }
    }
    // Each text is announced by the write event; those taken here need no poll round of
    // their own.
    ResetEvent(writeEvent_);
    while (!stop.stop_requested()) {
        std::string_view text;
        {
            std::lock_guard guard(lock_);
            if (Latched()) {
                // The failure that set the latch has been reported; what waited behind it
                // would only fail the same way.
                while (!writeQueue_.Empty()) {
                    writeQueue_.Pop();
                }
            }
            if (writeQueue_.Empty()) {
                return;
            }
            // Only SendText adds to the queue, and never touches the oldest text.
            text = writeQueue_.Front();
        }
        const bool written = WriteText(stop, session, port, text);
        std::lock_guard guard(lock_);
        writeQueue_.Pop();
        if (!written) {
            return;
        }
    }
}

bool CSerialLink::WriteText(const std::stop_token& stop, const std::shared_ptr<Session>& session,
                            int port, std::string_view text) {
    ssize_t sent = 0;
    int error = 0;
    {
        std::lock_guard guard(lock_);
        // Input that nobody reads is dropped, so that it does not pile up behind the text.
        // Watched input is kept: a device may speak at any time (a challenge while a line
        // request is answered), and its next words would be lost. Output still going out is
        // kept too: dropping it would cut the previous text short on the wire.
        if ((eventMask_ & EV_RXCHAR) == 0) {
            posixport::PurgeInput(port);
        }
        sent = ::write(port, text.data(), text.size());
        error = errno;
    }
    const bool failed = sent < 0 && error != EAGAIN;
    if (failed) {
        // Latched before the box, so that nothing the owner sends meanwhile slips through.
        if (latchEnabled_) {
            writeFailed_ = true;
        }
        ReportError(stop, session, "WriteFile()", error);
    }
    std::size_t done = sent < 0 ? 0 : static_cast<std::size_t>(sent);
    if (!failed && done < text.size()) {
        // The rest goes out as the line drains; about ten times the line time at 115200 baud.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000) +
                              std::chrono::milliseconds(text.size());
        error = 0;
        while (done < text.size() && error == 0 && !stop.stop_requested()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = ETIMEDOUT;
                break;
            }
            pollfd waits[2] = {{stopEvent_.Get(), POLLIN, 0}, {port, POLLOUT, 0}};
            if (::poll(waits, 2, static_cast<int>(left.count()) + 1) < 0) {
                error = errno == EINTR ? 0 : errno;
                continue;
            }
            if (waits[0].revents != 0) {
                break;
            }
            if ((waits[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                error = EIO;
                break;
            }
            const ssize_t more = ::write(port, text.data() + done, text.size() - done);
            if (more > 0) {
                done += static_cast<std::size_t>(more);
            } else if (more < 0 && errno != EAGAIN && errno != EINTR) {
                error = errno;
            }
        }
        if (error != 0) {
            ReportError(stop, session, "GetOverlappedResults() in WriteFile()", error);
        }
    }
    if (done != text.size()) {
        SerialTrace(Format("WARNING: WriteFile() error.. Bytes Sent: %lld; Message Length: %lld\n",
                           static_cast<long long>(done), static_cast<long long>(text.size())));
    }
    return !failed;
}

void CSerialLink::ReportReadFailure(const std::stop_token& stop,
                                    const std::shared_ptr<Session>& session, int error) {
    // A device that cannot be read is gone: one box says so, and the loader writes nothing
    // more to it (each write would fail with a box of its own) until the port is opened again.
    // Latched before the box, so that a text handed over while it is open is not written.
    if (latchEnabled_) {
        portGone_ = true;
    }
    // The window says the device is lost before the box does, not after it was closed, and both
    // come after the bytes that the device sent before it went.
    if (session->owner != nullptr && HandOverDue(stop, session, true) &&
        AwaitHandled(stop, session)) {
        Deliver(ui_, session, stop, [](ISerialOwner& owner, unsigned) { owner.OnPortLost(); });
    }
    ReportError(stop, session, "ReadFile()", error);
    if (!stop.stop_requested() && session->owner != nullptr) {
        ui_.Post([session] {
            if (session->active) {
                session->owner->OnPortGone();
            }
        });
    }
}

void CSerialLink::ReportError(const char* operation, int error) {
    if (owner_ != nullptr) {
        owner_->OnPortError(SerialErrorText(operation, error, portnr_));
    }
}

void CSerialLink::ReportError(const std::stop_token& stop, const std::shared_ptr<Session>& session,
                              const char* operation, int error) {
    // After the bytes that came before it.
    if (session->owner == nullptr || !HandOverDue(stop, session, true) ||
        !AwaitHandled(stop, session)) {
        return;
    }
    Deliver(ui_, session, stop,
            [text = SerialErrorText(operation, error, session->portnr)](
                ISerialOwner& owner, unsigned) { owner.OnPortError(text); });
}
