/*
 * Carries out the user and token commands of the command line and returns an exit status, or
 * nothing when the arguments hold no such command, so that the caller can go on with its own work.
 * RunUserCommand() parses the words, loads the configuration to find the state folder, reads the
 * UserStore there and passes it all on in one Context. The add, remove and list steps check their
 * words before they touch the store, and Context turns an outcome into a message and a status.
 */
#include "daemon/UserCommands.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>
#include <vector>

#include "daemon/users/Users.h"

namespace {

constexpr int kDone = 0;
// Only for a change that the store reported as failed; whatever is refused before that ends with
// 2.
constexpr int kCannotWrite = 1;
constexpr int kUsageOrConfiguration = 2;

// No role name may be longer than this: List() subtracts its length in unsigned arithmetic.
constexpr std::size_t kRoleColumn = 11;  // "installer" and two spaces

// A password is typed; a longer line is something pasted by mistake.
constexpr std::size_t kMaxPassword = 1024;

struct Command {
    std::string config;
    std::vector<std::string> words;  // "user", "add", NAME, ROLE
};

// Nothing when the first word is not "user" or "token"; else the command, or `usage` set.
std::optional<Command> ParseCommand(int argc, const char* const* argv,
                                    const std::string& defaultConfig, std::string& usage) {
    Command command{defaultConfig, {}};
    std::vector<std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-c" || arg == "--config") {
            if (i + 1 == argc) {
                // Noted and not yet reported, since only the first word tells whether this is a
                // command for us.
                usage = std::string(arg) + " needs a FILE";
                continue;
            }
            command.config = argv[++i];
        } else if (arg.substr(0, 9) == "--config=") {
            command.config = std::string(arg.substr(9));
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Kept until the first word is known, as the options may be meant for the service
            // itself. A lone "-" counts as a word.
            options.emplace_back(arg);
        } else {
            command.words.emplace_back(arg);
        }
    }
    if (command.words.empty() || (command.words[0] != "user" && command.words[0] != "token")) {
        // Not our command, so a complaint noted on the way is dropped with it.
        usage.clear();
        return std::nullopt;
    }
    if (!options.empty()) {
        usage = "unexpected option '" + options.front() + "' for lumarixd " + command.words[0];
    }
    return command;
}

