/*
 * The ground that the commands share: reading options, opening the device, and reporting.
 * OpenDevice takes either a direct link or the service, and both ways set an interrupt handler
 * before signals are watched. An open that fails has already printed its error and returns the
 * exit status, while an empty optional means success. Results go to stdout and notes, questions
 * and errors to stderr; with --json an error is also written to stdout as an object.
 */
#include "ctl/Cli.h"

#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "ctl/ServiceAccess.h"
#include "ctl/ServiceToken.h"
#include "ctl/SessionAccess.h"
#include "ctl/TlsLibrary.h"
#include "headless/ServiceLinkLock.h"

namespace {

// The driver's box texts run over several lines; on stderr each error is one line.
std::string OneLine(const std::string& text) {
    // Runs of breaks and spaces shrink to one space, and trailing ones go: "Open
    // failed.\r\n\r\nTry again " becomes "Open failed. Try again". A break at the very start adds
    // nothing.
    std::string line;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line.empty() && line.back() != ' ') {
                line.push_back(' ');
            }
        } else if (c != ' ' || line.empty() || line.back() != ' ') {
            line.push_back(c);
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// How long a command through the service waits for its answer without --timeout: the service
// waits for the device's confirmation itself, a restart's return included.
constexpr int kServiceWaitMs = 60000;

// After a serial port failed to open: that lumarixd serves it, and how to go through it.
std::string ServiceHint(const LinkAddress& link) {
    // The result is appended to an error text. That is why the full hint begins with a space, and
    // why an empty string is the answer when there is nothing to add.
    if (link.kind == LinkAddress::Kind::Udp) {
        return {};
    }
    const auto owner = ServiceHoldingLink(link.Text());
    if (!owner) {
        return {};
    }
    const std::string who =
        owner->pid.empty()
            ? "lumarixd"
            : "lumarixd (pid " + owner->pid + ", configuration " + owner->configuration + ")";
    // Where the owner's record lacks a URL or a device, the words URL and ID take their place and
    // the advice still shows the form of the command. Of several devices the first is named.
    const std::string url = owner->url.empty() ? "URL" : owner->url;
    const std::string id = owner->devices.empty() ? "ID" : owner->devices.front();
    return " " + who + " serves this port: go through the service with --via " + url +
           " --device " + id + ".";
}

}  // namespace

Cli::Cli(QCommandLineParser& parser, QStringList args, std::string command,
         std::vector<std::string> raw)
    : parser_(parser), args_(std::move(args)), command_(std::move(command)), raw_(std::move(raw)) {
    clock_.start();
}

std::string Cli::PathArg(qsizetype index) const {
    // Finds the argument as it was typed, in its original bytes. A file name that is not valid in
    // the locale's encoding would not survive the way through QString and back. The converted text
    // is returned only if no raw argument matches.
    const QString& text = args_[index];
    // The last argument that reads as this one: positional arguments follow the command.
    for (auto it = raw_.rbegin(); it != raw_.rend(); ++it) {
        if (QString::fromLocal8Bit(*it) == text) {
            return *it;
        }
    }
    return text.toStdString();
}

bool Cli::Json() const {
    return parser_.isSet(QStringLiteral("json"));
}

bool Cli::Quiet() const {
    return parser_.isSet(QStringLiteral("quiet"));
}

bool Cli::Via() const {
    return parser_.isSet(QStringLiteral("via"));
}

bool Cli::Yes() const {
    return parser_.isSet(QStringLiteral("yes"));
}

int Cli::TimeoutMs() const {
    // Text that is not a number gives 0, and the callers here treat 0 or less as no timeout given.
    return parser_.value(QStringLiteral("timeout")).toInt();
}

