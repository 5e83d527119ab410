#pragma once
// The headless pieces (library lumarix_headless: Qt Core only, no widgets, no Qt Network):
//   LinkAddress   "COM3", "/dev/ttyUSB0", "udp:10.0.0.5[:PORT]" parsed and printed
//   DeviceSession one device: Open(link, error) / Close(); asynchronous operations, queued and
//                 run one at a time, each ending in Done(Result{ok, text}): ReadState,
//                 Route(input, output or 0 for all), ReadEdid, WriteEdid, ReadName, WriteName,
//                 ReadNetRecord, WriteNetRecord(change), Reset, Defaults, Power(on), Debug(on),
//                 PollChangeStamp; SetChangePoll(ms) polls while idle and calls
//                 Hooks::stateChanged after a re-read, Hooks::answering when the device goes
//                 silent or answers again; RunToEnd(op) blocks on one operation (command line);
//                 State() and DebugOn() are the mirror; Hooks also report every frame received
//                 and sent and the pages' status texts. Challenges are answered as the windows do.
//   StateJson     the state as `lumarixctl status --json` prints it (StateJson.h in control/json/)

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/FrameParser.h"
#include "common/qt/QtUiThread.h"
#include "common/serial/CSerialLink.h"
#include "control/edid/CEdidPage.h"
#include "control/ipconfig/CIpConfigPage.h"
#include "control/main/DeviceName.h"
#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/main/PageOperations.h"
#include "control/main/ReplyDispatcher.h"
#include "control/network/UdpSocket.h"
#include "control/routing/CRoutingPage.h"
#include "control/system/CSystemPage.h"
#include "headless/AckWatch.h"
#include "headless/LinkAddress.h"
#include "headless/PageViews.h"

