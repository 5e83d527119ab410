/*
 * Runs one device over a serial or UDP link as a queue of asynchronous operations, with the page
 * objects building most of the commands. An operation enters through Enqueue, sends through
 * SendFrame, waits in Await or a wrapper of it, and ends in Finish, which reports the result and
 * lets the next one start. Received characters pass through FeedChar to OnFrame, which tests the
 * frame against the running wait, dispatches it into the device mirror and then calls Check. There
 * is one wait slot (ready_, then_, wanted_ and the timers), so waits must follow each other and
 * cannot overlap.
 */
#include "headless/DeviceSession.h"
#include "headless/PosixUdpSocket.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cerrno>

#include "common/protocol/ChallengeAnswer.h"
#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "common/serial/SerialErrorText.h"
#include "control/ipconfig/IpConfigView.h"
#include "control/main/NetworkText.h"
#include "control/network/Ipv4Address.h"
#include "control/network/NetRecord.h"

namespace {

constexpr int kFullStateCode = code::kFullState;
constexpr int kDebugCode = code::kDebugMode;
constexpr int kNameCode = code::kDeviceName;
constexpr int kNetRecordCode = code::kNetRecord;
constexpr int kChangeStampCode = code::kChangeStamp;
constexpr int kSetResultCode = code::kSetAcknowledge;

// The first text ends a page's write that got no confirmation, the second a read that got no
// reply.
constexpr const char* kTimedOut = "Set Fail! Waiting time out!";
constexpr const char* kNoAnswer = "the device did not answer in time";

}  // namespace

// The pages work through context_, which carries the session's own state, links and boxes and the
// session itself, so a frame sent by a page arrives in SendFrame and is counted there. The
// operations depend on that count to tell whether a page sent anything.
DeviceSession::DeviceSession(Hooks hooks)
    : hooks_(std::move(hooks)),
      boxes_([this](const std::string& text) { Status(text); }),
      context_{device_, links_, *this, boxes_},
      serial_(ui_),
      socket_(hooks_.udpSocket ? hooks_.udpSocket() : std::make_unique<PosixUdpSocket>()),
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
    serial_.RefuseFailedSetUp();  // no window keeps such a port open for the user to see
    // Each page takes its watch in its constructor and the watch needs the page, so the second
    // half of the link can be made only here, once both exist.
    routingWatch_.Attach(routing_);
    edidWatch_.Attach(edid_);
    systemTimers_.Attach(system_);
    deadline_.setSingleShot(true);
    // The deadline ends the running wait with false. The continuation is moved out and the slot
    // cleared before the call, because it may arm a new wait or call Finish, and both overwrite
    // then_.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        resend_.stop();
        if (then_) {
            auto then = std::move(then_);
            ready_ = nullptr;
            then_ = nullptr;
            then(false);
        }
    });
    connect(&resend_, &QTimer::timeout, this, [this] {
        // resends_ does not count the first send, hence the + 1: with kUdpSends at 8 the timer
        // sends 7 more times and then stops, while the deadline keeps running.
        if (resends_ + 1 < kUdpSends && !resendText_.empty()) {
            ++resends_;
            SendFrame(resendText_);
        } else {
            resend_.stop();
        }
    });
    // A tick that finds an operation running or queued is skipped, not saved up. The poll's own
    // result is dropped, since its effects are reported through the hooks.
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (!running_ && queue_.empty() && IsOpen()) {
            PollChangeStamp([](const Result&) {});
        }
    });
    socket_->SetReceiveHandler([this](std::string_view datagram, std::uint32_t sender,
                                      std::uint16_t) { OnDatagram(datagram, sender); });
}

DeviceSession::~DeviceSession() {
    // The handler captures this, so it is detached before the session is taken apart.
    socket_->SetReceiveHandler(nullptr);
    Close();
}

