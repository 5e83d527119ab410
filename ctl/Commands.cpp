#include "ctl/Cli.h"

QCommandLineOption Opt(const char* name, const char* help, const char* valueName,
                       const char* shortName) {
    QStringList names{QString::fromLatin1(name)};
    if (shortName != nullptr) {
        names.prepend(QString::fromLatin1(shortName));
    }
    QCommandLineOption o(names, QString::fromLatin1(help));
    if (valueName != nullptr) {
        o.setValueName(QString::fromLatin1(valueName));
    }
    return o;
}

std::vector<QCommandLineOption> NoOptions() {
    return {};
}

const std::vector<CommandEntry>& Commands() {
    static const std::vector<CommandEntry> kCommands = {
        {"ports", "ports", "List the COM numbers of the port map with their devices and adapters",
         NoOptions, RunPorts, false},
        {"status", "status", "Read the whole state: routing, EDID, name, IP record, debug state",
         NoOptions, RunStatus, true},
        {"route", "route IN OUT|all", "Route input IN to output OUT or to all outputs", NoOptions,
         RunRoute, true},
        {"edid", "edid IN [MODE [OPTIONS] | copy N]",
         "Print input IN's EDID setting, or set its mode (a name or number) and options",
         EdidOptions, RunEdid, true},
        {"name", "name [TEXT]", "Print the device name, or write it (16 bytes)", NoOptions, RunName,
         true},
        {"ip", "ip [--address A] [--mask M] ...", "Print the IP record, or change the given fields",
         IpOptions, RunIp, true},
        {"search", "search [--local ADDRESS] [--wait MS]",
         "Search the network for switchers by broadcast", SearchOptions, RunSearch, false},
        {"reset", "reset [--yes]", "Restart the device", SystemOptions, RunSystem, true},
        {"defaults", "defaults [--yes]", "Restore the device's default settings", SystemOptions,
         RunSystem, true},
        {"power", "power on|off", "Switch the device's power", SystemOptions, RunSystem, true},
        {"debug", "debug on|off", "Switch the device's debug output", SystemOptions, RunSystem,
         true},
        {"preset", "preset save|load FILE [--dry-run]",
         "Save routing, EDID and name to a file, or write what differs back", PresetOptions,
         RunPreset, true},
        {"flash", "flash FILE [--model-wait S]",
         "Update the firmware over a serial link, as Bootfeed does", FlashOptions, RunFlash, true},
        {"monitor", "monitor [--sent] [--raw]", "Print every frame the device sends until Ctrl-C",
         MonitorOptions, RunMonitor, true},
    };
    return kCommands;
}