// One switcher reached without a window: the link (serial or UDP), the receive path the windows
// use (FrameParser and ReplyDispatcher into DeviceState), and the pages' own logic (routing,
// EDID, IP, system) with views that keep no widgets. Every command is built and confirmed by the
// page that owns it in the windows; the session only runs them one after another and reports
// how each ended. Everything runs on the thread of the Qt event loop.
//
// Operations are asynchronous: each takes a callback that runs once, with the result, after the
// operation ended. They queue and run one at a time in call order, since a serial link carries
// one request at a time (a new request drops unread input). Run them from a QCoreApplication's
// event loop, or block on one with RunToEnd().
class DeviceSession : public QObject,
                      IFrameSender,
                      IStatusLog,
                      IMainDialogOps,
                      INetConnectPageOps,
                      ISerialOwner {
    Q_OBJECT
public:
    static constexpr int kReplyTimeoutMs = CRoutingPage::kAckTimeoutMs;  // 8000 ms, as the pages
    // How long a command that the device need not confirm waits for a "Set success!".
    static constexpr int kSettleMs = 1000;
    // After a restart, defaults or power on: how many reply waits the device has to answer a
    // state read again, and how long one such read waits at most.
    static constexpr int kComeBackWaits = 3;
    static constexpr int kComeBackReadMs = 2000;
    // Over UDP a datagram may be lost: a read or an idempotent write is sent again after this
    // long (the wait divided by kUdpSends when that is shorter), up to kUdpSends times in all,
    // within the one wait. A device answers within tens of milliseconds, so a short pause costs
    // a lossy link little. A serial link, like the windows, sends once.
    static constexpr int kUdpResendMs = 400;
    static constexpr int kUdpSends = 8;
    // A change-stamp poll over UDP waits this long at most (the reply wait when that is
    // shorter), and marks the device silent only after kUdpMissedPolls in a row went unanswered.
    static constexpr int kPollWaitMs = 2000;
    static constexpr int kUdpMissedPolls = 3;

    struct Result {
        bool ok = false;
        std::string text;         // how the device confirmed it, or what went wrong
        bool unanswered = false;  // not ok since the device said nothing in time
    };
    using Done = std::function<void(const Result&)>;

    // What a session reports besides the results.
    struct Hooks {
        // A complete frame the device sent, as received from "@" to "#", and its decoded bytes;
        // called before the frame is dispatched.
        std::function<void(const std::string& text, const ReplyBuffer& bytes)> received;
        std::function<void(const std::string& text)> sent;  // a frame handed to the link
        StatusCallback status;  // the pages' log and status lines, message boxes, link errors
        // A change-stamp poll saw the stamp move and the whole state was read again.
        std::function<void()> stateChanged;
        // A change-stamp poll got no answer in time (false), or again an answer (true).
        std::function<void(bool answering)> answering;
        // The serial link failed (the driver's error text, also given to `status`): during Open
        // when the port cannot be set up, later when the device vanished.
        std::function<void(const std::string& text)> linkFailed;
        // The UDP link's socket; without it the session opens one of its own.
        std::function<std::unique_ptr<IUdpSocket>()> udpSocket;
    };

    // Changes the numbers that a full IP record write takes from the current record.
    struct NetworkChange {
        std::optional<std::uint32_t> address;
        std::optional<std::uint32_t> mask;
        std::optional<std::uint32_t> gateway;
        std::optional<bool> dhcp;
    };

    explicit DeviceSession(Hooks hooks = {});
    ~DeviceSession() override;

    // Replaces the pages' 8000 ms wait (acknowledgements and answers alike).
    void SetReplyTimeout(int ms);
    int ReplyTimeout() const { return replyTimeoutMs_; }
    // The answer to the pages' Yes/No questions (reset, defaults); Yes when not set.
    void SetConfirmation(HeadlessBoxes::Confirm confirm);

    // Opens the link; false with the cause (the windows' text, dialout hint included).
    bool Open(const LinkAddress& link, std::string& error);
    void Close();
    bool IsOpen() const;
    const LinkAddress& Link() const { return link_; }

    // Whole state: the full-state request, then the IP record (the dispatcher asks for it after
    // the full state, as in the windows), then the debug state.
    void ReadState(Done done);
    // Input 1-8 to output 1-8, or to every output with output 0; the routing page's wait.
    void Route(int input, int output, Done done);
    void ReadEdid(int input, Done done);
    void WriteEdid(int input, InputEdidSetting setting, Done done);
    void ReadName(Done done);
    void WriteName(std::string_view utf8, Done done);
    void ReadNetRecord(Done done);
    // Reads the record first, changes only what `change` names, writes it back.
    void WriteNetRecord(NetworkChange change, Done done);
    void Reset(Done done);
    void Defaults(Done done);
    void Power(bool on, Done done);
    void Debug(bool on, Done done);
    // Sends a request for the change stamp; a stamp that moved reads the whole state again.
    void PollChangeStamp(Done done);
    // Polls every `periodMs` while nothing else runs; 0 stops.
    void SetChangePoll(int periodMs);

    // Runs the event loop until `start`'s operation ended, and returns its result.
    Result RunToEnd(const std::function<void(Done)>& start);
    // Ends the running operation with `text` and drops the queued ones (Ctrl-C).
    void Abort(const std::string& text);
    bool Busy() const { return running_; }
    // False once the change-stamp polls went unanswered (kUdpMissedPolls in a row over UDP);
    // LinkFailed when the link itself failed (an adapter unplugged).
    bool Answering() const { return answering_; }
    bool LinkFailed() const { return linkFailed_; }

    const DeviceState& State() const { return device_; }
    // The device's last reported debug state: true on, false off, none when unknown.
    std::optional<bool> DebugOn() const;

private:
    using Step = std::function<void()>;
    // Whether a received frame answers what the running operation asked.
    using Match = std::function<bool(const ReplyBuffer&)>;
    void Enqueue(Step start, Done done);
    void StartNext();
    void Finish(Result result);
    // Waits until `ready` holds (checked after every reply and every acknowledge change), or
    // `timeoutMs` passed (negative: no time limit of its own); then `then(ready held)`. Over
    // UDP a non-empty `resend` is sent again while it waits (kUdpResendMs, kUdpSends).
    void Await(std::function<bool()> ready, int timeoutMs, std::function<void(bool)> then,
               std::string resend = {});
    void Check();
    // Waits for a frame that `match` accepts, counted from now; `resend` as for Await. A
    // frame that does not match is kept in mismatch_ to say what came instead.
    void AwaitFrame(Match match, std::function<void(bool)> then, std::string resend = {},
                    int timeoutMs = -1);
    // Waits for a reply of `code` (that code only) to a read that a page sends; over UDP the
    // read is sent again as for Await.
    void AwaitCode(int code, std::function<void(bool)> then, int timeoutMs = -1);
    // Sends a read of `code` and waits for its reply (that code only).
    void ReadCode(int code, std::function<void(bool)> then, int timeoutMs = -1);
    // Ends a page's write: ok once a frame that `match` accepts came, else the page's time-out.
    void AwaitConfirmation(unsigned sentBefore, Match match);
    // Waits a little for the device's "Set success!" after a write that it need not confirm;
    // `then(acknowledged)`.
    void Settle(std::function<void(bool)> then);
    // Reads the device's state again until it answers, within kComeBackWaits reply waits;
    // then `then(answered, milliseconds after the start)`.
    void AwaitComeBack(std::function<void(bool, long long)> then);
    // A system page command: `press` works the page's button; a question answered No sends
    // nothing. `after(acknowledged)` checks the effect and finishes.
    void SystemCommand(const std::function<void()>& press, Done done, std::function<void()> after);
    void PressAndCheck(const std::function<void()>& press, const std::function<void()>& after);
    // The end of a command whose effect the device answers again after: restart, defaults,
    // power on.
    void FinishAfterComeBack();
    void ComeBackRead(std::function<void(bool, long long)> then);
    // The end of a write that the device does not confirm but whose effect can be read: reads
    // `readCode` back; `differs` says what is wrong with the answer, or nothing. Over UDP a
    // write that did not take is sent again (kUdpSends in all).
    void ReadBack(std::string frame, int readCode, std::function<std::string()> differs,
                  int attempt = 0);
    // After an IP record write over UDP that gave the device another address: where to find it.
    std::string MovedHint(int readCode) const;
    // A wait that ended without the answer: `what`, and what came instead; unanswered when
    // nothing came.
    Result Missed(const std::string& what) const;
    bool OverUdp() const { return links_.networkOn != 0 && links_.serialOpen == 0; }

    void FeedChar(int ch);
    void OnFrame(const ReplyBuffer& replyBuf);
    void OnDatagram(std::string_view datagram, std::uint32_t sender);
    void Status(const std::string& text);

    // IFrameSender, IStatusLog, IMainDialogOps, INetConnectPageOps, ISerialOwner
    bool SendFrame(const std::string& text) override;
    void LogMessage(const std::string& text, int target) override;
    void ShowDeviceName() override {}
    void AnswerChallenge() override;
    void RequestFullStateUdp() override;
    void SendUdpFrame(const std::string& text) override;
    void OnReceivedChar(int ch, unsigned portnr) override;
    void OnPortError(const std::string& text) override;

    Hooks hooks_;
    int replyTimeoutMs_ = kReplyTimeoutMs;
    LinkAddress link_;

    DeviceState device_;
    LinkState links_;
    HeadlessBoxes boxes_;
    PageContext context_;
    QtUiThread ui_;
    CSerialLink serial_;
    std::unique_ptr<IUdpSocket> socket_;

    HeadlessRoutingView routingView_;
    HeadlessEdidView edidView_;
    HeadlessIpConfigView ipView_;
    HeadlessSystemView systemView_;
    AckWatch routingWatch_;
    AckWatch edidWatch_;
    AckWatch systemTimers_;  // the system page's timers belong to the upload, unused here
    CRoutingPage routing_;
    CEdidPage edid_;
    CIpConfigPage ipConfig_;
    CSystemPage system_;
    ReplyDispatcher dispatcher_;
    FrameParser parser_;
    std::string frameText_;

    std::array<unsigned, 256> replies_{};  // replies seen, by code
    unsigned acks_ = 0;                    // replies 0x09 with value 1
    unsigned sentFrames_ = 0;
    std::string lastSent_;
    bool linkFailed_ = false;
    std::string linkError_;
    Match wanted_;              // what the running wait accepts
    unsigned matched_ = 0;      // frames it accepted
    std::string mismatch_;      // the last frame it did not accept
    std::string matchedFrame_;  // the last frame it accepted
    bool matchedAck_ = false;   // that was the device's "Set success!"

    struct Queued {
        Step start;
        Done done;
    };
    std::deque<Queued> queue_;
    bool running_ = false;
    Done current_;
    std::function<bool()> ready_;
    std::function<void(bool)> then_;
    QTimer deadline_;
    QTimer resend_;
    std::string resendText_;
    int resends_ = 0;
    QElapsedTimer comeBack_;
    QTimer poll_;
    bool answering_ = true;
    int missedPolls_ = 0;
    bool stateReread_ = false;
};
