// flash: the firmware loader's whole job, on the loader's own protocol logic.
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/firmware/LoadStatus.h"
#include "common/qt/FirmwareSignatureSetting.h"
#include "common/qt/QtTimerHost.h"
#include "common/qt/QtUiThread.h"
#include "common/serial/CSerialLink.h"
#include "ctl/Cli.h"
#include "ctl/RackFlash.h"
#include "headless/PageViews.h"
#include "headless/SignalWatch.h"
#include "loader/protocol/CLoaderProtocol.h"
#include "loader/protocol/DeviceModel.h"

namespace {

// How the transfer is shown: a redrawn bar on a terminal, a line per tenth otherwise, or JSON
// events, one object per line.
class ProgressReport {
public:
    // The terminal test looks at stderr because that is where the bar is drawn; redirecting stdout
    // alone leaves the bar in place.
    ProgressReport(Cli& cli) : cli_(cli), terminal_(::isatty(STDERR_FILENO) == 1) {}

    void Model(int code, const std::string& name, std::uint32_t limit) {
        if (cli_.Json()) {
            cli_.OutJson(QJsonObject{{QStringLiteral("event"), QStringLiteral("model")},
                                     {QStringLiteral("code"), code},
                                     {QStringLiteral("name"), QString::fromStdString(name)},
                                     {QStringLiteral("line_limit"), static_cast<qint64>(limit)}});
        } else {
            cli_.Note("Model " + name + " (code " + std::to_string(code) + ", at most " +
                      std::to_string(limit) + " lines)");
        }
    }

    // Progress ignores positions until this has run: it needs the line count as its divisor and
    // the running clock for rate and throttling.
    void Start(int lines) {
        lines_ = lines;
        clock_.start();
        if (cli_.Json()) {
            cli_.OutJson(QJsonObject{{QStringLiteral("event"), QStringLiteral("start")},
                                     {QStringLiteral("lines"), lines}});
        } else {
            cli_.Note("Sending " + std::to_string(lines) + " lines");
        }
    }

    void Progress(int line) {
        if (!clock_.isValid() || lines_ <= 0) {
            return;
        }
        line_ = line;
        const int percent = static_cast<int>(100LL * std::min(line, lines_) / lines_);
        const qint64 now = clock_.elapsed();
        // A quiet run takes the other branch even on a terminal, since the bar is written straight
        // to stderr and would bypass Cli.
        if (terminal_ && !cli_.Json() && !cli_.Quiet()) {
            // At most ten redraws a second.
            if (now - lastDraw_ >= 100 || line >= lines_) {
                // The final line skips the throttle, so a finished transfer is left showing 100%.
                // With the initial -1, the first redraw comes 99 ms after the start.
                lastDraw_ = now;
                Draw(percent, now);
            }
        } else if (percent / 10 > lastTenth_) {
            // Each tenth is reported at most once. 25% is tenth 2 and is reported, 29% is still
            // tenth 2 and stays silent, 30% is reported again. A jump from 9% to 35% yields a
            // single report.
            lastTenth_ = percent / 10;
            if (cli_.Json()) {
                cli_.OutJson(QJsonObject{{QStringLiteral("event"), QStringLiteral("progress")},
                                         {QStringLiteral("percent"), percent},
                                         {QStringLiteral("line"), line},
                                         {QStringLiteral("lines"), lines_}});
            } else {
                cli_.Note(std::to_string(percent) + "% line " + std::to_string(line) + "/" +
                          std::to_string(lines_));
            }
        }
    }

    // Closes the report for a run that may never have started sending; seconds is then 0 and the
    // JSON line number 0. A failure outside JSON mode prints no text here, as RunFlash hands the
    // same text to cli.Error.
    void End(bool ok, const std::string& text) {
        const double seconds = clock_.isValid() ? clock_.elapsed() / 1000.0 : 0.0;
        // Moves off the bar's line, which has no newline of its own. lastDraw_ is still negative
        // if no bar was drawn, and then no blank line appears.
        if (terminal_ && !cli_.Json() && !cli_.Quiet() && lastDraw_ >= 0) {
            std::fputc('\n', stderr);
        }
        if (cli_.Json()) {
            cli_.OutJson(QJsonObject{
                {QStringLiteral("event"), ok ? QStringLiteral("done") : QStringLiteral("failed")},
                {QStringLiteral("text"), QString::fromStdString(text)},
                {QStringLiteral("line"), line_},
                {QStringLiteral("seconds"), seconds}});
        } else if (ok) {
            char figures[64];
            std::snprintf(figures, sizeof figures, " (%d lines in %.1f s)", lines_, seconds);
            cli_.Note(text + figures);
        }
    }

private:
    void Draw(int percent, qint64 now) {
        constexpr int kWidth = 30;
        // Integer division fills a cell only once it is fully earned: 50% gives 15 of 30 cells,
        // 99% gives 29, and only 100% fills the bar.
        const int filled = percent * kWidth / 100;
        const double rate = now > 0 ? line_ * 1000.0 / static_cast<double>(now) : 0.0;
        const double left = rate > 0 ? (lines_ - line_) / rate : 0.0;
        // The carriage return rewrites the same line, and the trailing blanks cover leftovers when
        // the new text is slightly shorter than the last.
        std::fprintf(stderr, "\r[%s%s] %3d%% line %d/%d  %.0f lines/s  %.0f s left  ",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), percent,
                     line_, lines_, rate, left);
        std::fflush(stderr);
    }