std::optional<LinkAddress> Cli::Link(std::string& error) {
    // An option on the command line goes before LUMARIX_LINK. If its text cannot be parsed, that
    // is an error; the variable is not tried instead.
    const bool port = parser_.isSet(QStringLiteral("port"));
    const bool udp = parser_.isSet(QStringLiteral("udp"));
    if (port && udp) {
        error = "give either --port or --udp, not both";
        return std::nullopt;
    }
    if (port) {
        return LinkAddress::ParseSerial(parser_.value(QStringLiteral("port")).toStdString(), error);
    }
    if (udp) {
        return LinkAddress::ParseUdp(parser_.value(QStringLiteral("udp")).toStdString(), error);
    }
    // A variable that is set but empty counts as not set and leads to the message below.
    if (const char* env = std::getenv("LUMARIX_LINK"); env != nullptr && *env != '\0') {
        auto link = LinkAddress::Parse(env, error);
        if (!link) {
            // Names the variable, since the operator typed no link that the error could refer to.
            error = "LUMARIX_LINK: " + error;
        }
        return link;
    }
    error =
        "no link given: use --port COMn, --port /dev/PATH or --udp ADDRESS[:PORT], or set "
        "LUMARIX_LINK (COM3, /dev/ttyUSB0, udp:10.0.0.5)";
    return std::nullopt;
}

std::optional<int> Cli::OpenSession(DeviceSession& session) {
    std::string error;
    const auto link = Link(error);
    if (!link) {
        return Usage(error);
    }
    // Without a positive --timeout the session keeps its own reply timeout.
    if (TimeoutMs() > 0) {
        session.SetReplyTimeout(TimeoutMs());
    }
    // Watched before the port is opened and set up: a signal that comes while it opens is
    // handled by the first wait, which ends as interrupted and closes the port.
    onInterrupt_ = [&session] { session.Abort("interrupted"); };
    WatchInterrupts();
    if (!session.Open(*link, error)) {
        // The port may have failed to open because the service holds it, so the error also says
        // how to go through the service.
        return Error(kExitLink, error + ServiceHint(*link));
    }
    return std::nullopt;
}

std::optional<int> Cli::OpenDevice(std::unique_ptr<DeviceAccess>& device,
                                   std::function<bool(const std::string&)> confirm) {
    // device is filled only on success. confirm goes to whichever access is made, so questions are
    // handled by the same function on both ways.
    if (!Via()) {
        auto session = std::make_unique<SessionAccess>();
        session->Session().SetConfirmation(std::move(confirm));
        if (const auto failed = OpenSession(session->Session())) {
            return failed;
        }
        // Moving the pointer leaves the session at its address, so the reference that the
        // interrupt handler holds stays valid.
        device = std::move(session);
        return std::nullopt;
    }
    const QUrl url(parser_.value(QStringLiteral("via")), QUrl::StrictMode);
    // URL, device id, token and certificate file are checked before the access object is made, so
    // a mistake in the options ends with its own message and exit status.
    if (const std::string problem = ServiceClient::UrlProblem(url); !problem.empty()) {
        return Usage(problem);
    }
    const std::string id = parser_.value(QStringLiteral("device")).toStdString();
    if (!ServiceAccess::IsDeviceId(id)) {
        // The id has failed the check in either case; isSet just chooses between naming the bad id
        // and saying that none was given.
        return Usage(parser_.isSet(QStringLiteral("device"))
                         ? "--device takes the service's id of the device (letters, digits, '_' "
                           "and '-'), not '" +
                               id + "'"
                         : "--via needs --device ID: the service's id of the device");
    }
    // An empty optional says that no file was named and leaves the source of the token to
    // ReadServiceToken.
    const TokenResult token = ReadServiceToken(
        parser_.isSet(QStringLiteral("token-file"))
            ? std::optional(parser_.value(QStringLiteral("token-file")).toStdString())
            : std::nullopt);
    if (!token.error.empty()) {
        return Error(kExitFile, token.error);
    }
    std::string caFile;
    if (parser_.isSet(QStringLiteral("ca-file"))) {
        caFile = parser_.value(QStringLiteral("ca-file")).toStdString();
        std::string error;
        // The TLS library is fetched here just for --ca-file, to count the certificates. A file
        // without any is reported by name now instead of turning up later as a failed connection.
        const TlsLibrary* tls = TlsLibrary::Get(error);
        if (tls == nullptr) {
            return Error(kExitLink, error);
        }
        if (tls->CertificatesIn(caFile) == 0) {
            return Error(kExitFile, caFile + ": holds no PEM certificate");
        }
    }
    // --timeout replaces the default wait of 60 s when it is above 0. caFile is empty when no
    // --ca-file was given.
    auto service = std::make_unique<ServiceAccess>(url, id, token.token,
                                                   TimeoutMs() > 0 ? TimeoutMs() : kServiceWaitMs,
                                                   std::move(caFile), std::move(confirm));
    // The handler keeps a plain pointer to the client inside the access object, which stays where
    // it is when the unique_ptr moves to the caller.
    onInterrupt_ = [client = &service->Client()] { client->Abort("interrupted"); };
    WatchInterrupts();
    device = std::move(service);
    return std::nullopt;
}

