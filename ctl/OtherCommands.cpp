// monitor, search, ports, preset.
#include <sys/stat.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <csignal>
#include <cstdio>

#include "common/protocol/TrafficLine.h"
#include "common/serial/AdapterInfo.h"
#include "common/serial/CSerialLink.h"
#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "common/serial/SerialErrorText.h"
#include "control/json/PresetFile.h"
#include "control/network/Ipv4Address.h"
#include "ctl/Cli.h"
#include "headless/DeviceSearch.h"
#include "headless/SignalWatch.h"

std::vector<QCommandLineOption> MonitorOptions() {
    return {Opt("sent", "Print the frames this program sends too."),
            Opt("raw", "Add each frame's bytes in hexadecimal.")};
}

std::vector<QCommandLineOption> SearchOptions() {
    return {Opt("local", "Send the search from this local address.", "ADDRESS"),
            Opt("wait", "Collect answers for MS milliseconds (default 1000).", "MS")};
}

std::vector<QCommandLineOption> PresetOptions() {
    return {Opt("dry-run", "Show what differs; write nothing.")};
}

// Prints traffic until the event loop is told to quit. The session reports through hooks, which
// print or record the link's failure; the exit code is then chosen from linkFailure, so Ctrl-C and
// a closed output both count as a normal end.
int RunMonitor(Cli& cli) {
    if (!cli.Args().isEmpty()) {
        return cli.Usage("monitor takes only options");
    }
    const bool sent = cli.Options().isSet(QStringLiteral("sent"));
    const bool raw = cli.Options().isSet(QStringLiteral("raw"));
    QEventLoop loop;
    // One line a frame: the traffic log's line, or with --json an object with the same parts. The
    // monitor ends on Ctrl-C, when its output is closed, and when the link fails.
    const auto print = [&cli, &loop, raw](TrafficDirection direction, const std::string& text) {
        // The time comes from the clock cli holds, in milliseconds, and is the same value in both
        // output forms.
        const long long ms = cli.Clock().elapsed();
        bool written = false;
        if (!cli.Json()) {
            written = cli.Out(TrafficLine(ms, direction, text, raw));
        } else {
            const QJsonObject line{
                {QStringLiteral("ms"), ms},
                {QStringLiteral("direction"), direction == TrafficDirection::Received
                                                  ? QStringLiteral("received")
                                                  : QStringLiteral("sent")},
                {QStringLiteral("frame"), QString::fromLatin1(text.data(), qsizetype(text.size()))},
                {QStringLiteral("meaning"),
                 QString::fromStdString(DescribeFrame(direction, text))}};
            written = cli.OutJson(line);
        }
        // A failed write is the sign that no one reads the output any more; without this the
        // monitor would run on unheard.
        if (!written) {
            loop.quit();
        }
    };
    // Shared by the hooks and the code after the loop: it tells a failed link from the other ways
    // to end.
    std::optional<std::string> linkFailure;
    DeviceSession::Hooks hooks;
    hooks.received = [print](const std::string& text, const ReplyBuffer&) {
        print(TrafficDirection::Received, text);
    };
    // Without --sent the hook stays unset, so the program's own frames are not printed.
    if (sent) {
        hooks.sent = [print](const std::string& text) { print(TrafficDirection::Sent, text); };
    }
    hooks.status = [&](const std::string& text) {
        if (!linkFailure) {  // the failure is the error line the monitor ends with
            cli.Note(text);
        }
    };
    // This can run while the session is still being opened. quit() has no effect on a loop that is
    // not yet running, so the text is kept as well and checked before exec().
    hooks.linkFailed = [&](const std::string& text) {
        linkFailure = text;
        loop.quit();
    };
    // Declared after loop, linkFailure and hooks, and so destroyed before them; the hooks refer to
    // loop and linkFailure.
    DeviceSession session(hooks);
    if (const auto failed = cli.OpenSession(session)) {
        return *failed;
    }
    // Without this check a failure during opening would leave the loop below waiting on a dead
    // link. It ends with kExitLink, while a link lost later ends with kExitFailed.
    if (linkFailure) {
        return cli.Error(kExitLink, *linkFailure);  // the port could not be set up
    }
    cli.OnInterrupt([&loop] { loop.quit(); });
    cli.Note("Monitoring " + session.Link().Text() + "; Ctrl-C ends.");
    loop.exec();
    return linkFailure ? cli.Error(kExitFailed, *linkFailure) : kExitOk;
}