    Cli& cli_;
    const bool terminal_;
    QElapsedTimer clock_;
    int lines_ = 0;
    int line_ = 0;
    // Milliseconds on clock_ at the last redraw; negative means no bar has been drawn, which End
    // relies on.
    qint64 lastDraw_ = -1;
    int lastTenth_ = 0;
};

// The loader's link, log and display for the command line, and the serial driver's owner.
class FlashRun : public ILoaderLink,
                 public ILoaderLog,
                 public ILoaderDisplay,
                 public ISerialOwner,
                 public ITimerClient {
public:
    // Polling lasts until the protocol logs the start of the update, Running until its closing log
    // line or a failure. Done is final for Fail, while Failed can be entered from Polling too, for
    // example by a port error during the model poll.
    enum class State { Polling, Running, Done, Failed };

    explicit FlashRun(Cli& cli)
        : report_(cli),
          boxes_([this](const std::string& text) { Fail(text); }),
          serial_(ui_, true),
          timers_(*this),
          protocol_(*this, *this, *this, timers_, boxes_) {
        serial_.RefuseFailedSetUp();  // a command line keeps no port it cannot set up
    }

    bool IsOpen() const override { return open_; }
    void SendText(std::string_view text) override { serial_.SendText(text); }

    // The protocol's log lines are the only signal of how the update goes, so these strings must
    // match what it logs letter by letter, odd spelling included. If one differs, the state never
    // changes and RunFlash waits on or reports a wrong end.
    void AppendLog(const std::string& text) override {
        if (text == "Start update FW...") {
            state_ = State::Running;
            report_.Start(static_cast<int>(protocol_.Image().LineCount()));
        } else if (text == "Update FW Compate!") {
            Finish(State::Done, text);
        } else if (text == "Update FW Fail!") {
            Finish(State::Failed, text);
        }
        // Kept for the case where an accepted image still does not start: RunFlash then has no
        // failure text of its own and shows the last log line.
        log_ = text;
    }
    void ClearLog() override {}

    // The name itself is not used; its arrival only makes RunUntil check again whether the model
    // is known.
    void ShowModelName(const std::string&) override { wake_(); }
    void ShowProgress(const std::string&, int position) override {
        // Positions shown outside a transfer do not belong to the lines counted by Start and are
        // dropped.
        if (state_ == State::Running) {
            report_.Progress(position);
        }
    }
    void SetProgressRange(int, int) override {}

    void OnReceivedChar(int ch, unsigned) override { protocol_.FeedChar(ch); }
    void OnPortError(const std::string& text) override { Fail(text); }
    void OnTimer(int id) override { protocol_.OnTimer(id); }

    // Opens the port and starts the model poll, as Connect does in the dialog.
    bool Connect(const LinkAddress& link, std::string& error) {
        // The protocol decides when the port is opened, through this callback. open_ is what
        // IsOpen tells the protocol, and it stays true only if the monitor started as well; &&
        // skips StartMonitor when opening failed.
        protocol_.Connect([&] {
            open_ = link.kind == LinkAddress::Kind::ComNumber
                        ? serial_.Open(this, link.com, 115200, 'N', 8, 1, CSerialLink::EV_RXCHAR)
                        : serial_.OpenDevice(this, link.path, CSerialLink::EV_RXCHAR);
            open_ = open_ && serial_.StartMonitor();
        });
        if (!open_) {
            // A refused set-up already has a complete message, so it gets no "Cannot open" prefix.
            error = serial_.SetUpRefused() ? serial_.LastOpenError()
                                           : "Cannot open serial port: " + serial_.LastOpenError();
        }
        return open_;
    }

    // Runs the event loop until `done` holds, `timeoutMs` passed (0: no limit) or an interrupt.
    void RunUntil(const std::function<bool()>& done, int timeoutMs) {
        // Checked before the loop starts, because a condition that already holds might bring no
        // further event to wake it.
        if (done() || interrupted_) {
            return;
        }
        QEventLoop loop;
        // The condition is tested only when something calls wake_: a model name, a finish or an
        // interrupt. A new condition for RunUntil therefore needs a wake_ call wherever it can
        // become true.
        wake_ = [&] {
            if (done() || interrupted_) {
                loop.quit();
            }
        };
        if (timeoutMs > 0) {
            // Tied to the local loop, so the timer dies with it if the wait ends sooner. A timeout
            // leaves no mark; callers must test their condition again afterwards.
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        }
        loop.exec();
        // The old function refers to locals of this call, and later events such as a port error
        // still call wake_, so it must be replaced before returning.
        wake_ = [] {};
    }

    void Interrupt() {
        // The flag is set before waking, since the wake function reads it. It is never cleared, so
        // any later RunUntil returns at once.
        interrupted_ = true;
        wake_();
    }
    bool Interrupted() const { return interrupted_; }

    void Close() {
        serial_.Close();
        open_ = false;
    }

    CLoaderProtocol& Protocol() { return protocol_; }
    ProgressReport& Report() { return report_; }
    State Current() const { return state_; }
    const std::string& LastText() const { return text_; }
    const std::string& LastLog() const { return log_; }

private:
    // A port error or message box that comes after success must not turn a completed update into a
    // failure. A further failure replaces the text of the earlier one.
    void Fail(const std::string& text) {
        if (state_ != State::Done) {
            Finish(State::Failed, text);
        }
    }
    void Finish(State state, const std::string& text) {
        // State and text are stored before the wake, as the waiting condition reads the state.
        state_ = state;
        text_ = text;
        wake_();
    }

    ProgressReport report_;
    HeadlessBoxes boxes_;
    QtUiThread ui_;
    CSerialLink serial_;
    QtTimerHost timers_;
    CLoaderProtocol protocol_;
    bool open_ = false;
    bool interrupted_ = false;
    State state_ = State::Polling;
    std::string text_;
    std::string log_;
    // Does nothing outside RunUntil. It must not be left empty, because calling an empty
    // std::function throws.
    std::function<void()> wake_ = [] {};
};

