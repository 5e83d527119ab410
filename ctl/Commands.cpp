/*
 * Supplies the table of commands that the program offers and the helper that builds its options.
 * Each row ties a command word to its help texts, a function that returns its options, the
 * function that runs it, and whether it needs a link. The last field is nullptr for a command that
 * also works through the service, or else the sentence with which it refuses --via. Options are
 * held as function pointers, so the table itself builds none of them. reset, defaults, power and
 * debug share one run function, which tells them apart by the command word.
 */
#include "ctl/Cli.h"
#include "ctl/ServiceAccess.h"

QCommandLineOption Opt(const char* name, const char* help, const char* valueName,
                       const char* shortName) {
    QStringList names{QString::fromLatin1(name)};
    if (shortName != nullptr) {
        // Help prints the names in list order, so the short form comes before the long one.
        names.prepend(QString::fromLatin1(shortName));
    }
    QCommandLineOption o(names, QString::fromLatin1(help));
    // The value name is what makes the parser expect a value; without it the option is a plain
    // flag.
    if (valueName != nullptr) {
        o.setValueName(QString::fromLatin1(valueName));
    }
    return o;
}

std::vector<QCommandLineOption> NoOptions() {
    return {};
}

const std::vector<CommandEntry>& Commands() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. Fields are positional and must follow the order of CommandEntry.
    static const std::vector<CommandEntry> kCommands = {
        {"ports", "ports", "List the COM numbers of the port map with their devices and adapters",
         NoOptions, RunPorts, false,
         "ports lists the serial ports of this computer: it takes no --via"},
        {"status", "status", "Read the whole state: routing, EDID, name, IP record, debug state",
         NoOptions, RunStatus, true, nullptr},
        {"route", "route IN OUT|all", "Route input IN to output OUT or to all outputs", NoOptions,
         RunRoute, true, nullptr},
        {"edid", "edid IN [MODE [OPTIONS] | copy N]",
         "Print input IN's EDID setting, or set its mode (a name or number) and options",
         EdidOptions, RunEdid, true, nullptr},
        {"name", "name [TEXT]", "Print the device name, or write it (16 bytes)", NoOptions, RunName,
         true, nullptr},
        {"ip", "ip [--address A] [--mask M] ...", "Print the IP record, or change the given fields",
         IpOptions, RunIp, true, nullptr},
        {"search", "search [--local ADDRESS] [--wait MS]",
         "Search the network for switchers by broadcast", SearchOptions, RunSearch, false,
         "search asks the network around this computer: it takes no --via"},
        {"reset", "reset [--yes]", "Restart the device", SystemOptions, RunSystem, true, nullptr},
        {"defaults", "defaults [--yes]", "Restore the device's default settings", SystemOptions,
         RunSystem, true, nullptr},
        {"power", "power on|off", "Switch the device's power", SystemOptions, RunSystem, true,
         nullptr},
        {"debug", "debug on|off", "Switch the device's debug output", SystemOptions, RunSystem,
         true, kNoDebugSwitch},
        {"preset", "preset save|load FILE [--dry-run]",
         "Save routing, EDID and name to a file, or write what differs back", PresetOptions,
         RunPreset, true, nullptr},
        {"flash", "flash FILE [--ports LIST|--all] [--canary K] ...",
         "Update the firmware over a serial link, as Bootfeed does", FlashOptions, RunFlash, true,
         "flash needs the device's own serial link, which the service does not pass on: stop "
         "lumarixd's use of the port first"},
        {"monitor", "monitor [--sent] [--raw]", "Print every frame the device sends until Ctrl-C",
         MonitorOptions, RunMonitor, true,
         "monitor prints the frames of the device's own link, which the service does not pass on: "
         "follow the service's events instead (GET /api/events)"},
    };
    return kCommands;
}
