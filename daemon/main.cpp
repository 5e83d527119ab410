#include <malloc.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "common/app/ProgramInfo.h"
#include "daemon/Daemon.h"
#include "daemon/InstanceLock.h"
#include "daemon/Log.h"
#include "daemon/ServiceLinks.h"
#include "daemon/UserCommands.h"

namespace {

constexpr int kCannotStart = 1;
constexpr int kUsageOrConfiguration = 2;

constexpr std::string_view kUsage =
    "Usage: lumarixd [--config FILE] [--foreground] [-h | --help] [-v | --version]\n"
    "       lumarixd [--config FILE] user add NAME ROLE | user remove NAME | user list\n"
    "       lumarixd [--config FILE] token add NAME ROLE | token remove NAME\n"
    "The site hub of HDMI 2.0 8x8 matrix switchers: owns their links, keeps their names, scenes,\n"
    "locks and history in its state folder, and serves them over HTTP ([http]) and on an MQTT\n"
    "broker ([broker]): each device's state, availability and discovery messages, and the\n"
    "commands that arrive for it.\n"
    "  -c, --config FILE  the configuration (default $XDG_CONFIG_HOME/lumarix/lumarixd.conf)\n"
    "  -f, --foreground   stay in the foreground and log to standard error\n"
    "  -h, --help         print this help and exit\n"
    "  -v, -V, --version  print the version and exit\n"
    "The broker password comes from the file named by password_file, or from the environment\n"
    "variable LUMARIXD_MQTT_PASSWORD.\n"
    "SIGHUP reads the configuration again; devices whose settings did not change carry on.\n"
    "Exit status: 0 after SIGTERM or SIGINT, 1 when the service cannot start (no state folder,\n"
    "a site database that cannot be read), 2 for a usage error, a configuration that is not\n"
    "accepted, or a configuration, device or client id that another lumarixd already serves.\n"
    "The user and token commands change the users file of the configuration's state folder\n"
    "([site] state_folder, else the service's); ROLE is viewer, operator, installer or admin.\n"
    "user add asks for the password twice on a terminal, else reads one line of standard input;\n"
    "token add prints the new token once, alone on the last line. Their exit status: 0 when\n"
    "done, 1 when the file cannot be written, 2 for a usage error, a configuration or a users\n"
    "file that is not accepted.\n";

std::string DefaultConfigPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = config != nullptr && *config != '\0' ? config
                             : home != nullptr                    ? std::string(home) + "/.config"
                                                                  : std::string(".config");
    return base + "/lumarix/lumarixd.conf";
}

// The configuration and the password, with the locks of its device links and client id held.
ReloadResult LoadSite(const std::string& path, SiteLocks& locks) {
    ConfigResult loaded = LoadDaemonConfig(path, CheckServiceLink);
    if (!loaded.config) {
        return {std::nullopt, loaded.error};
    }
    PasswordResult password =
        loaded.config->broker ? ReadBrokerPassword(*loaded.config->broker) : PasswordResult{};
    if (!password.error.empty()) {
        return {std::nullopt, password.error};
    }
    if (std::string error = locks.Hold(*loaded.config); !error.empty()) {
        return {std::nullopt, error};
    }
    return {SiteSettings{std::move(*loaded.config), std::move(password.password)}, {}};
}

// The same file under any name it is given by, for the configuration's lock and for reading it
// again from any working folder.
std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical.string();
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = AnswerInfoOption(argc, argv, "lumarixd", kUsage, std::cout)) {
        return *status;
    }
    if (const auto status = RunUserCommand(argc, argv, DefaultConfigPath(), CheckServiceLink,
                                           std::cout, std::cerr)) {
        return *status;
    }
    QCommandLineParser parser;
    const QCommandLineOption configOption({QStringLiteral("c"), QStringLiteral("config")},
                                          QString(), QStringLiteral("FILE"));
    const QCommandLineOption foregroundOption(
        QStringList{QStringLiteral("f"), QStringLiteral("foreground")});
    parser.addOptions({configOption, foregroundOption});
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString why = parser.errorText().isEmpty()
                                ? QStringLiteral("unexpected argument '%1'")
                                      .arg(parser.positionalArguments().value(0))
                                : parser.errorText();
        std::cerr << "lumarixd: " << why.toStdString() << " (see lumarixd --help)\n";
        return kUsageOrConfiguration;
    }

    const std::string given =
        parser.isSet(configOption) ? parser.value(configOption).toStdString() : DefaultConfigPath();
    const ConfigResult checked = LoadDaemonConfig(given, CheckServiceLink);
    if (!checked.config) {
        std::cerr << "lumarixd: " << checked.error << '\n';
        return kUsageOrConfiguration;
    }
    // Read again by SIGHUP after detaching, which leaves the working folder.
    const std::string path = CanonicalPath(given);
    std::string error;
    const std::string runtime = RuntimeFolder(error);
    if (runtime.empty()) {
        std::cerr << "lumarixd: " << error << '\n';
        return kCannotStart;
    }
    SiteLocks locks(runtime, path);
    if (error = locks.TakeConfiguration(); !error.empty()) {
        std::cerr << "lumarixd: " << error << '\n';
        return kUsageOrConfiguration;
    }
    ReloadResult loaded = LoadSite(path, locks);
    if (!loaded.settings) {
        std::cerr << "lumarixd: " << loaded.error << '\n';
        return kUsageOrConfiguration;
    }
    const std::string stateFolder = SiteStateFolder(loaded.settings->config.site, error);
    if (stateFolder.empty()) {
        std::cerr << "lumarixd: " << error << '\n';
        return kCannotStart;
    }
    if (error = locks.TakeStateFolder(stateFolder); !error.empty()) {
        std::cerr << "lumarixd: " << error << '\n';
        return kUsageOrConfiguration;
    }

    // Everything the user can get wrong has been said on the terminal; now detach if asked.
    if (!parser.isSet(foregroundOption)) {
        if (daemon(0, 0) != 0) {
            std::cerr << "lumarixd: cannot detach from the terminal\n";
            return kCannotStart;
        }
        LogToSystemLog();
        locks.WriteOwner();  // the detached process holds them now
    }
    // The broker connection runs on the event loop, but every serial device link has a monitor
    // thread; glibc would give each its own heap arena, several megabytes apiece that the few
    // bytes they allocate never fill.
    mallopt(M_ARENA_MAX, 2);
    // What goes out to the broker in a burst (every device's discovery message, some 19 kB each,
    // as a site comes online) gets pages of its own that go back to the system once sent,
    // instead of leaving the heap holed for good between what the devices keep.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024);
    if (!Daemon::CatchStopSignals()) {
        LogLine(LogLevel::Error, "cannot take SIGTERM");
        return kCannotStart;
    }
    QCoreApplication app(argc, argv);
    Daemon service(loaded.settings->config, loaded.settings->password, ServiceLinkFactory());
    service.SetReloader([&path, &locks] { return LoadSite(path, locks); });
    error = service.Start();
    if (!error.empty()) {
        LogLine(LogLevel::Error, error);
        return kCannotStart;
    }
    const int status = app.exec();
    service.Stop();
    return status;
}