// Zero or a negative value restores the default. The pages' watches get the same period, so that a
// page and the session do not give up at different times.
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
    // Cleared before the port is opened, because OnPortError can already set it during the set-up.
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
        const int code = socket_->Open(0, 0);
        if (code != 0) {
            error = "Cannot open a UDP socket: " + SystemErrorText(code) + ".";
            return false;
        }
        socket_->SetBroadcast(false);  // Qt allows it on every UDP socket it takes
        // The flags in links_ are set only after the link is up. IsOpen, SendFrame and OverUdp go
        // by them, not by the state of the socket or the port.
        links_.networkOn = 1;
        return true;
    }
    const unsigned events = CSerialLink::EV_RXCHAR | CSerialLink::EV_CTS;
    const bool opened = link.kind == LinkAddress::Kind::ComNumber
                            ? serial_.Open(this, link.com, 115200, 'N', 8, 1, events, 512)
                            : serial_.OpenDevice(this, link.path, events, 512);
    if (!opened) {
        error = serial_.SetUpRefused() ? serial_.LastOpenError()
                                       : "Cannot open serial port: " + serial_.LastOpenError();
        return false;
    }
    // serialOpen is not set yet, so a later Close() would pass over this port; it has to be closed
    // here.
    if (!serial_.StartMonitor()) {
        serial_.Close();
        error = "Cannot open serial port: the monitor thread did not start.";
        return false;
    }
    links_.serialOpen = 1;
    return true;
}

// A running operation is not ended here: it runs until its wait ends, and operations still queued
// then fail in StartNext. The change poll is stopped too, so SetChangePoll must be called again
// after a new Open.
void DeviceSession::Close() {
    poll_.stop();
    if (links_.serialOpen != 0) {
        serial_.Close();
    }
    if (socket_->IsOpen()) {
        socket_->Close();
    }
    links_ = {};
}

bool DeviceSession::IsOpen() const {
    return links_.serialOpen != 0 || links_.networkOn != 0;
}

// The selection follows the wire, where 0 means on; a selection other than 0 or 1 means that the
// state is not known.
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
            // Counted before the full-state read goes out. The record is requested while the state
            // reply is being dispatched, so its answer may be in before the continuation runs;
            // Await then finds the count changed and goes on at once.
            const unsigned ipBefore = replies_[kNetRecordCode];
            ReadCode(kFullStateCode, [this, ipBefore](bool ok) {
                if (!ok) {
                    return Finish(Missed(kNoAnswer));
                }
                // The dispatcher has asked for the IP record after the full state.
                Await([this, ipBefore] { return replies_[kNetRecordCode] != ipBefore; },
                      replyTimeoutMs_,
                      [this](bool record) {
                          if (!record) {
                              return Finish({false, kNoAnswer});
                          }
                          // The wait is armed before the page sends its request, so the reply
                          // counts however soon it comes.
                          AwaitCode(kDebugCode, [this](bool debug) {
                              Finish(debug ? Result{true, ""} : Missed(kNoAnswer));
                          });
                          system_.OnDebugGet();
                      },
                      BuildRequest<RequestKind::Read>(kNetRecordCode));
            });
        },
        std::move(done));
}

void DeviceSession::Route(int input, int output, Done done) {
    Enqueue(
        [this, input, output] {
            // Each frame sent raises sentFrames_, so an unchanged count after the press means that
            // the page refused to send.
            const unsigned before = sentFrames_;
            if (output == 0) {
                routing_.PressAllButton(input);
            } else {
                routing_.PressGridButton(output, input);
            }
            // The routing page ends its wait on any routing reply; only the asked route counts.
            const int index = input - 1;
            // Inputs are numbered from 0 on the wire. Route(3, 5) accepts the code of output 5
            // with 2 in byte 1; Route(3, 0) accepts the route-all code with 2 in each of the bytes
            // 1 to 8.
            AwaitConfirmation(before, [output, index](const ReplyBuffer& b) {
                if (output == 0) {
                    return b[0] == code::kRouteAll &&
                           std::all_of(b.begin() + 1, b.begin() + 9,
                                       [index](int v) { return v == index; });
                }
                return b[0] == code::RouteCodeOfOutput(output) && b[1] == index;
            });
        },
        std::move(done));
}

void DeviceSession::ReadEdid(int input, Done done) {
    Enqueue(
        [this, input] {
            const int code = code::EdidCodeOfInput(input);
            const unsigned before = sentFrames_;
            // The EDID page ends its wait on any EDID reply; only this input's counts.
            AwaitCode(code, [this](bool ok) { Finish(ok ? Result{true, ""} : Missed(kNoAnswer)); });
            edid_.ReadInput(input);
            // Ends the wait armed just above at once, instead of leaving the caller to sit out the
            // deadline for a request that never left.
            if (sentFrames_ == before) {
                Finish({false, "nothing was sent"});
            }
        },
        std::move(done));
}

