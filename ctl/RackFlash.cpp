// flash over many units at once: the units, rules and settings from the command line, the
// campaign's run on this process's event loop, its output, and the summary.
#include "ctl/RackFlash.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <csignal>
#include <map>

#include "common/qt/FirmwareSignatureSetting.h"
#include "common/serial/PortMap.h"
#include "ctl/CampaignOutput.h"
#include "ctl/Cli.h"
#include "headless/SignalWatch.h"
#include "headless/campaign/CampaignRun.h"
#include "headless/campaign/PortList.h"
#include "headless/campaign/Rollout.h"

namespace {

// Any one of these makes flash a campaign, even for a single unit. --port is not among them
// because it is its repetition that counts, which IsFlashCampaign() checks itself.
const char* const kCampaignOptions[] = {"ports",         "all",          "parallel",
                                        "canary",        "max-failures", "retry-failed",
                                        "keep-settings", "control-link", "report"};

// A whole number of the command line in [lo, hi]; `fallback` when the option is not given.
std::optional<std::size_t> Count(Cli& cli, const char* name, std::size_t lo, std::size_t hi,
                                 std::size_t fallback, std::string& error) {
    const QString option = QString::fromLatin1(name);
    if (!cli.Options().isSet(option)) {
        return fallback;
    }
    // ok turns false for text that is no whole number or is too large, so value is compared with
    // the limits only when it was really read.
    bool ok = false;
    const qulonglong value = cli.Options().value(option).toULongLong(&ok);
    if (!ok || value < lo || value > hi) {
        error = std::string("--") + name + " takes a number from " + std::to_string(lo) + " to " +
                std::to_string(hi);
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

// The units of the command line, in order: --port (repeated), --ports, --all or the units
// still waiting in --retry-failed's report.
std::optional<std::vector<LinkAddress>> Units(Cli& cli, std::string& error) {
    // All sources are first gathered as text and then parsed in one place below, so that the check
    // for duplicates covers units from different options too.
    std::vector<std::string> texts;
    const QCommandLineParser& o = cli.Options();
    const bool retry = o.isSet(QStringLiteral("retry-failed"));
    if (retry && (o.isSet(QStringLiteral("port")) || o.isSet(QStringLiteral("ports")) ||
                  o.isSet(QStringLiteral("all")))) {
        error = "--retry-failed takes its units from the report: give no --port, --ports or --all";
        return std::nullopt;
    }
    if (retry) {
        QString path = o.value(QStringLiteral("retry-failed"));
        if (QFileInfo(path).isDir()) {
            path += QStringLiteral("/report.json");
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = path.toStdString() + ": " + file.errorString().toStdString();
            return std::nullopt;
        }
        const QByteArray text = file.readAll();
        const auto ports = RetryPorts(std::string_view(text.constData(), text.size()), error);
        if (!ports) {
            // RetryPorts() has put its reason in error; the path is put in front to show which
            // report it concerns.
            error = path.toStdString() + ": " + error;
            return std::nullopt;
        }
        texts = *ports;
    }
    for (const QString& port : o.values(QStringLiteral("port"))) {
        texts.push_back(port.toStdString());
    }
    if (o.isSet(QStringLiteral("ports"))) {
        // --ports may be repeated as well, and the lists are joined in the order given. A list
        // that cannot be parsed ends the command rather than being left out.
        for (const QString& list : o.values(QStringLiteral("ports"))) {
            const auto numbers = ParseComList(list.toStdString(), error);
            if (!numbers) {
                error = "--ports: " + error;
                return std::nullopt;
            }
            for (unsigned n : *numbers) {
                texts.push_back("COM" + std::to_string(n));
            }
        }
    }
    if (o.isSet(QStringLiteral("all"))) {
        const portmap::Snapshot map = portmap::Snapshot::Read();
        for (unsigned n = 1; n <= portmap::kMaxComNumber; ++n) {
            if (!map.Resolve(n).devicePath.empty()) {
                texts.push_back("COM" + std::to_string(n));
            }
        }
        // This fires only if --port and --ports gave nothing either; otherwise their units are
        // enough to go on with.
        if (texts.empty()) {
            error = "--all: no COM number of the port map stands for a device (lumarixctl ports)";
            return std::nullopt;
        }
    }
    std::vector<LinkAddress> units;
    for (const std::string& text : texts) {
        auto link = LinkAddress::ParseSerial(text, error);
        if (!link) {
            return std::nullopt;
        }
        // Parsed links are compared, not their spelling. A unit named by --port and found by --all
        // as well is refused here, so no port gets two jobs in one campaign.
        if (std::find(units.begin(), units.end(), *link) != units.end()) {
            error = link->Text() + " is given twice";
            return std::nullopt;
        }
        units.push_back(*link);
    }
    // An empty list has two meanings: a report with nothing left to retry, or a command line that
    // named no link at all.
    if (units.empty()) {
        error = retry ? "the report names no unit that failed: nothing to retry"
                      : "flash needs a serial link: --port, --ports or --all";
        return std::nullopt;
    }
    return units;
}

// --control-link PORT=LINK, repeated: the control link of the units whose loader port is PORT.
std::optional<std::map<std::string, LinkAddress>> ControlLinks(
    Cli& cli, const std::vector<LinkAddress>& units, std::string& error) {
    // The key is the text of the parsed port, the same form RunFlashCampaign() looks up with
    // unit.Text(). Another form on either side would make the lookup miss.
    std::map<std::string, LinkAddress> links;
    for (const QString& value : cli.Options().values(QStringLiteral("control-link"))) {
        const std::string text = value.toStdString();
        // The first "=" splits the value, so a later one stays part of the link.
        const auto eq = text.find('=');
        if (eq == std::string::npos) {
            error = "--control-link takes PORT=LINK (COM3=COM13, COM3=udp:10.0.0.5)";
            return std::nullopt;
        }
        // The link is parsed only once the port was, so error holds the reason of the part that
        // failed first. A set link below therefore means that port is set as well.
        const auto port = LinkAddress::ParseSerial(text.substr(0, eq), error);
        const auto link = port ? LinkAddress::Parse(text.substr(eq + 1), error) : std::nullopt;
        if (!link) {
            error = "--control-link " + text + ": " + error;
            return std::nullopt;
        }
        // A port outside the campaign is most likely a typing error, and its link would otherwise
        // be ignored without a word.
        if (std::find(units.begin(), units.end(), *port) == units.end()) {
            error = "--control-link " + text + ": " + port->Text() + " is none of the units";
            return std::nullopt;
        }
        // If the same port is given again, the later link replaces the earlier one.
        links[port->Text()] = *link;
    }
    return links;
}

}  // namespace

// Two or more --port values, or any campaign option, choose the campaign. So --port COM3 alone is
// not one, while --port COM3 with --report is a campaign of one unit.
bool IsFlashCampaign(Cli& cli) {
    if (cli.Options().values(QStringLiteral("port")).size() > 1) {
        return true;
    }
    return std::any_of(
        std::begin(kCampaignOptions), std::end(kCampaignOptions),
        [&cli](const char* name) { return cli.Options().isSet(QString::fromLatin1(name)); });
}

// Runs in three stages. The command line, the firmware file and the report folder are checked
// while no unit has been touched; then CampaignRun works on the event loop until it reports that
// it is finished; last come the report, the summary and the exit code.
int RunFlashCampaign(Cli& cli, const std::string& path) {
    std::string error;
    const auto units = Units(cli, error);
    if (!units) {
        return cli.Usage(error);
    }
    const auto controls = ControlLinks(cli, *units, error);
    if (!controls) {
        return cli.Usage(error);
    }
    // Each count is read only if the one before was valid, so error keeps the first failure and
    // testing modelWait covers all four. A given value is at least 1, which leaves 0 to mean that
    // --parallel, --canary or --max-failures was not given.
    const auto parallel = Count(cli, "parallel", 1, 1000, 0, error);
    const auto canary = parallel ? Count(cli, "canary", 1, 1000, 0, error) : std::nullopt;
    const auto maxFailures = canary ? Count(cli, "max-failures", 1, 1000, 0, error) : std::nullopt;
    const auto modelWait = maxFailures ? Count(cli, "model-wait", 1, 3600, 5, error) : std::nullopt;
    if (!modelWait) {
        // Rewords the general message to name the unit, seconds. It matches Count()'s text
        // exactly, so a change of that wording or of the limits has to be made here too.
        return cli.Usage(error == "--model-wait takes a number from 1 to 3600"
                             ? "--model-wait takes seconds, 1 to 3600"
                             : error);
    }
    CampaignSettings settings;
    settings.file = path;
    settings.modelWaitSeconds = static_cast<int>(*modelWait);
    settings.keepSettings = cli.Options().isSet(QStringLiteral("keep-settings"));
    if (!controls->empty() && !settings.keepSettings) {
        return cli.Usage("--control-link goes with --keep-settings");
    }
    const SignatureSetting signatures = ReadFirmwareSignatureSetting();
    settings.signatures = signatures.signatures;
    // A problem with the signature setting is a warning and the campaign goes on. It is written to
    // stderr, which keeps it out of the JSON on stdout.
    if (!signatures.problem.empty()) {
        std::fprintf(stderr, "lumarixctl: warning: firmware signatures of %s not used: %s\n",
                     signatures.file.c_str(), signatures.problem.c_str());
    }

    CampaignReport report;
    // Comes before the report folder is made, so a firmware file that is refused leaves no folder
    // behind.
    if (!PrepareCampaignFile(path, settings.signatures, report, error)) {
        return cli.Error(kExitFile, error);
    }
    // The default name carries the time in UTC to the second, such as
    // flash-report-20250102-030405, relative to the current directory.
    settings.reportFolder = cli.Options().isSet(QStringLiteral("report"))
                                ? cli.Options().value(QStringLiteral("report")).toStdString()
                                : "flash-report-" + QDateTime::currentDateTimeUtc()
                                                        .toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                                        .toStdString();
    // mkpath() also makes missing parent folders and succeeds if the folder is already there.
    if (!QDir().mkpath(QString::fromStdString(settings.reportFolder))) {
        return cli.Error(kExitFile, settings.reportFolder + ": the report folder cannot be made");
    }
    // Kept apart because settings is moved into the run below, while the summary still needs the
    // folder.
    const std::string folder = settings.reportFolder;

    std::vector<CampaignUnit> jobs;
    for (const LinkAddress& unit : *units) {
        const auto control = controls->find(unit.Text());
        // A unit without a --control-link entry uses its own port for control. With COM3=COM13 and
        // units COM3 and COM4, the pairs are COM3 with COM13 and COM4 with COM4.
        jobs.push_back({unit, control != controls->end() ? control->second : unit});
    }
    // The order decides: --json wins over quiet, and only without both does it matter whether
    // stdout is a terminal.
    const CampaignOutput::Mode mode = cli.Json()                     ? CampaignOutput::Mode::Json
                                      : cli.Quiet()                  ? CampaignOutput::Mode::Quiet
                                      : ::isatty(STDOUT_FILENO) == 1 ? CampaignOutput::Mode::Table
                                                                     : CampaignOutput::Mode::Lines;
    // output and loop are declared before run, so they outlive it; its callbacks hold references
    // to both.
    CampaignOutput output(cli, mode, units->size());
    QEventLoop loop;
    CampaignRun run(
        std::move(settings), std::move(jobs),
        {.parallel = *parallel, .canary = *canary, .maxFailures = *maxFailures}, std::move(report),
        {.changed = [&output](std::size_t index, const RackRow& row, std::uint32_t line,
                              std::uint32_t lines) { output.Update(index, row, line, lines); },
         .finished = [&loop] { loop.quit(); }});
    // A signal asks the run to stop but does not end the loop itself. The loop goes on until the
    // finished callback, which gives the run time to wind up its units.
    SignalWatch stop({SIGINT, SIGTERM, SIGHUP}, [&run](int) { run.Interrupt("interrupted"); });
    run.Start();
    // The finished callback has to arrive while this runs: a quit() before exec() would have no
    // effect, and the loop would not end.
    loop.exec();
    output.Flush();

    // The result is kept and reported after the summary, so a report that cannot be written does
    // not hide how the units fared.
    const bool written = run.WriteReport();
    const bool interrupted = run.Interrupted();
    const CampaignReport done = run.Report();
    std::size_t ok = 0;
    std::string problems;
    QJsonArray notUpdated;
    for (const UnitRecord& u : done.units) {
        if (u.result == UnitResult::Succeeded) {
            ++ok;
        } else {
            // Whatever is not Succeeded is listed here, whether the unit failed or was never
            // begun, so ok and this list together make up all units.
            notUpdated.append(QString::fromStdString(u.port));
            problems += "\n  " + u.port + ": " + UnitResultText(u.result) +
                        (u.failure.empty() ? "" : " (" + u.failure + ")");
        }
    }
    const std::string summary =
        std::to_string(ok) + " of " + std::to_string(done.units.size()) + " units updated" +
        (interrupted ? " before the interrupt; every port is released" : "") + "; report in " +
        folder + "/report.json";
    if (cli.Json()) {
        // "report" holds the folder, unlike the text summary, which names the file in it. The
        // event key lets a reader pick this object out of the stream.
        cli.OutJson(QJsonObject{{QStringLiteral("event"), QStringLiteral("summary")},
                                {QStringLiteral("ok"), static_cast<qint64>(ok)},
                                {QStringLiteral("units"), static_cast<qint64>(done.units.size())},
                                {QStringLiteral("not_updated"), notUpdated},
                                {QStringLiteral("report"), QString::fromStdString(folder)},
                                {QStringLiteral("interrupted"), interrupted}});
    } else {
        cli.Out(summary + (problems.empty() ? "" : "; not updated:" + problems));
    }
    // A missing report takes precedence in the exit code, even if all units were updated.
    if (!written) {
        return cli.Error(kExitFile, folder + ": the report could not be written");
    }
    return ok == done.units.size() ? kExitOk : kExitFailed;
}
