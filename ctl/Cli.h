#pragma once

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ctl/DeviceAccess.h"
#include "ctl/ExitStatus.h"
#include "headless/DeviceSession.h"
#include "headless/LinkAddress.h"
#include "headless/SignalWatch.h"

// What every command runs with: the parsed command line, where results and errors go, and the
// link or the service. Results go to stdout, errors to stderr, one line each.
class Cli {
public:
    // `raw` is the command line as the program got it, before it was read as UTF-8.
    Cli(QCommandLineParser& parser, QStringList args, std::string command,
        std::vector<std::string> raw = {});

    const std::string& Command() const { return command_; }
    // Positional arguments after the command.
    const QStringList& Args() const { return args_; }
    // Positional argument `index` byte for byte as given: a file name need not be UTF-8, and
    // read as UTF-8 it would name another file.
    std::string PathArg(qsizetype index) const;
    QCommandLineParser& Options() { return parser_; }
    bool Json() const;
    bool Quiet() const;
    bool Yes() const;
    int TimeoutMs() const;  // 0: the pages' own 8000 ms
    // Whether the device is reached through lumarixd (--via) rather than its own link.
    bool Via() const;
    const QElapsedTimer& Clock() const { return clock_; }

    // The link from --port, --udp or $LUMARIX_LINK; none, with the reason, when none is given.
    std::optional<LinkAddress> Link(std::string& error);

    // Opens a session on the link; the exit status when it cannot (usage or link error). From
    // then on Ctrl-C (and SIGTERM, SIGHUP) ends the session's operation as failed, so that the
    // program closes the port and exits with status 1.
    std::optional<int> OpenSession(DeviceSession& session);
    // The device of the command line: a session on its link, or with --via the service's device
    // (`confirm` answers the pages' questions either way); else the exit status, as for
    // OpenSession.
    std::optional<int> OpenDevice(std::unique_ptr<DeviceAccess>& device,
                                  std::function<bool(const std::string&)> confirm = {});
    // What Ctrl-C does instead, once a session is open (the monitor ends its loop).
    void OnInterrupt(std::function<void()> handler) { onInterrupt_ = std::move(handler); }

    // False when the output is closed (a pipe whose reader ended): the line is lost, and the
    // command may end, as a monitor does.
    bool Out(const std::string& line);
    bool OutJson(const QJsonValue& value);
    // Informational text for the operator (stderr), left out with --quiet.
    void Note(const std::string& line);
    // An error line on stderr; with --json also {"error": LINE, "exit": STATUS} and `extra`'s
    // keys on stdout.
    int Error(int status, const std::string& line, const QJsonObject& extra = {});
    int Usage(const std::string& line);
    // A failed operation: its error, with its exit status.
    int Fail(const AccessResult& result);
    // An operation's result: 0 when it succeeded, with `success` and how the device confirmed it
    // (or, with --json, `json` and "how"); else as Fail.
    int Outcome(const AccessResult& result, const std::string& success, QJsonObject json);

    // Whether stdin and stderr are a terminal, so that a question can be asked.
    static bool Interactive();
    // Asks on the terminal; true for "y" or "yes".
    static bool Ask(const std::string& question);

private:
    // Ctrl-C (and SIGTERM, SIGHUP) runs onInterrupt_ from now on.
    void WatchInterrupts();

    QCommandLineParser& parser_;
    QStringList args_;
    std::string command_;
    std::vector<std::string> raw_;
    QElapsedTimer clock_;
    std::unique_ptr<SignalWatch> interrupt_;
    std::function<void()> onInterrupt_;
};

// One command of the program.
struct CommandEntry {
    const char* name;
    const char* synopsis;  // "route IN OUT|all"
    const char* summary;
    std::vector<QCommandLineOption> (*options)();
    int (*run)(Cli& cli);
    bool needsLink;
    const char* notViaService;  // why the command refuses --via; nullptr: it goes through it
};

const std::vector<CommandEntry>& Commands();

// The commands, in the files that implement them.
int RunStatus(Cli& cli);
int RunRoute(Cli& cli);
int RunEdid(Cli& cli);
int RunName(Cli& cli);
int RunIp(Cli& cli);
int RunSystem(Cli& cli);  // reset, defaults, power, debug
int RunPreset(Cli& cli);
int RunFlash(Cli& cli);
int RunMonitor(Cli& cli);
int RunSearch(Cli& cli);
int RunPorts(Cli& cli);

// An option of the command line: NAME (and SHORTNAME), its help, and VALUENAME when it takes a
// value.
QCommandLineOption Opt(const char* name, const char* help, const char* valueName = nullptr,
                       const char* shortName = nullptr);

std::vector<QCommandLineOption> NoOptions();
std::vector<QCommandLineOption> EdidOptions();
std::vector<QCommandLineOption> IpOptions();
std::vector<QCommandLineOption> SystemOptions();
std::vector<QCommandLineOption> PresetOptions();
std::vector<QCommandLineOption> FlashOptions();
std::vector<QCommandLineOption> MonitorOptions();
std::vector<QCommandLineOption> SearchOptions();