void DeviceSession::WriteEdid(int input, InputEdidSetting setting, Done done) {
    Enqueue(
        [this, input, setting] {
            // The page's own edits, as the operator's controls make them.
            edid_.ChooseSetting(input, setting);
            // Copied by value after the page has taken the choice, so the confirmation is compared
            // with what was written even if a reply changes the mirror meanwhile.
            const InputEdidSetting written = device_.edid[static_cast<std::size_t>(input - 1)];
            const unsigned before = sentFrames_;
            edid_.ApplyInput(input);
            const int code = code::EdidCodeOfInput(input);
            AwaitConfirmation(before, [code, written](const ReplyBuffer& b) {
                return b[0] == code && b[1] == written.mode && b[2] == written.options;
            });
        },
        std::move(done));
}

void DeviceSession::ReadName(Done done) {
    Enqueue(
        [this] {
            ReadCode(kNameCode, [this](bool ok) {
                Finish(ok ? Result{true, ""} : Missed(kNoAnswer));
            });
        },
        std::move(done));
}

void DeviceSession::WriteName(std::string_view utf8, Done done) {
    // The text is converted while the call is still in progress. The step may run much later from
    // the queue, when the characters behind the view may be gone.
    Enqueue(
        [this, name = DeviceNameFromText(utf8)] {
            device_.deviceName = name;
            if (!SendFrame(BuildRequest<RequestKind::NameWrite>(kNameCode, name))) {
                return Finish({false, "nothing was sent"});
            }
            // The comparison runs after the reply to the read-back has been dispatched, so it
            // looks at the mirror as that reply left it and not at the name assigned above.
            ReadBack(lastSent_, kNameCode, [this, name] {
                return device_.deviceName == name
                           ? std::string()
                           : "the device reports the name \"" + DeviceNameText(device_.deviceName) +
                                 "\" after the write";
            });
        },
        std::move(done));
}

void DeviceSession::ReadNetRecord(Done done) {
    Enqueue(
        [this] {
            AwaitCode(kNetRecordCode, [this](bool ok) {
                Finish(ok ? Result{true, ""} : Missed(kNoAnswer));
            });
            ipConfig_.RequestIpConfig();
        },
        std::move(done));
}

void DeviceSession::WriteNetRecord(NetworkChange change, Done done) {
    Enqueue(
        [this, change] {
            // The record is written as a whole, so a fresh one must be read first: fields that the
            // change does not name keep the device's current values, not those of an older mirror.
            AwaitCode(kNetRecordCode, [this, change](bool ok) {
                if (!ok) {
                    return Finish(Missed(kNoAnswer));
                }
                // The page shows the record just read; the named fields are changed as
                // the operator would change them, then the page saves.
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
                // Taken after the read has ended, so that its request and any repeats of it are
                // not mistaken for the save.
                const unsigned before = sentFrames_;
                ipConfig_.SaveIpConfig();
                if (sentFrames_ == before) {
                    // Over the network the page asks first; No sends nothing.
                    return Finish({false, "Cancelled: nothing was sent."});
                }
                // The record is copied now, since the read-back will replace device_.netRecord
                // with the device's answer.
                ReadBack(lastSent_, kNetRecordCode, [this, written = device_.netRecord] {
                    // With DHCP on, the device may report the address it was given.
                    const bool dhcp = written[18] != 0;
                    const auto& now = device_.netRecord;
                    // With DHCP on, the comparison covers the flag in byte 18 and the first 6
                    // bytes; the rest may differ. With DHCP off the whole record must be equal.
                    const bool same =
                        dhcp ? now[18] == written[18] &&
                                   std::equal(now.begin(), now.begin() + 6, written.begin())
                             : now == written;
                    return same ? std::string()
                                : std::string(
                                      "the device reports another IP record after the "
                                      "write");
                });
            });
            ipConfig_.RequestIpConfig();
        },
        std::move(done));
}

void DeviceSession::Reset(Done done) {
    SystemCommand([this] { system_.OnReset(); }, std::move(done),
                  [this] { FinishAfterComeBack(); });
}