// Checks the options first, so that a mistyped address or time ends in a usage error before
// anything is sent.
int RunSearch(Cli& cli) {
    if (!cli.Args().isEmpty()) {
        return cli.Usage("search takes only options");
    }
    // Stays empty without --local, which leaves the choice of the local address to
    // SearchDevices().
    std::optional<std::uint32_t> local;
    if (cli.Options().isSet(QStringLiteral("local"))) {
        local = ParseIpv4(cli.Options().value(QStringLiteral("local")).toStdString());
        if (!local) {
            return cli.Usage("--local takes four octets, such as 192.168.1.5");
        }
    }
    int waitMs = 1000;
    if (cli.Options().isSet(QStringLiteral("wait"))) {
        bool ok = false;
        waitMs = cli.Options().value(QStringLiteral("wait")).toInt(&ok);
        // ok is false for text that is no number or does not fit an int; the upper limit of 600000
        // is ten minutes.
        if (!ok || waitMs <= 0 || waitMs > 600000) {
            return cli.Usage("--wait takes milliseconds, 1 to 600000");
        }
    }
    const SearchOutcome found = SearchDevices(local, waitMs);
    // The messages are shown before the result is checked, so they also accompany a search that
    // failed.
    for (const auto& message : found.messages) {
        cli.Note(message);
    }
    if (!found.ok) {
        return cli.Error(kExitLink, found.error);
    }
    if (cli.Json()) {
        QJsonArray devices;
        for (const auto& d : found.devices) {
            devices.append(QJsonObject{
                {QStringLiteral("number"), d.number},
                {QStringLiteral("address"), QString::fromStdString(ipv4::ToDotted(d.address))},
                {QStringLiteral("name"), QString::fromStdString(d.name)}});
        }
        // With no answers this is an empty array, so a script gets valid JSON either way, and
        // finding nothing still exits with kExitOk.
        cli.OutJson(devices);
        return kExitOk;
    }
    cli.Note("Searched from " + ipv4::ToDotted(found.localAddress) + ": " +
             std::to_string(found.devices.size()) + " device(s) answered.");
    for (const auto& d : found.devices) {
        cli.Out(std::to_string(d.number) + "  " + ipv4::ToDotted(d.address) + "  " + d.name);
    }
    return kExitOk;
}

// Walks the COM numbers in ascending order and describes those that stand for a device. A port
// that cannot be opened is still listed, with its error, and does not change the exit code.
int RunPorts(Cli& cli) {
    if (!cli.Args().isEmpty()) {
        return cli.Usage("ports takes no arguments");
    }
    // Read once, so that all numbers are resolved against the same state of the map.
    const portmap::Snapshot map = portmap::Snapshot::Read();
    QJsonArray list;
    for (unsigned n = 1; n <= CSerialLink::MaxSerialPortNum; ++n) {
        const portmap::PortEntry entry = map.Resolve(n);
        if (entry.devicePath.empty()) {
            // A number without a path is skipped silently unless the map gives a problem for it,
            // which is worth a note.
            if (!entry.problem.empty()) {
                cli.Note("COM" + std::to_string(n) + ": " + entry.problem);
            }
            continue;
        }
        // Looks only: the port is not opened, so nothing changes at a port another program uses.
        const int error = posixport::Probe(entry.devicePath);
        const bool opens = error == 0;
        const auto adapter = LookUpAdapter(entry.devicePath);
        // The same keys for every entry: null where a port has no such value (a built-in port's
        // record has empty ones).
        const auto text = [](const std::string& value) {
            // A default QJsonValue is null, which keeps the key in the object where an empty
            // string would look like a value.
            return value.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(value));
        };
        const QJsonObject port{
            {QStringLiteral("com"), QStringLiteral("COM%1").arg(n)},
            {QStringLiteral("device"), QString::fromStdString(entry.devicePath)},
            {QStringLiteral("opens"), opens},
            {QStringLiteral("error"), text(opens ? "" : SystemErrorText(error))},
            {QStringLiteral("vendor"), text(adapter ? adapter->vendor : "")},
            {QStringLiteral("product"), text(adapter ? adapter->product : "")},
            {QStringLiteral("serial"), text(adapter ? adapter->serialNumber : "")},
        };
        // Filled without --json too, because its being empty decides the closing note.
        list.append(port);
        if (!cli.Json()) {
            std::string line = "COM" + std::to_string(n) + "  " + entry.devicePath;
            if (adapter && !AdapterDescription(*adapter).empty()) {
                line += "  " + AdapterDescription(*adapter);
            }
            line += opens ? "  (free)" : "  (cannot open: " + SystemErrorText(error) + ")";
            cli.Out(line);
        }
    }
    if (cli.Json()) {
        cli.OutJson(list);
    } else if (list.isEmpty()) {
        cli.Note("No COM number of the port map stands for a device.");
    }
    return kExitOk;
}