// A FIFO would block the reading, a directory reads as garbage: only a regular file is read.
std::optional<std::string> FileProblem(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file is accepted. The result is empty
    // when the file can be read, otherwise a message that starts with the path.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return path + ": " + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return path + ": not a regular file";
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return path + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

}  // namespace

std::vector<QCommandLineOption> FlashOptions() {
    return {
        Opt("model-wait", "Wait S seconds for each device to report its model (default 5).", "S"),
        Opt("ports", "Flash the units of these COM numbers: COM1-COM16, COM3,COM5 (repeatable).",
            "LIST"),
        Opt("all", "Flash every COM number of the port map that stands for a device."),
        Opt("parallel", "Flash N units at a time (default: all at once).", "N"),
        Opt("canary", "Flash the first K units alone; go on only if all of them succeeded.", "K"),
        Opt("max-failures", "Start no further unit once N units failed.", "N"),
        Opt("retry-failed",
            "Flash the units that failed or were not started in REPORT (a "
            "report.json or its folder).",
            "REPORT"),
        Opt("keep-settings",
            "Save each unit's routing, EDID settings and name before and write "
            "them back after."),
        Opt("control-link",
            "With --keep-settings: unit PORT answers as a control device on LINK "
            "(repeatable; default the same port).",
            "PORT=LINK"),
        Opt("report",
            "Write report.json, report.csv and the saved settings to DIR (default "
            "flash-report-DATE-TIME).",
            "DIR")};
}

