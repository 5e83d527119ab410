#include "headless/DeviceSession.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cerrno>

#include "common/protocol/ChallengeAnswer.h"
#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "common/serial/SerialErrorText.h"
#include "control/edid/EdidControls.h"
#include "control/ipconfig/IpConfigView.h"
#include "control/main/NetworkText.h"

namespace {

constexpr int kFullStateCode = code::kFullState;
constexpr int kDebugCode = code::kDebugMode;
constexpr int kNameCode = code::kDeviceName;
constexpr int kNetRecordCode = code::kNetRecord;
constexpr int kChangeStampCode = code::kChangeStamp;
constexpr int kSetResultCode = code::kSetAcknowledge;

constexpr const char* kTimedOut = "Set Fail! Waiting time out!";
constexpr const char* kNoAnswer = "the device did not answer in time";

}  // namespace

DeviceSession::DeviceSession(Hooks hooks)
    : hooks_(std::move(hooks)),
      boxes_([this](const std::string& text) { Status(text); }),
      context_{device_, links_, *this, boxes_},
      serial_(ui_),
      routingView_([this](const std::string& text) { Status(text); }),
      edidView_([this](const std::string& text) { Status(text); }),
      routingWatch_(CRoutingPage::kAckTimer, [this] { Check(); }),
      edidWatch_(CEdidPage::kReplyTimer, [this] { Check(); }),
      systemTimers_(-1, [] {}),
      routing_(context_, routingWatch_, routingView_),
      edid_(context_, edidWatch_, edidView_),
      ipConfig_(context_, ipView_),
      system_(context_, systemTimers_, systemView_),
      dispatcher_(device_, links_, *this, *this,
                  MainDialogPages{routing_, edid_, ipConfig_, *this, system_}),
      parser_([this](const ReplyBuffer& replyBuf) { OnFrame(replyBuf); }) {
    routingWatch_.Attach(routing_);
    edidWatch_.Attach(edid_);
    systemTimers_.Attach(system_);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (then_) {
            auto then = std::move(then_);
            ready_ = nullptr;
            then_ = nullptr;
            then(false);
        }
    });
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (!running_ && queue_.empty() && IsOpen()) {
            PollChangeStamp([](const Result&) {});
        }
    });
    socket_.SetReceiveHandler([this](std::string_view datagram, std::uint32_t sender,
                                     std::uint16_t) { OnDatagram(datagram, sender); });
}

DeviceSession::~DeviceSession() {
    socket_.SetReceiveHandler(nullptr);
    Close();
}

void DeviceSession::SetReplyTimeout(int ms) {
    replyTimeoutMs_ = ms > 0 ? ms : kReplyTimeoutMs;
    routingWatch_.SetAckPeriod(replyTimeoutMs_);
    edidWatch_.SetAckPeriod(replyTimeoutMs_);
}

void DeviceSession::SetConfirmation(HeadlessBoxes::Confirm confirm) {
    boxes_.SetConfirmation(std::move(confirm));
}

bool DeviceSession::Open(const LinkAddress& link, std::string& error) {
    Close();
    link_ = link;
    linkFailed_ = false;
    linkError_.clear();
    if (link.kind == LinkAddress::Kind::Udp) {
        // A link reaches one device: the broadcast address of a local network would reach every
        // switcher on it (only the search broadcasts).
        if (IsBroadcastRoute(link.address)) {
            error = link.Text() +
                    " is the broadcast address of a network of this machine, not a device's: "
                    "give the address of one switcher";
            return false;
        }
        // Any local address and a port of the system's choosing: the device answers to the
        // sender, and a window of Lumarix may hold port 5001.
        const int code = socket_.Open(0, 0);
        if (code != 0) {
            error = "Cannot open a UDP socket: " + SystemErrorText(code) + ".";
            return false;
        }
        socket_.SetBroadcast(false);  // Qt allows it on every UDP socket it takes
        links_.networkOn = 1;
        return true;
    }
    const unsigned events = CSerialLink::EV_RXCHAR | CSerialLink::EV_CTS;
    const bool opened = link.kind == LinkAddress::Kind::ComNumber
                            ? serial_.Open(this, link.com, 115200, 'N', 8, 1, events, 512)
                            : serial_.OpenDevice(this, link.path, events, 512);
    if (!opened) {
        error = "Cannot open serial port: " + serial_.LastOpenError();
        return false;
    }
    if (!serial_.StartMonitor()) {
        serial_.Close();
        error = "Cannot open serial port: the monitor thread did not start.";
        return false;
    }
    links_.serialOpen = 1;
    return true;
}