namespace {

// The state has to be read from the device first, as the preset is built from what device.State()
// holds after that.
int SavePresetFile(Cli& cli, DeviceAccess& device, const std::string& path) {
    const auto r = device.ReadState();
    if (!r.ok) {
        return cli.Fail(r);
    }
    std::string error;
    if (!SavePreset(Preset::FromDevice(device.State()), path, error)) {
        return cli.Error(kExitFile, error);
    }
    cli.Note("Saved the routing, EDID settings and name of " + device.Where() + " to " + path +
             ".");
    if (cli.Json()) {
        cli.OutJson(QJsonObject{{QStringLiteral("saved"), QString::fromStdString(path)}});
    }
    return kExitOk;
}

// Writes just what differs between the preset and the device, in the order PresetDifferences()
// gives, and stops at the first write that fails. Writes already done stay done; the error output
// tells both groups apart.
int LoadPresetFile(Cli& cli, DeviceAccess& device, const Preset& preset) {
    auto r = device.ReadState();
    if (!r.ok) {
        return cli.Fail(r);
    }
    const std::vector<PresetWrite> writes = PresetDifferences(preset, device.State());
    const bool dryRun = cli.Options().isSet(QStringLiteral("dry-run"));
    // With --json one object at the end: what was (or would be) written, and with an error
    // what was not.
    QJsonArray listed;
    // Collects descriptions for the one JSON object at the end, or prints the full line at once
    // without --json.
    const auto say = [&cli, &listed](const std::string& line, const std::string& description) {
        if (cli.Json()) {
            listed.append(QString::fromStdString(description));
        } else {
            cli.Out(line);
        }
    };
    // With --json the empty list in the final object says the same, so no extra line may be
    // printed here.
    if (writes.empty() && !cli.Json()) {
        cli.Out("The device already matches the preset: nothing to write.");
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const PresetWrite& w = writes[i];
        if (dryRun) {
            say("would write " + w.description, w.description);
            continue;
        }
        // Numbers in a PresetWrite count from 1 and the preset's arrays from 0. For number 3 with
        // routing[2] equal to 0, the call is Route(1, 3). The Name case does not use the index.
        const auto number = static_cast<std::size_t>(w.number - 1);
        switch (w.kind) {
            case PresetWrite::Kind::Route:
                r = device.Route(preset.routing[number] + 1, w.number);
                break;
            case PresetWrite::Kind::Edid:
                r = device.WriteEdid(w.number, preset.edid[number]);
                break;
            case PresetWrite::Kind::Name:
                r = device.WriteName(DeviceNameText(preset.name));
                break;
        }
        // Say five writes are due and the third fails, so i is 2: "written" has two entries and
        // "not_written" three, the failed one included. The text in left names just the last two,
        // because the error line already names the failed one.
        if (!r.ok) {
            std::string left;
            QJsonArray notWritten;
            for (std::size_t k = i; k < writes.size(); ++k) {
                notWritten.append(QString::fromStdString(writes[k].description));
                if (k > i) {
                    left += "\n  " + writes[k].description;
                }
            }
            cli.Error(
                r.exit, "failed to write " + w.description + ": " + r.text,
                {{QStringLiteral("written"), listed}, {QStringLiteral("not_written"), notWritten}});
            std::fprintf(stderr, "lumarixctl: %zu of %zu writes were done before it%s%s\n", i,
                         writes.size(), left.empty() ? "" : "; not written:", left.c_str());
            // The device call's own exit code is passed on, so a script sees the cause rather than
            // a general failure.
            return r.exit;
        }
        // Said after the write succeeded, so that listed holds exactly the finished writes if a
        // later one fails.
        say("wrote " + w.description, w.description);
    }
    if (cli.Json()) {
        cli.OutJson(QJsonObject{
            {QStringLiteral("dry_run"), dryRun},
            {dryRun ? QStringLiteral("would_write") : QStringLiteral("written"), listed}});
    }
    return kExitOk;
}

}  // namespace

// Settles all that can be settled without the device first: the arguments, the file name, and the
// target or the preset's content. A bad file therefore never leads to a half-done job on the
// device.
int RunPreset(Cli& cli) {
    const QStringList& a = cli.Args();
    if (a.size() != 2 || (a[0] != QStringLiteral("save") && a[0] != QStringLiteral("load"))) {
        return cli.Usage("preset takes save FILE or load FILE");
    }
    const std::string path = cli.PathArg(1);
    // The round trip replaces bytes that are not valid UTF-8, so a path that comes back changed
    // cannot be named through a QString.
    if (QString::fromStdString(path).toStdString() != path) {
        // Read as UTF-8 the name would be another file's.
        return cli.Error(kExitFile, a[1].toStdString() +
                                        ": the file name is not UTF-8; give a preset file a "
                                        "UTF-8 name");
    }
    std::optional<Preset> preset;
    if (const std::string problem = PresetTargetProblem(path);
        a[0] == QStringLiteral("save") && !problem.empty()) {
        return cli.Error(kExitFile, problem);  // before the device is asked anything
    }
    // Loaded before the device is opened, so an unreadable preset ends here.
    if (a[0] == QStringLiteral("load")) {
        std::string error;
        preset = LoadPreset(path, error);
        if (!preset) {
            return cli.Error(kExitFile, error);
        }
    }
    std::unique_ptr<DeviceAccess> device;
    if (const auto failed = cli.OpenDevice(device)) {
        return *failed;
    }
    // preset is set exactly when the command was load, so it also serves as the choice between the
    // two.
    return preset ? LoadPresetFile(cli, *device, *preset) : SavePresetFile(cli, *device, path);
}