int RunFlash(Cli& cli) {
    if (cli.Args().size() != 1) {
        return cli.Usage("flash takes one firmware file");
    }
    const std::string path = cli.PathArg(0);
    // Several units go to the campaign code, which takes over before the single-unit options and
    // link are looked at. The file is still checked first, so a wrong path costs no device
    // contact.
    if (IsFlashCampaign(cli)) {
        if (cli.Options().isSet(QStringLiteral("udp"))) {
            return cli.Usage("flash needs serial links (--port, --ports, --all)");
        }
        if (const auto problem = FileProblem(path)) {
            return cli.Error(kExitFile, "Load FW Fail! " + *problem);
        }
        return RunFlashCampaign(cli, path);
    }
    int modelWait = 5;
    if (cli.Options().isSet(QStringLiteral("model-wait"))) {
        bool ok = false;
        modelWait = cli.Options().value(QStringLiteral("model-wait")).toInt(&ok);
        // The upper limit also keeps the later conversion to milliseconds within an int: 3600 s is
        // 3,600,000 ms.
        if (!ok || modelWait <= 0 || modelWait > 3600) {
            return cli.Usage("--model-wait takes seconds, 1 to 3600");
        }
    }
    std::string error;
    const auto link = cli.Link(error);
    if (!link) {
        return cli.Usage(error);
    }
    if (link->kind == LinkAddress::Kind::Udp) {
        return cli.Usage("flash needs a serial link (--port)");
    }
    // Checked before the port is opened, so a bad path ends with the file status and leaves the
    // device alone.
    if (const auto problem = FileProblem(path)) {
        return cli.Error(kExitFile, "Load FW Fail! " + *problem);
    }

    FlashRun run(cli);
    // A firmware build with signatures of its own names them in the settings folder, as for
    // Bootfeed; a setting that cannot be used leaves the built-in ones, as in Bootfeed.
    const SignatureSetting signatures = ReadFirmwareSignatureSetting();
    run.Protocol().SetFirmwareSignatures(signatures.signatures);
    if (!signatures.problem.empty()) {
        std::fprintf(stderr, "lumarixctl: warning: firmware signatures of %s not used: %s\n",
                     signatures.file.c_str(), signatures.problem.c_str());
    }
    // Declared after run, so it is destroyed first and its handler does not outlive the object it
    // refers to. It is set up before Connect, so an interrupt during the model poll already ends
    // in an orderly Close.
    SignalWatch stop({SIGINT, SIGTERM, SIGHUP}, [&run](int) { run.Interrupt(); });
    if (!run.Connect(*link, error)) {
        return cli.Error(kExitLink, error);
    }
    const auto& model = run.Protocol().Model();
    // A failure also ends the wait, so a lost port is reported at once instead of after the full
    // time.
    run.RunUntil(
        [&] { return IsKnownModel(model.modelCode) || run.Current() == FlashRun::State::Failed; },
        modelWait * 1000);
    if (run.Interrupted()) {
        run.Close();
        run.Report().End(false, "interrupted");
        return cli.Error(kExitFailed, "interrupted; the port is released");
    }
    // Reached after a timeout as well as a failure. Only the failure has a text of its own; for
    // the timeout it is made up here.
    if (!IsKnownModel(model.modelCode)) {
        run.Close();
        const std::string text = run.Current() == FlashRun::State::Failed
                                     ? run.LastText()
                                     : "Check Device Fail! (no model reported within " +
                                           std::to_string(modelWait) + " s)";
        run.Report().End(false, text);
        return cli.Error(kExitFailed, text);
    }
    run.Report().Model(model.modelCode, model.modelName, model.lineLimit);

    // Both checks below run with no event loop in between, so the protocol must have judged the
    // file and logged its start line, which sets Running, by the time this returns.
    run.Protocol().StartUpdate(path);
    const LoadStatus status = run.Protocol().Image().Status();
    // A rejected file gives the file status, while an accepted one that does not start, below,
    // counts as a device failure.
    if (status != LoadStatus::Accepted) {
        run.Close();
        const std::string text = std::string(LoadStatusText(status)) + " (" + path + ")";
        run.Report().End(false, text);
        return cli.Error(kExitFile, text);
    }
    if (run.Current() != FlashRun::State::Running) {
        run.Close();
        run.Report().End(false, run.LastLog());
        return cli.Error(kExitFailed, run.LastLog());
    }
    // No time limit here: the transfer ends by a closing log line, a failure or an interrupt.
    run.RunUntil([&] { return run.Current() != FlashRun::State::Running; }, 0);
    run.Close();
    // If the transfer ended before the interrupt was handled, its real result is reported instead
    // of the interrupt.
    if (run.Interrupted() && run.Current() == FlashRun::State::Running) {
        run.Report().End(false, "interrupted");
        return cli.Error(kExitFailed, "interrupted during the transfer; the port is released");
    }
    const bool ok = run.Current() == FlashRun::State::Done;
    run.Report().End(ok, run.LastText());
    return ok ? kExitOk : cli.Error(kExitFailed, run.LastText());
}