// The terminal's echo is off while a password is typed, and back on however the command ends.
termios savedTerminal;
// Signals that commonly end a command at a terminal; at their default action each would leave the
// echo off.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler takes no context, so the settings come from the global savedTerminal. The
// signal is raised again under its default action so that the parent process sees a death by that
// signal; it strikes at the latest when the handler returns.
void RestoreTerminalAndDie(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Keeps the echo off for as long as it lives. savedTerminal must have been filled before one is
// made, because the constructor, the destructor and the signal handler all use it.
class QuietTerminal {
public:
    QuietTerminal() {
        termios quiet = savedTerminal;
        // Only the echo goes: line editing and the signal keys stay as they were.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The handlers come before the echo goes off, so that no signal can find a quiet terminal
        // without them.
        for (const int signal : kEndingSignals) {
            std::signal(signal, RestoreTerminalAndDie);
        }
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~QuietTerminal() {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        // In the reverse order of the constructor: the echo is back before the handlers go.
        for (const int signal : kEndingSignals) {
            std::signal(signal, SIG_DFL);
        }
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;
};

// One line from standard input, without its end, cut one byte past kMaxPassword; none at the
// end of the input.
std::optional<std::string> ReadLine() {
    std::string line;
    char c = 0;
    while (true) {
        // Byte by byte, so that nothing past the end of the line is taken from the input and the
        // next prompt still finds its own line.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The end of the input or an error. A last line without a line end still counts, so a
        // password piped in without one is accepted.
        if (n <= 0) {
            if (line.empty()) {
                return std::nullopt;
            }
            break;
        }
        // A carriage return ends the line too: "secret\r\n" gives "secret".
        if (c == '\n' || c == '\r') {
            break;
        }
        // With 1024 bytes held one more is still added, and the size of 1025 tells NewPassword()
        // that the line was too long. The rest is read and dropped.
        if (line.size() <= kMaxPassword) {
            line += c;  // past the limit only the length counts: the line is refused
        }
    }
    return line;
}

// Prompts go to the error stream, which keeps `out` for the results.
std::optional<std::string> Prompt(const std::string& prompt, std::ostream& err) {
    err << prompt << std::flush;
    std::optional<std::string> line = ReadLine();
    // With the echo off the typed Enter does not show, so the line is ended here.
    err << '\n';
    return line;
}

void Forget(std::string& secret) {
    // Unlike a plain memset, this is not optimised away when the string is not read again. It has
    // to come before clear(), which sets the size to 0.
    sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

// The new password: typed twice without echo on a terminal, else the first line of the input.
std::optional<std::string> NewPassword(const std::string& name, std::ostream& err,
                                       std::string& why) {
    std::optional<std::string> password;
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        std::optional<std::string> again;
        {
            // Lives only for the two prompts: the echo is on again before the passwords are
            // compared and anything is reported.
            const QuietTerminal quiet;
            password = Prompt("Password for " + name + ": ", err);
            if (password) {
                again = Prompt("The same password again: ", err);
            }
        }
        // The input ending at the second prompt counts as a difference too.
        if (password && (!again || *again != *password)) {
            why = "the two passwords differ";
            Forget(*password);
            password.reset();
        }
        if (again) {
            Forget(*again);
        }
    } else {
        password = ReadLine();
    }
    // After two different passwords `why` is set already and keeps its text; the branches below
    // need a password and are passed over.
    if (!password && why.empty()) {
        why = "no password on standard input";
    } else if (password && password->size() > kMaxPassword) {
        why = "the password is longer than " + std::to_string(kMaxPassword) + " bytes";
        Forget(*password);
        password.reset();
    } else if (password && password->empty()) {
        why = "the password is empty";
        password.reset();
    }
    return password;
}

std::string RoleList() {
    return "viewer, operator, installer or admin";
}

// What the steps share. The folder, file and store start empty and are filled by RunUserCommand()
// on its way, while Usage() and Refused() need only `err` and so work from the start.
struct Context {
    std::string folder;
    std::string file;
    UserStore store;
    std::ostream& out;
    std::ostream& err;

    int Usage(const std::string& why) const {
        err << "lumarixd: " << why << " (see lumarixd --help)\n";
        return kUsageOrConfiguration;
    }
    int Refused(const std::string& why) const {
        err << "lumarixd: " << why << '\n';
        return kUsageOrConfiguration;
    }
    // An empty `error` is the store's sign of success.
    int Written(const std::string& error, const std::string& done) const {
        if (!error.empty()) {
            err << "lumarixd: " << error << '\n';
            return kCannotWrite;
        }
        out << done << "; a running lumarixd takes it on SIGHUP (systemctl reload lumarixd)\n";
        return kDone;
    }
};

// The name and role of an add, checked against the file as it is now.
std::optional<Role> NewAccount(const Context& context, const std::vector<std::string>& words,
                               int& status) {
    // The command's own two words count: "user add anna viewer" makes four.
    if (words.size() != 4) {
        status = context.Usage("lumarixd " + words[0] + " add takes a NAME and a ROLE");
        return std::nullopt;
    }
    const std::string& name = words[2];
    const std::optional<Role> role = ParseRole(words[3]);
    if (!IsAccountName(name)) {
        status = context.Refused("a name has 1 to 32 letters, digits, '.', '_' or '-'");
    } else if (!role) {
        // `status` is set on each path that returns no role, and the callers return it as it is.
        status = context.Refused("the role '" + words[3] + "' is none of " + RoleList());
    } else if (const std::optional<Identity> taken = context.store.Find(name)) {
        // Users and tokens share one set of names, so a token's name is refused for a new user as
        // well, and the other way round.
        status = context.Refused(std::string(taken->token ? "a token" : "a user") + " named " +
                                 name + " exists already in " + context.file);
    } else {
        return role;
    }
    return std::nullopt;
}

int Remove(Context& context, const std::vector<std::string>& words) {
    const bool token = words[0] == "token";
    if (words.size() != 3) {
        return context.Usage("lumarixd " + words[0] + " remove takes a NAME");
    }
    const std::string& name = words[2];
    const std::optional<Identity> found = context.store.Find(name);
    if (!found) {
        return context.Refused("no " + words[0] + " named " + name + " in " + context.file);
    }
    // The name belongs to the other kind. It is left alone and the answer gives the command that
    // would remove it.
    if (found->token != token) {
        const std::string kind = found->token ? "token" : "user";
        return context.Refused(name + " is a " + kind + " (lumarixd " + kind + " remove " + name +
                               ")");
    }
    const std::string error = token ? context.store.RemoveToken(context.folder, name)
                                    : context.store.RemoveUser(context.folder, name);
    return context.Written(error, "Removed " + words[0] + " " + name + " from " + context.file);
}

int List(const Context& context, const std::vector<std::string>& words) {
    if (words.size() != 2) {
        return context.Usage("lumarixd user list takes no more words");
    }
    // The note goes to the error stream and the status stays 0: an empty list is no failure, and
    // `out` stays empty.
    if (context.store.Empty()) {
        context.err << "lumarixd: no users or tokens in " << context.file << '\n';
    }
    std::size_t width = 0;
    for (const Identity& identity : context.store.List()) {
        width = std::max(width, identity.name.size());
    }
    for (const Identity& identity : context.store.List()) {
        const std::string_view role = RoleName(identity.role);
        // The names are padded to the longest and two spaces: beside "maria", "al" gets 3 + 2
        // spaces, so both roles start after 7 characters. A role of 6 letters then gets 5 spaces.
        context.out << identity.name << std::string(width - identity.name.size() + 2, ' ') << role
                    << std::string(kRoleColumn - role.size(), ' ')
                    << (identity.token ? "token" : "user") << '\n';
    }
    return kDone;
}

int AddUser(Context& context, const std::vector<std::string>& words) {
    int status = kDone;
    // Checked before the prompt, so that nobody types a password for a name or role that is then
    // refused.
    const std::optional<Role> role = NewAccount(context, words, status);
    if (!role) {
        return status;
    }
    std::string why;
    std::optional<std::string> password = NewPassword(words[2], context.err, why);
    if (!password) {
        return context.Refused(why);
    }
    const std::string error = context.store.AddUser(context.folder, words[2], *role, *password);
    // Wiped whether or not the store took the user.
    Forget(*password);
    return context.Written(error,
                           "Added user " + words[2] + " (" + words[3] + ") to " + context.file);
}

int AddToken(Context& context, const std::vector<std::string>& words) {
    int status = kDone;
    const std::optional<Role> role = NewAccount(context, words, status);
    if (!role) {
        return status;
    }
    std::string token;
    const std::string error = context.store.AddToken(context.folder, words[2], *role, token);
    const int written = context.Written(
        error, "Added token " + words[2] + " (" + words[3] + ") to " + context.file);
    // The token is shown only after the store reported success; one that was not saved would be of
    // no use.
    if (written == kDone) {
        context.out << "The token, shown only this once:\n" << token << '\n';
    }
    Forget(token);
    return written;
}

}  // namespace

std::optional<int> RunUserCommand(int argc, const char* const* argv,
                                  const std::string& defaultConfig, LinkCheck checkLink,
                                  std::ostream& out, std::ostream& err) {
    std::string usage;
    const std::optional<Command> command = ParseCommand(argc, argv, defaultConfig, usage);
    if (!command) {
        return std::nullopt;
    }
    Context context{{}, {}, {}, out, err};
    // Reported before the configuration is read, so that a mistyped command gets its own answer
    // even when the file has errors.
    if (!usage.empty()) {
        return context.Usage(usage);
    }
    const ConfigResult loaded = LoadDaemonConfig(command->config, checkLink);
    if (!loaded.config) {
        return context.Refused(loaded.error);
    }
    std::string error;
    context.folder = SiteStateFolder(loaded.config->site, error);
    if (context.folder.empty()) {
        return context.Refused(error);
    }
    context.file = context.folder + "/" + UserStore::kFileName;
    std::optional<UserStore> store = UserStore::Load(context.folder, error);
    if (!store) {
        return context.Refused(error);
    }
    context.store = std::move(*store);

    const std::vector<std::string>& words = command->words;
    // A bare "user" or "token" leaves this empty and ends at the usage text below.
    const std::string action = words.size() > 1 ? words[1] : std::string();
    const bool user = words[0] == "user";
    if (action == "add") {
        return user ? AddUser(context, words) : AddToken(context, words);
    }
    if (action == "remove") {
        return Remove(context, words);
    }
    // "token list" also falls through to the usage text; "user list" shows both kinds.
    if (action == "list" && user) {
        return List(context, words);
    }
    return context.Usage(
        "lumarixd " + words[0] + " takes " +
        (user ? "add NAME ROLE, remove NAME or list" : "add NAME ROLE or remove NAME"));
}