void DeviceSession::Close() {
    poll_.stop();
    if (links_.serialOpen != 0) {
        serial_.Close();
    }
    if (socket_.IsOpen()) {
        socket_.Close();
    }
    links_ = {};
}

bool DeviceSession::IsOpen() const {
    return links_.serialOpen != 0 || links_.networkOn != 0;
}

std::optional<bool> DeviceSession::DebugOn() const {
    switch (systemView_.DebugSelection()) {
        case 0:
            return true;
        case 1:
            return false;
        default:
            return std::nullopt;
    }
}

// --- operations ---------------------------------------------------------------------------

void DeviceSession::ReadState(Done done) {
    Enqueue(
        [this] {
            const unsigned ipBefore = replies_[kNetRecordCode];
            AwaitReply(kFullStateCode, [this, ipBefore](bool ok) {
                if (!ok) {
                    return Finish({false, kNoAnswer});
                }
                // The dispatcher has asked for the IP record after the full state.
                Await([this, ipBefore] { return replies_[kNetRecordCode] != ipBefore; },
                      replyTimeoutMs_,
                      [this](bool record) {
                          if (!record) {
                              return Finish({false, kNoAnswer});
                          }
                          AwaitReply(kDebugCode, [this](bool debug) {
                              Finish({debug, debug ? "" : kNoAnswer});
                          });
                          system_.OnDebugGet();
                      });
            });
            SendFrame(BuildRequest<RequestKind::Read>(kFullStateCode));
        },
        std::move(done));
}

void DeviceSession::Route(int input, int output, Done done) {
    Enqueue(
        [this, input, output] {
            if (output == 0) {
                routing_.PressAllButton(input);
            } else {
                routing_.PressGridButton(output, input);
            }
            AwaitAck(routingWatch_);
        },
        std::move(done));
}

void DeviceSession::ReadEdid(int input, Done done) {
    Enqueue(
        [this, input] {
            edid_.ReadInput(input);
            AwaitAck(edidWatch_);
        },
        std::move(done));
}

void DeviceSession::WriteEdid(int input, InputEdidSetting setting, Done done) {
    Enqueue(
        [this, input, setting] {
            // The page's own edits, as the operator's controls make them.
            edid_.ChooseMode(input, setting.mode);
            for (const auto& box : kEdidOptionBoxes) {
                edid_.SetOption(input, box.mask, (setting.options & box.mask) != 0);
            }
            edid_.ChooseAudio(input, setting.options & kAudioBits);
            edid_.ApplyInput(input);
            AwaitAck(edidWatch_);
        },
        std::move(done));
}

void DeviceSession::ReadName(Done done) {
    Enqueue(
        [this] {
            AwaitReply(kNameCode, [this](bool ok) { Finish({ok, ok ? "" : kNoAnswer}); });
            SendFrame(BuildRequest<RequestKind::Read>(kNameCode));
        },
        std::move(done));
}

void DeviceSession::WriteName(std::string_view utf8, Done done) {
    Enqueue(
        [this, name = DeviceNameFromText(utf8)] {
            device_.deviceName = name;
            SettleCommand(SendFrame(BuildRequest<RequestKind::NameWrite>(kNameCode, name)));
        },
        std::move(done));
}

void DeviceSession::ReadNetRecord(Done done) {
    Enqueue(
        [this] {
            AwaitReply(kNetRecordCode, [this](bool ok) { Finish({ok, ok ? "" : kNoAnswer}); });
            ipConfig_.RequestIpConfig();
        },
        std::move(done));
}

void DeviceSession::WriteNetRecord(NetworkChange change, Done done) {
    Enqueue(
        [this, change] {
            AwaitReply(kNetRecordCode, [this, change](bool ok) {
                if (!ok) {
                    return Finish({false, kNoAnswer});
                }
                // The page shows the record just read; the named fields are changed as the
                // operator would change them, then the page saves.
                const std::pair<int, std::optional<std::uint32_t>> fields[] = {
                    {ipctl::kHostAddress, change.address},
                    {ipctl::kNetMask, change.mask},
                    {ipctl::kRouterAddress, change.gateway}};
                for (const auto& [id, value] : fields) {
                    if (value) {
                        ipView_.SetAddress(id, *value);
                    }
                }
                if (change.dhcp) {
                    ipView_.SetDhcpChecked(*change.dhcp);
                    ipConfig_.ApplyDhcpChoice();
                }
                const unsigned before = sentFrames_;
                ipConfig_.SaveIpConfig();
                if (sentFrames_ == before) {
                    // Over the network the page asks first; No sends nothing.
                    return Finish({false, "Cancelled: nothing was sent."});
                }
                SettleCommand(true);
            });
            ipConfig_.RequestIpConfig();
        },
        std::move(done));
}