void Cli::WatchInterrupts() {
    // onInterrupt_ must be set before this call: the callback looks it up when the signal comes,
    // and calling an empty std::function throws.
    interrupt_ = std::make_unique<SignalWatch>(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP},
                                               [this](int) { onInterrupt_(); });
}

bool Cli::Out(const std::string& line) {
    // SIGPIPE is ignored (main), so a closed pipe shows here as an error rather than ending the
    // program with the port still set up and its lock file left.
    if (std::ferror(stdout) != 0) {
        return false;
    }
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushing after each line lets a reader at the other end of a pipe see it at once, and makes
    // a failed write show in this call's result.
    return std::fflush(stdout) == 0;
}

bool Cli::OutJson(const QJsonValue& value) {
    QJsonDocument doc;
    // A document can hold an array or an object. Any other kind of value turns into an empty
    // object and prints as {}.
    if (value.isArray()) {
        doc = QJsonDocument(value.toArray());
    } else {
        doc = QJsonDocument(value.toObject());
    }
    return Out(doc.toJson(QJsonDocument::Compact).toStdString());
}

void Cli::Note(const std::string& line) {
    if (!Quiet()) {
        // Notes go to stderr, so they do not mix with results that a script reads from stdout.
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

int Cli::Error(int status, const std::string& line, const QJsonObject& extra) {
    std::fprintf(stderr, "lumarixctl: %s\n", OneLine(line).c_str());
    if (Json()) {
        // The caller's extra fields go in first, so "error" and "exit" replace fields of the same
        // name. The status is handed back, which lets a caller report and return in one statement.
        QJsonObject error = extra;
        error.insert(QStringLiteral("error"), QString::fromStdString(OneLine(line)));
        error.insert(QStringLiteral("exit"), status);
        OutJson(error);
    }
    return status;
}

int Cli::Usage(const std::string& line) {
    // With the command "reset" the hint reads 'lumarixctl reset --help', and without a command
    // 'lumarixctl --help'. The text is printed as it is, not joined to one line as in Error.
    std::fprintf(stderr, "lumarixctl: %s\nTry 'lumarixctl %s--help'.\n", line.c_str(),
                 command_.empty() ? "" : (command_ + " ").c_str());
    if (Json()) {
        OutJson(QJsonObject{{QStringLiteral("error"), QString::fromStdString(line)},
                            {QStringLiteral("exit"), kExitUsage}});
    }
    return kExitUsage;
}

int Cli::Fail(const AccessResult& result) {
    return Error(result.exit, result.text);
}

int Cli::Outcome(const AccessResult& result, const std::string& success, QJsonObject json) {
    if (!result.ok) {
        return Fail(result);
    }
    // --json goes before --quiet, so with both set the object is still written. In plain mode the
    // result's text follows in brackets: "Done" with "confirmed" gives "Done (confirmed)".
    if (Json()) {
        json.insert(QStringLiteral("how"), QString::fromStdString(result.text));
        OutJson(json);
    } else if (!Quiet()) {
        Out(success + (result.text.empty() ? "" : " (" + result.text + ")"));
    }
    return kExitOk;
}

bool Cli::Interactive() {
    // Ask reads from stdin and writes to stderr, so these two must be terminals; stdout may be
    // sent to a file.
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
}

bool Cli::Ask(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    // The prompt has no line feed, so it is flushed to be visible before the wait for input.
    std::fflush(stderr);
    std::string answer;
    // End of input counts as no. So does anything but the four spellings below, an empty line or
    // "YES" included.
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}
