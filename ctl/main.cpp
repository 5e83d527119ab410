// lumarixctl: the switcher and its firmware from the command line.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <set>

#include "ProjectVersion.h"
#include "ctl/Cli.h"

namespace {

// These go into the parser beside the chosen command's own options, and both help texts print them
// in this order. FindCommand keeps its own list of the options that take a value, so a new one
// with a value has to be named there as well; otherwise its value, given before the command, would
// be taken for the command.
std::vector<QCommandLineOption> GlobalOptions() {
    return {
        Opt("port", "Serial link: a COM number of the port map (COM3) or a device path.",
            "COMn|PATH"),
        Opt("udp", "UDP link to port 5000 of ADDRESS, or to PORT.", "ADDRESS[:PORT]"),
        Opt("via", "Go through the lumarixd service at URL instead of a link.", "URL"),
        Opt("device", "With --via: the service's id of the device.", "ID"),
        Opt("token-file", "With --via: the token on the first line of FILE (private to you).",
            "FILE"),
        Opt("ca-file", "With --via https: trust the certificates in FILE (PEM) as well.", "FILE"),
        Opt("json", "Print results as JSON."),
        Opt("timeout", "Wait MS for the device instead of the pages' 8000 ms.", "MS"),
        Opt("quiet", "Print only results and errors.", nullptr, "q"),
        Opt("yes", "Answer Yes to the confirmation of reset, defaults and ip over UDP."),
        Opt("help", "Show help for the program or the command.", nullptr, "h"),
        QCommandLineOption({QStringLiteral("v"), QStringLiteral("V"), QStringLiteral("version")},
                           QStringLiteral("Show the version.")),
    };
}

// Both help texts end with this block or close to it. Nothing wraps the text when it is printed,
// so the line breaks are written out.
constexpr const char* kLinkHelp =
    "LINK is --port COMn, --port /dev/PATH or --udp ADDRESS[:PORT]; without one,\n"
    "$LUMARIX_LINK in the same syntax (COM3, /dev/ttyUSB0, udp:10.0.0.5). Or, while the\n"
    "lumarixd service holds the device's link: --via URL --device ID, the token from\n"
    "$LUMARIX_TOKEN or --token-file FILE (every command but flash and monitor).\n"
    "Inputs and outputs are numbered 1 to 8.\n"
    "Exit status: 0 done; 1 the device refused, did not answer in time, answered something\n"
    "else or reported values out of range, or a transfer failed; 2 usage error; 3 the link\n"
    "could not be opened or set up, or the service could not be reached or refused the token;\n"
    "4 a file could not be read or is not accepted. With\n"
    "--json an error is {\"error\": TEXT, \"exit\": STATUS} on stdout.\n";

// Text that fills the column or overruns it still gets two spaces, so the description never
// touches it: at width 26, 19 characters get 7 spaces and 30 characters get 2.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + "  " : text + std::string(width - text.size(), ' ');
}

// Gives one line per option: its names joined by commas, the value's name if it takes one, then
// the description from column 26. The version option becomes "  -v, -V, --version", 19 characters,
// and 7 spaces.
std::string OptionLines(const std::vector<QCommandLineOption>& options) {
    std::string out;
    for (const auto& o : options) {
        std::string left;
        for (const QString& n : o.names()) {
            left += (left.empty() ? "  " : ", ") + std::string(n.size() == 1 ? "-" : "--") +
                    n.toStdString();
        }
        // An option without a value name is a plain switch and shows its names only.
        if (!o.valueName().isEmpty()) {
            left += " " + o.valueName().toStdString();
        }
        out += Padded(left, 26) + o.description().toStdString() + "\n";
    }
    return out;
}

// The stream is the caller's choice because the same text is an answer to --help on stdout and
// part of a usage error on stderr.
void ProgramHelp(std::FILE* to) {
    std::string text =
        "Usage: lumarixctl [LINK] [--json] [--timeout MS] [--quiet] COMMAND [ARGS]\n"
        "Controls an HDMI 2.0 8x8 matrix switcher and updates its firmware, over a serial\n"
        "port or UDP.\n\nCommands:\n";
    for (const auto& c : Commands()) {
        text += Padded("  " + std::string(c.synopsis), 40) + c.summary + "\n";
    }
    text += "\nOptions:\n" + OptionLines(GlobalOptions()) + "\n" + kLinkHelp +
            "'lumarixctl COMMAND --help' shows a command's own options.\n";
    std::fputs(text.c_str(), to);
}

// The summary gets its full stop here; the command list of ProgramHelp prints the same text
// without one.
void CommandHelp(const CommandEntry& c) {
    std::string text =
        "Usage: lumarixctl [LINK] " + std::string(c.synopsis) + "\n" + c.summary + ".\n";
    const auto own = c.options();
    // A command without options of its own gets no empty heading.
    if (!own.empty()) {
        text += "\nOptions:\n" + OptionLines(own);
    }
    text += "\nCommon options:\n" + OptionLines(GlobalOptions()) + "\n" + kLinkHelp;
    std::fputs(text.c_str(), stdout);
}