void DeviceSession::Reset(Done done) {
    SystemCommand([this] { system_.OnReset(); }, std::move(done));
}

void DeviceSession::Defaults(Done done) {
    SystemCommand([this] { system_.OnDefault(); }, std::move(done));
}

void DeviceSession::Power(bool on, Done done) {
    SystemCommand(
        [this, on] {
            if (on) {
                system_.OnPowerOn();
            } else {
                system_.OnPowerOff();
            }
        },
        std::move(done));
}

void DeviceSession::Debug(bool on, Done done) {
    SystemCommand(
        [this, on] {
            // On the wire and in the page's selection 0 is debug on.
            systemView_.SetDebugSelection(on ? 0 : 1);
            system_.OnDebugApply();
        },
        std::move(done));
}

void DeviceSession::SystemCommand(const std::function<void()>& press, Done done) {
    Enqueue(
        [this, press] {
            const unsigned before = sentFrames_;
            press();
            if (sentFrames_ == before && IsOpen()) {
                // The page asked and was told No: nothing went out.
                return Finish({false, "Cancelled: nothing was sent."});
            }
            SettleCommand(sentFrames_ != before);
        },
        std::move(done));
}

void DeviceSession::PollChangeStamp(Done done) {
    Enqueue(
        [this] {
            stateReread_ = false;
            AwaitReply(kChangeStampCode, [this](bool ok) {
                if (ok != answering_) {
                    answering_ = ok;
                    if (hooks_.answering) {
                        hooks_.answering(ok);
                    }
                }
                if (!ok) {
                    return Finish({false, kNoAnswer});
                }
                if (!stateReread_) {
                    return Finish({true, {}});
                }
                // The stamp moved: the dispatcher asked for the whole state, as the network
                // page does; the rest of it is read as ReadState does.
                Finish({true, "changed"});
                ReadState([this](const Result& r) {
                    if (r.ok && hooks_.stateChanged) {
                        hooks_.stateChanged();
                    }
                });
            });
            SendFrame(BuildRequest<RequestKind::Read>(kChangeStampCode));
        },
        std::move(done));
}

void DeviceSession::SetChangePoll(int periodMs) {
    if (periodMs > 0) {
        poll_.start(periodMs);
    } else {
        poll_.stop();
    }
}

DeviceSession::Result DeviceSession::RunToEnd(const std::function<void(Done)>& start) {
    QEventLoop loop;
    std::optional<Result> result;
    start([&](const Result& r) {
        result = r;
        loop.quit();
    });
    if (!result) {
        loop.exec();
    }
    return result.value_or(Result{false, "interrupted"});
}

void DeviceSession::Abort(const std::string& text) {
    queue_.clear();
    if (running_) {
        Finish({false, text});
    }
}

// --- the operation queue --------------------------------------------------------------------

void DeviceSession::Enqueue(Step start, Done done) {
    queue_.push_back({std::move(start), std::move(done)});
    if (!running_) {
        StartNext();
    }
}

void DeviceSession::StartNext() {
    if (queue_.empty()) {
        return;
    }
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    current_ = std::move(next.done);
    if (!IsOpen()) {
        return Finish({false, "the link is not open"});
    }
    if (linkFailed_) {
        return Finish({false, linkError_});
    }
    next.start();
}

void DeviceSession::Finish(Result result) {
    if (!running_) {
        return;
    }
    deadline_.stop();
    ready_ = nullptr;
    then_ = nullptr;
    running_ = false;
    auto done = std::move(current_);
    current_ = nullptr;
    if (done) {
        done(result);
    }
    // The next operation starts from the event loop, not inside the reply that ended this one.
    if (!running_ && !queue_.empty()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!running_)
                    StartNext();
            },
            Qt::QueuedConnection);
    }
}

void DeviceSession::Await(std::function<bool()> ready, int timeoutMs,
                          std::function<void(bool)> then) {
    ready_ = std::move(ready);
    then_ = std::move(then);
    if (timeoutMs >= 0) {
        deadline_.start(timeoutMs);
    } else {
        deadline_.stop();
    }
    Check();
}