void DeviceSession::Defaults(Done done) {
    SystemCommand([this] { system_.OnDefault(); }, std::move(done),
                  [this] { FinishAfterComeBack(); });
}

void DeviceSession::Power(bool on, Done done) {
    if (on) {
        return SystemCommand([this] { system_.OnPowerOn(); }, std::move(done),
                             [this] { FinishAfterComeBack(); });
    }
    // Nothing tells whether the device went off, so it must answer before it is sent.
    Enqueue(
        [this] {
            ReadCode(kDebugCode, [this](bool answered) {
                if (!answered) {
                    return Finish(
                        Missed("the device did not answer a state read in "
                               "time; power off was not sent"));
                }
                // The order matters: the state read proves that the device was reachable just
                // before the command, and that is what the success text rests on. An acknowledge
                // is added to the text when one comes, but its absence is no failure.
                PressAndCheck([this] { system_.OnPowerOff(); },
                              [this] {
                                  Settle([this](bool acked) {
                                      Finish({true, std::string(acked ? "Set success!, " : "") +
                                                        "sent after the device answered a "
                                                        "state read (power off cannot be read "
                                                        "back)"});
                                  });
                              });
            });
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
        std::move(done),
        [this, on] {
            // DebugOn() may return no value, which compares unequal to both true and false, so an
            // unknown state counts as a difference and not as success.
            ReadBack(lastSent_, kDebugCode, [this, on] {
                const auto now = DebugOn();
                return now == on
                           ? std::string()
                           : std::string("the device reports debug ") +
                                 (now ? (*now ? "on" : "off") : "unknown") + " after the write";
            });
        });
}

void DeviceSession::SystemCommand(const std::function<void()>& press, Done done,
                                  std::function<void()> after) {
    Enqueue([this, press, after = std::move(after)] { PressAndCheck(press, after); },
            std::move(done));
}

// Works the page's button and hands over to `after` only if a frame went out. `after` must lead to
// Finish on each of its paths; otherwise running_ stays set and the queue stands still.
void DeviceSession::PressAndCheck(const std::function<void()>& press,
                                  const std::function<void()>& after) {
    const unsigned before = sentFrames_;
    press();
    if (sentFrames_ == before) {
        // The page asked and was told No, or no link was open: nothing went out.
        return Finish({false, IsOpen() ? "Cancelled: nothing was sent." : "nothing was sent"});
    }
    after();
}

void DeviceSession::FinishAfterComeBack() {
    Settle([this](bool acked) {
        // The clock starts when the settle wait is over, so that wait does not use up the time the
        // device has to come back.
        comeBack_.start();
        ComeBackRead([this, acked](bool answered, long long ms) {
            const std::string ack = acked ? "Set success!, " : "";
            if (answered) {
                return Finish({true, ack + "the device answered a state read " +
                                         std::to_string(ms) + " ms after it"});
            }
            Finish(Missed("sent, but the device did not answer a state read within " +
                          std::to_string(ms) + " ms"));
        });
    });
}

// Repeats a full-state read until one is answered or the bound has passed. With the default
// timeout the bound is 3 * 8000 = 24000 ms and each read waits min(2000, 8000) = 2000 ms. The
// bound is checked only after a wait, so the last read may end somewhat past it. No resend text is
// given to the wait, since the loop itself sends again.
void DeviceSession::ComeBackRead(std::function<void(bool, long long)> then) {
    const long long bound = static_cast<long long>(kComeBackWaits) * replyTimeoutMs_;
    AwaitFrame([](const ReplyBuffer& b) { return b[0] == kFullStateCode; },
               [this, then, bound](bool answered) {
                   const long long ms = comeBack_.elapsed();
                   if (answered || ms >= bound) {
                       return then(answered, ms);
                   }
                   ComeBackRead(then);
               },
               {}, std::min(kComeBackReadMs, replyTimeoutMs_));
    SendFrame(BuildRequest<RequestKind::Read>(kFullStateCode));
}

// One round is settle, read, compare. The frame is held by value because the read request replaces
// lastSent_. A round without an answer ends the operation; only an answer that differs leads to
// another write.
void DeviceSession::ReadBack(std::string frame, int readCode, std::function<std::string()> differs,
                             int attempt) {
    Settle([this, frame = std::move(frame), readCode, differs = std::move(differs),
            attempt](bool acked) {
        ReadCode(readCode, [this, frame, readCode, differs, attempt, acked](bool ok) {
            if (!ok) {
                return Finish(
                    Missed("sent, but the device did not answer the read-back "
                           "in time" +
                           MovedHint(readCode)));
            }
            std::string difference = differs();
            if (difference.empty()) {
                return Finish({true, std::string(acked ? "Set success!, " : "") +
                                         "confirmed by reading it back"});
            }
            // `attempt` starts at 0 for the write already sent, so attempts 0 to 6 may send again
            // and attempt 7 reports the difference: 8 writes in all. Over serial the first
            // difference is final.
            if (OverUdp() && attempt + 1 < kUdpSends) {
                // The write may have been lost on the way.
                SendFrame(frame);
                return ReadBack(frame, readCode, differs, attempt + 1);
            }
            Finish({false, difference});
        });
    });
}

void DeviceSession::PollChangeStamp(Done done) {
    Enqueue(
        [this] {
            // RequestFullStateUdp sets this flag while the stamp reply is dispatched. The
            // continuation runs after that, so it sees the flag's final value for this poll.
            stateReread_ = false;
            ReadCode(
                kChangeStampCode,
                [this](bool ok) {
                    missedPolls_ = ok ? 0 : missedPolls_ + 1;
                    // Over UDP a lost datagram or two is no silent device.
                    const bool answering = missedPolls_ < (OverUdp() ? kUdpMissedPolls : 1);
                    // The hook is called on a change of state and not per poll. Over UDP the
                    // misses 1 and 2 leave answering_ true, the 3rd makes it false, and the next
                    // answer sets it back to true.
                    if (answering != answering_) {
                        answering_ = answering;
                        if (hooks_.answering) {
                            hooks_.answering(answering);
                        }
                    }
                    if (!ok) {
                        return Finish(Missed(kNoAnswer));
                    }
                    if (!stateReread_) {
                        return Finish({true, {}});
                    }
                    // The stamp moved: the dispatcher asked for the whole state, as the network
                    // page does; the rest of it is read as ReadState does.
                    Finish({true, "changed"});
                    // Queued after Finish, so the poll's caller has its result before the long
                    // read. Operations that were already waiting run first, because ReadState
                    // joins the end of the queue.
                    ReadState([this](const Result& r) {
                        if (r.ok && hooks_.stateChanged) {
                            hooks_.stateChanged();
                        }
                    });
                },
                OverUdp() ? std::min(kPollWaitMs, replyTimeoutMs_) : replyTimeoutMs_);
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
    // An operation on a closed or failed link can end inside start(). quit() has no effect on a
    // loop that is not yet running, so exec() would then wait for a callback that has already
    // come.
    if (!result) {
        loop.exec();
    }
    return result.value_or(Result{false, "interrupted"});
}

void DeviceSession::Abort(const std::string& text) {
    // Emptied before Finish so that no further operation is scheduled. The callbacks of the
    // dropped operations are not called.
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
    // running_ and current_ are set before the link is checked, because Finish ignores calls while
    // nothing runs and takes the callback from current_.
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

// Ends the running operation once; a second call finds running_ false and does nothing. The state
// is cleared and the callback moved out before it is called, so the callback may start a new
// operation.
void DeviceSession::Finish(Result result) {
    if (!running_) {
        return;
    }
    deadline_.stop();
    resend_.stop();
    ready_ = nullptr;
    then_ = nullptr;
    wanted_ = nullptr;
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
                // The callback or other code may have started an operation before this queued call
                // runs; that one will schedule the next itself.
                if (!running_)
                    StartNext();
            },
            Qt::QueuedConnection);
    }
}

// Arms the one wait slot and replaces what was in it. The text to resend is not sent here: the
// caller or a page has sent the first copy, or does so right after.
void DeviceSession::Await(std::function<bool()> ready, int timeoutMs,
                          std::function<void(bool)> then, std::string resend) {
    ready_ = std::move(ready);
    then_ = std::move(then);
    resendText_ = std::move(resend);
    resends_ = 0;
    if (!resendText_.empty() && OverUdp()) {
        const int wait = timeoutMs >= 0 ? timeoutMs : replyTimeoutMs_;
        // The default wait gives 8000 / 8 = 1000 ms, cut to 400; a poll's 2000 ms give 250. The
        // lower limit of 1 keeps a very short wait from making a timer of 0 ms.
        resend_.start(std::clamp(wait / kUdpSends, 1, kUdpResendMs));
    } else {
        resend_.stop();
    }
    if (timeoutMs >= 0) {
        deadline_.start(timeoutMs);
    } else {
        deadline_.stop();
    }
    // The condition may hold already, and then no further frame need come to trigger a check.
    Check();
}

// Called after each dispatched frame, on changes in the pages' watches and on a port error. A
// failed link ends the operation at once, since waiting for the deadline could bring nothing.
void DeviceSession::Check() {
    if (linkFailed_ && running_) {
        return Finish({false, linkError_});
    }
    if (ready_ && ready_()) {
        deadline_.stop();
        resend_.stop();
        auto then = std::move(then_);
        ready_ = nullptr;
        then_ = nullptr;
        // Runs after the reply that made it ready has been dispatched in full.
        QMetaObject::invokeMethod(
            this, [then] { then(true); }, Qt::QueuedConnection);
    }
}

void DeviceSession::AwaitFrame(Match match, std::function<void(bool)> then, std::string resend,
                               int timeoutMs) {
    wanted_ = std::move(match);
    mismatch_.clear();
    // The wait compares a counter with its value at the start, so a frame matched by an earlier
    // wait cannot satisfy this one.
    const unsigned before = matched_;
    Await([this, before] { return matched_ != before; },
          timeoutMs < 0 ? replyTimeoutMs_ : timeoutMs,
          [this, then = std::move(then)](bool ok) {
              wanted_ = nullptr;
              then(ok);
          },
          std::move(resend));
}

void DeviceSession::AwaitCode(int code, std::function<void(bool)> then, int timeoutMs) {
    AwaitFrame([code](const ReplyBuffer& b) { return b[0] == code; }, std::move(then),
               BuildRequest<RequestKind::Read>(code), timeoutMs);
}

void DeviceSession::ReadCode(int code, std::function<void(bool)> then, int timeoutMs) {
    AwaitCode(code, std::move(then), timeoutMs);
    SendFrame(BuildRequest<RequestKind::Read>(code));
}

// Must be called after the page has been worked: the count shows whether it sent, and lastSent_ is
// then the page's frame, repeated over UDP. Either a positive acknowledge or a frame accepted by
// `match` ends the wait with success.
void DeviceSession::AwaitConfirmation(unsigned sentBefore, Match match) {
    if (sentFrames_ == sentBefore) {
        // The page sent nothing: it has said why ("Device is not connected!").
        return Finish({false, "nothing was sent"});
    }
    AwaitFrame(
        [match = std::move(match)](const ReplyBuffer& b) {
            return (b[0] == kSetResultCode && b[1] == 1) || match(b);
        },
        [this](bool ok) {
            if (!ok) {
                return Finish(Missed(kTimedOut));
            }
            Finish({true, matchedAck_ ? std::string("Set success!")
                                      : "the device reported it: " + matchedFrame_});
        },
        lastSent_);
}

// Watches acks_ without setting wanted_, so frames that arrive meanwhile are not recorded as wrong
// answers. Running out of time just gives false; the caller goes on either way.
void DeviceSession::Settle(std::function<void(bool)> then) {
    const unsigned before = acks_;
    Await([this, before] { return acks_ != before; }, std::min(kSettleMs, replyTimeoutMs_),
          std::move(then));
}

std::string DeviceSession::MovedHint(int readCode) const {
    const auto& r = device_.netRecord;  // as written, when the read-back got no answer
    const std::uint32_t address = netrecord::Address(r, netrecord::kHost);
    // The hint is given for a fixed address that differs from the one in use. With DHCP on, the
    // address in the record need not be the one the device gets.
    if (readCode != kNetRecordCode || !OverUdp() || r[netrecord::kDhcp] != 0 ||
        address == link_.address) {
        return {};
    }
    return " (the record gives it the address " + ipv4::ToDotted(address) + ": read it there)";
}

// `unanswered` is set only when no other frame was noted since the last frame wait began;
// otherwise the text quotes the frame that came instead.
DeviceSession::Result DeviceSession::Missed(const std::string& what) const {
    if (mismatch_.empty()) {
        return {false, what, true};
    }
    return {false, what + " (the device answered " + mismatch_ + ", which is not what was asked)"};
}

// --- the receive path ---------------------------------------------------------------------

void DeviceSession::FeedChar(int ch) {
    // A new "@" restarts the text, and characters outside a frame are not kept. The size limit
    // stops the text from growing when no "#" comes; the parser is still fed each character.
    if (ch == '@') {
        frameText_.assign(1, '@');
    } else if (!frameText_.empty() && frameText_.size() < 4 * sizeof(ReplyBuffer)) {
        frameText_.push_back(static_cast<char>(ch));
    }
    parser_.FeedChar(ch);
    // Cleared after the parser has had the "#", because OnFrame, called by the parser, still reads
    // the text.
    if (ch == '#') {
        frameText_.clear();
    }
}

void DeviceSession::OnFrame(const ReplyBuffer& replyBuf) {
    if (hooks_.received) {
        hooks_.received(frameText_, replyBuf);
    }
    // The mask keeps the code within 0 to 255, the index range of replies_.
    const int code = replyBuf[0] & 0xFF;
    if (code == kSetResultCode && replyBuf[1] == 1) {
        ++acks_;
    }
    // The match is tested before dispatch, so it judges the frame itself. A handshake is not noted
    // as a wrong answer, or Missed would report a silent wait as answered.
    if (wanted_) {
        if (wanted_(replyBuf)) {
            ++matched_;
            matchedAck_ = code == kSetResultCode;
            matchedFrame_ = frameText_;
        } else if (code != code::kHandshake) {
            mismatch_ = frameText_;
        }
    }
    dispatcher_.DispatchReply(replyBuf);
    // Counted after dispatch, so a wait on this count finds the mirror already updated. Check
    // comes last for the same reason.
    ++replies_[static_cast<std::size_t>(code)];
    Check();
}

void DeviceSession::OnDatagram(std::string_view datagram, std::uint32_t sender) {
    // The socket is bound to no particular peer, so datagrams from other addresses can arrive and
    // are dropped here.
    if (links_.networkOn == 0 || sender != link_.address) {
        return;
    }
    for (const char c : ReceivableNetworkText(datagram)) {
        // The cast keeps bytes above 127 positive: 0xE9 is passed on as 233, not as -23 where char
        // is signed.
        FeedChar(static_cast<unsigned char>(c));
    }
}

void DeviceSession::Status(const std::string& text) {
    if (hooks_.status) {
        hooks_.status(text);
    }
}

// True means that the frame was handed to a link, not that it arrived. The count and lastSent_ are
// updated for pages, resends and the session's own requests alike.
bool DeviceSession::SendFrame(const std::string& text) {
    if (links_.serialOpen != 0) {
        serial_.SendText(text);
    } else if (links_.networkOn != 0) {
        SendUdpFrame(text);
    } else {
        return false;
    }
    ++sentFrames_;
    lastSent_ = text;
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
    // Sent past SendFrame on purpose of the counters: a challenge may come in the middle of an
    // operation, and its answer must not count as the operation's frame or become the text in
    // lastSent_.
    serial_.SendText(answer);
    if (hooks_.sent) {
        hooks_.sent(answer);
    }
}

// Nothing is sent from here: PollChangeStamp reads the flag once the reply is dispatched and then
// queues ReadState. A flag set outside a poll has no effect, as the next poll clears it first.
void DeviceSession::RequestFullStateUdp() {
    // The change stamp moved. The network page asks for the full state by UDP; here the session
    // asks over whichever link it has, and reads the rest of the state after it.
    stateReread_ = true;
}

void DeviceSession::SendUdpFrame(const std::string& text) {
    socket_->SendTo(text, link_.address, link_.port);
}

void DeviceSession::OnReceivedChar(int ch, unsigned) {
    FeedChar(ch);
}

void DeviceSession::OnPortError(const std::string& text) {
    // Set before the hook runs, so that LinkFailed() is already true inside it. links_ stays as it
    // is, which is why StartNext tests linkFailed_ apart from IsOpen; queued operations then end
    // with this same text until the next Open.
    linkFailed_ = true;
    linkError_ = text;
    if (hooks_.linkFailed) {
        hooks_.linkFailed(text);
    }
    Status(text);
    Check();
}