// The command: the first argument that is neither an option nor an option's value.
int FindCommand(const QStringList& args) {
    // Only the form with the value in a separate word matters here. "--port=COM3" is one word that
    // begins with a dash, so the scan passes over it without an entry in this set.
    static const std::set<QString> kTakesValue = {
        QStringLiteral("--port"), QStringLiteral("--udp"), QStringLiteral("--timeout"),
        QStringLiteral("--via"), QStringLiteral("--device"), QStringLiteral("--token-file"),
        QStringLiteral("--ca-file"),
        // flash's own, which a rack's command line may give before the command
        QStringLiteral("--model-wait"), QStringLiteral("--ports"), QStringLiteral("--parallel"),
        QStringLiteral("--canary"), QStringLiteral("--max-failures"),
        QStringLiteral("--retry-failed"), QStringLiteral("--control-link"),
        QStringLiteral("--report")};
    // Word 0 is the program itself. For "lumarixctl --port COM3 monitor" the scan meets --port at
    // 1, skips COM3 at 2 and returns 3.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // After "--" nothing is an option any more, so the next word is the command even if it
        // begins with a dash; with no next word there is no command.
        if (a == QStringLiteral("--")) {
            return i + 1 < args.size() ? i + 1 : -1;
        }
        // The value is skipped unseen, so a value that happens to spell a command is not mistaken
        // for one.
        if (kTakesValue.count(a) != 0) {
            ++i;
        } else if (!a.startsWith(QLatin1Char('-'))) {
            return i;
        }
    }
    return -1;
}

// Why --via and the options that go with it do not fit the command line; empty when they do.
std::string ViaProblem(const QCommandLineParser& parser, const CommandEntry& command) {
    // The result is the text of a usage error. Without --via only its companion options can be
    // wrong; with it, the command is checked first and then the clash with a direct link.
    const bool via = parser.isSet(QStringLiteral("via"));
    if (!via) {
        for (const char* option : {"device", "token-file", "ca-file"}) {
            if (parser.isSet(QString::fromLatin1(option))) {
                return std::string("--") + option + " goes with --via URL";
            }
        }
        return {};
    }
    // A command that cannot go through the service carries the reason as text, which is reported
    // as it stands; null means that it can.
    if (command.notViaService != nullptr) {
        return command.notViaService;
    }
    if (parser.isSet(QStringLiteral("port")) || parser.isSet(QStringLiteral("udp"))) {
        return "give either a link (--port, --udp) or --via, not both";
    }
    return {};
}

}  // namespace

// The command is looked for before the parser runs, because the parser has to know that command's
// options to accept them. After parsing, --version comes first, then --help, then the checks of
// the command line, and last the command, whose result is the exit status.
int main(int argc, char** argv) {
    // A closed output (lumarixctl monitor | head -1) is an error on the next write, so that the
    // command ends through its own path and closes the port.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumarixctl"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProjectVersion));
    const QStringList args = QCoreApplication::arguments();

    const int at = FindCommand(args);
    // An empty name stands for no command at all, which is told apart from an unknown word further
    // down.
    const std::string name = at < 0 ? std::string() : args[at].toStdString();
    const CommandEntry* chosen = nullptr;
    for (const auto& c : Commands()) {
        if (name == c.name) {
            chosen = &c;
        }
    }

    QCommandLineParser parser;
    // A single dash before a long name works like two, so "-timeout" is the option timeout and not
    // a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const auto& o : GlobalOptions()) {
        parser.addOption(o);
    }
    // With an unknown command only the global options are registered, so an option foreign to them
    // is reported before the unknown word is.
    if (chosen != nullptr) {
        for (const auto& o : chosen->options()) {
            parser.addOption(o);
        }
    }
    // This one serves errors found before the command's arguments are known, so it gets none; an
    // unknown word is not passed on as the command's name.
    Cli cli(parser, {}, chosen != nullptr ? name : std::string());
    // parse() returns its failure, where process() would print a message and end the program
    // itself, past the error output that --json asks for.
    if (!parser.parse(args)) {
        return cli.Usage(parser.errorText().toStdString());
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("lumarixctl %s\n", kProjectVersion);
        return kExitOk;
    }
    // With --help, an unknown word gets the program's help and status 0, not an error.
    if (chosen == nullptr) {
        if (parser.isSet(QStringLiteral("help"))) {
            ProgramHelp(stdout);
            return kExitOk;
        }
        if (name.empty()) {
            // A usage error: the help goes where errors go, and stdout carries only the error
            // object that --json promises.
            ProgramHelp(stderr);
            return cli.Usage("no command given");
        }
        return cli.Usage("unknown command '" + name + "'");
    }
    // Help is answered before the --via and --timeout checks, so it also works on a command line
    // that those would refuse.
    if (parser.isSet(QStringLiteral("help"))) {
        CommandHelp(*chosen);
        return kExitOk;
    }
    // The parser has already taken out the options and their values, so what remains is the
    // command word and then its arguments.
    QStringList rest = parser.positionalArguments();
    rest.removeFirst();  // the command itself
    Cli run(parser, rest, name, std::vector<std::string>(argv, argv + argc));
    if (const std::string problem = ViaProblem(parser, *chosen); !problem.empty()) {
        return run.Usage(problem);
    }
    // The value is checked before the command runs, so a bad one ends as a usage error. "abc" and
    // 3000000000 do not convert to an int; 0 converts but is out of range.
    if (parser.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        const int ms = parser.value(QStringLiteral("timeout")).toInt(&ok);
        if (!ok || ms <= 0) {
            return run.Usage("--timeout takes a number of milliseconds above 0");
        }
    }
    return chosen->run(run);
}