void DeviceSession::Check() {
    if (linkFailed_ && running_) {
        return Finish({false, linkError_});
    }
    if (ready_ && ready_()) {
        deadline_.stop();
        auto then = std::move(then_);
        ready_ = nullptr;
        then_ = nullptr;
        // Runs after the reply that made it ready has been dispatched in full.
        QMetaObject::invokeMethod(
            this, [then] { then(true); }, Qt::QueuedConnection);
    }
}

void DeviceSession::AwaitReply(int code, std::function<void(bool)> then) {
    const unsigned before = replies_[static_cast<std::size_t>(code)];
    Await([this, code, before] { return replies_[static_cast<std::size_t>(code)] != before; },
          replyTimeoutMs_, std::move(then));
}

void DeviceSession::AwaitAck(AckWatch& watch) {
    if (watch.Current() != AckWatch::Outcome::Waiting) {
        // The page sent nothing: it has said why ("Device is not connected!").
        return Finish({false, "nothing was sent"});
    }
    Await([&watch] { return watch.Current() != AckWatch::Outcome::Waiting; }, -1,
          [this, &watch](bool) {
              const bool ok = watch.Current() == AckWatch::Outcome::Confirmed;
              Finish({ok, ok ? "" : kTimedOut});
          });
}

void DeviceSession::SettleCommand(bool sent) {
    if (!sent) {
        return Finish({false, "nothing was sent"});
    }
    const unsigned before = acks_;
    Await([this, before] { return acks_ != before; }, std::min(kSettleMs, replyTimeoutMs_),
          [this](bool confirmed) {
              Finish({true, confirmed ? "Set success!" : "sent; the device did not confirm it"});
          });
}

// --- the receive path ---------------------------------------------------------------------

void DeviceSession::FeedChar(int ch) {
    if (ch == '@') {
        frameText_.assign(1, '@');
    } else if (!frameText_.empty() && frameText_.size() < 4 * sizeof(ReplyBuffer)) {
        frameText_.push_back(static_cast<char>(ch));
    }
    parser_.FeedChar(ch);
    if (ch == '#') {
        frameText_.clear();
    }
}

void DeviceSession::OnFrame(const ReplyBuffer& replyBuf) {
    if (hooks_.received) {
        hooks_.received(frameText_, replyBuf);
    }
    const int code = replyBuf[0] & 0xFF;
    if (code == kSetResultCode && replyBuf[1] == 1) {
        ++acks_;
    }
    dispatcher_.DispatchReply(replyBuf);
    ++replies_[static_cast<std::size_t>(code)];
    Check();
}

void DeviceSession::OnDatagram(std::string_view datagram, std::uint32_t sender) {
    if (links_.networkOn == 0 || sender != link_.address) {
        return;
    }
    for (const char c : ReceivableNetworkText(datagram)) {
        FeedChar(static_cast<unsigned char>(c));
    }
}

void DeviceSession::Status(const std::string& text) {
    if (hooks_.status) {
        hooks_.status(text);
    }
}

bool DeviceSession::SendFrame(const std::string& text) {
    if (links_.serialOpen != 0) {
        serial_.SendText(text);
    } else if (links_.networkOn != 0) {
        SendUdpFrame(text);
    } else {
        return false;
    }
    ++sentFrames_;
    if (hooks_.sent) {
        hooks_.sent(text);
    }
    return true;
}

void DeviceSession::LogMessage(const std::string& text, int) {
    Status(text);
}

void DeviceSession::AnswerChallenge() {
    // As the windows: the answer goes only by serial.
    if (links_.serialOpen == 0) {
        Status("Device is disconnected!");
        return;
    }
    const std::string answer = ControlChallengeAnswer(device_.challenge);
    serial_.SendText(answer);
    if (hooks_.sent) {
        hooks_.sent(answer);
    }
}

void DeviceSession::RequestFullStateUdp() {
    // The change stamp moved. The network page asks for the full state by UDP; here the session
    // asks over whichever link it has, and reads the rest of the state after it.
    stateReread_ = true;
}

void DeviceSession::SendUdpFrame(const std::string& text) {
    socket_.SendTo(text, link_.address, link_.port);
}

void DeviceSession::OnReceivedChar(int ch, unsigned) {
    FeedChar(ch);
}

void DeviceSession::OnPortError(const std::string& text) {
    linkFailed_ = true;
    linkError_ = text;
    if (hooks_.linkFailed) {
        hooks_.linkFailed(text);
    }
    Status(text);
    Check();
}
