/*
 * Runs the real lumarixd program as a child process and checks its user and token commands from
 * outside: exit status, both output streams and the file of users it leaves behind. Each test
 * writes a configuration that points to a state folder of its own, starts the program with it and
 * collects the result in an Outcome. Passwords arrive through a pipe or through a pseudo-terminal,
 * where the tests also look at the echo setting. What was stored is read back with UserStore, in
 * the test's own process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "daemon/users/Users.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"

namespace {

// A status of -1 means that the program did not exit by itself: it was ended by a signal or ran
// out of time.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

using Words = std::vector<std::string>;

// A file that cannot be opened gives an empty string and no error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Line ends are dropped, and one at the very end of the text adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// lumarixd's user and token commands on a configuration whose state folder is the test's own.
class UserCommandsTest : public ::testing::Test {
protected:
    // Folder() needs dir_, which is declared before config_ and so exists by now. The state folder
    // is only named here and not created by the test.
    UserCommandsTest() {
        config_ = dir_.Write("lumarixd.conf",
                             "[broker]\n\n[device.hall]\nlink = udp:127.0.0.1:5000\n"
                             "\n[site]\nstate_folder = " +
                                 Folder() + "\n");
    }
    std::string Folder() const { return dir_.Path("state"); }
    std::string File() const { return Folder() + "/users"; }

    // The ASSERT leaves this function but not the calling test, so a program that did not start
    // shows up again in the checks that follow.
    void Start(QProcess& p, const Words& words) const {
        QStringList arguments{QStringLiteral("--config"), QString::fromStdString(config_)};
        for (const std::string& word : words) {
            arguments << QString::fromStdString(word);
        }
        p.setProgram(QStringLiteral(LUMARIXD_PATH));
        p.setArguments(arguments);
        p.start();
        ASSERT_TRUE(p.waitForStarted());
    }
    static Outcome Finish(QProcess& p) {
        Outcome r;
        // A program that hangs, say at a prompt nobody answers, is killed and waited for, so the
        // test fails with a message and leaves no process behind. The status keeps its initial -1.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            r.err = "did not end in time";
            return r;
        }
        // exitCode() has a meaning only after a normal exit, so an end by signal is mapped to -1,
        // which no exit code can equal.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err += p.readAllStandardError().toStdString();
        return r;
    }
    Outcome Lumarixd(const Words& words, const std::string& input = {}) const {
        QProcess p;
        Start(p, words);
        p.write(input.data(), static_cast<qint64>(input.size()));
        // Closing the channel gives the program an end of input; without it a command that reads
        // until then would wait for more.
        p.closeWriteChannel();
        return Finish(p);
    }
    // Loads the file anew with each call, so it sees what the last command wrote. If loading
    // fails, the failure is recorded and an empty store lets the test run on.
    UserStore Store() const {
        std::string error;
        std::optional<UserStore> store = UserStore::Load(Folder(), error);
        EXPECT_TRUE(store) << error;
        return store ? std::move(*store) : UserStore();
    }

    TempDir dir_;
    std::string config_;
};

TEST_F(UserCommandsTest, APasswordFromStandardInputIsStoredAsAHashOnly) {
    // Only the first line is the password. The second must neither become part of it nor replace
    // it, which the checks below try both ways.
    const Outcome added = Lumarixd({"user", "add", "alice", "installer"}, "Tr0ub4dor&3\nignored\n");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_NE(added.out.find("alice"), std::string::npos) << added.out;
    // Input that ends without a line end is a complete password too.
    const Outcome viewer = Lumarixd({"user", "add", "bob", "viewer"}, "no line end");
    ASSERT_EQ(viewer.status, 0) << viewer.err;

    const UserStore store = Store();
    const std::optional<Identity> alice = store.CheckPassword("alice", "Tr0ub4dor&3");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->role, Role::Installer);
    EXPECT_TRUE(store.CheckPassword("bob", "no line end"));
    EXPECT_FALSE(store.CheckPassword("alice", "ignored"));
    // Neither password may appear in what the program prints or in the file, though CheckPassword
    // has just accepted both against that file.
    for (const std::string& text :
         {added.out, added.err, viewer.out, viewer.err, ReadAll(File())}) {
        EXPECT_EQ(text.find("Tr0ub4dor"), std::string::npos) << text;
        EXPECT_EQ(text.find("no line end"), std::string::npos) << text;
    }

    const Outcome listed = Lumarixd({"user", "list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(Lines(listed.out),
              (std::vector<std::string>{"alice  installer  user", "bob    viewer     user"}));

    const Outcome removed = Lumarixd({"user", "remove", "alice"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    // Removing one name must leave the other in place.
    EXPECT_FALSE(Store().Find("alice"));
    EXPECT_TRUE(Store().Find("bob"));
}

TEST_F(UserCommandsTest, ATokenIsPrintedOnceAloneOnTheLastLine) {
    const Outcome added = Lumarixd({"token", "add", "panel", "operator"});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::vector<std::string> lines = Lines(added.out);
    ASSERT_GE(lines.size(), 2U) << added.out;
    // Scripts can take the token from the last line, so it must stand there without any other
    // words.
    const std::string token = lines.back();
    EXPECT_EQ(token.find(' '), std::string::npos);
    // find gives the first occurrence; when that is the very end of the output, less the final
    // newline, there is no earlier one.
    EXPECT_EQ(added.out.find(token), added.out.size() - token.size() - 1);  // there only
    EXPECT_EQ(added.err.find(token), std::string::npos);
    // The file does not hold the token as printed, yet CheckToken below still recognises it.
    EXPECT_EQ(ReadAll(File()).find(token), std::string::npos);
    const std::optional<Identity> found = Store().CheckToken(token);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "panel");
    EXPECT_EQ(found->role, Role::Operator);
    EXPECT_TRUE(found->token);

    const Outcome listed = Lumarixd({"user", "list"});
    // The role column is as wide as "installer" even when no installer is listed: "operator" is
    // followed by three spaces.
    EXPECT_EQ(listed.out, "panel  operator   token\n");
    EXPECT_EQ(listed.out.find(token), std::string::npos);
    EXPECT_EQ(Lumarixd({"user", "remove", "panel"}).status, 2);  // a token, not a user
    ASSERT_EQ(Lumarixd({"token", "remove", "panel"}).status, 0);
    EXPECT_FALSE(Store().CheckToken(token));
    // An empty list is no error: status 0 and nothing on standard output, with the remark on
    // standard error, so a script that reads the list gets no stray line.
    const Outcome empty = Lumarixd({"user", "list"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(empty.err.find(File()), std::string::npos) << empty.err;  // which file is empty
}

// A pseudo-terminal as people have it: lines, and echo on.
void Cook(const Pty& pty) {
    termios cooked{};
    ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &cooked), 0);
    // ICANON hands input over line by line, and ICRNL turns the carriage return the tests type
    // into the newline that ends a line.
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= ICRNL;
    ASSERT_EQ(::tcsetattr(pty.SlaveFd(), TCSANOW, &cooked), 0);
}

// Settings that cannot be read count as echo off.
bool EchoOn(const Pty& pty) {
    termios now{};
    return ::tcgetattr(pty.SlaveFd(), &now) == 0 && (now.c_lflag & ECHO) != 0;
}

// Reads the process's standard error until `text` has come.
bool WaitForError(QProcess& p, std::string& seen, const std::string& text) {
    // waitForReadyRead watches the current read channel, which is standard output by default;
    // without this line it would not wake up for the prompts.
    p.setReadChannel(QProcess::StandardError);
    // The ten seconds apply to each wait and not to the whole. `seen` is kept between calls, so
    // text that came along with an earlier prompt is found at once.
    while (seen.find(text) == std::string::npos && p.waitForReadyRead(10000)) {
        seen += p.readAllStandardError().toStdString();
    }
    return seen.find(text) != std::string::npos;
}

TEST_F(UserCommandsTest, APasswordIsTypedTwiceWithoutEcho) {
    struct Case {
        std::string first;
        std::string second;
        int status;
    };
    // The order matters: the mismatch comes first and must store nothing, so that carol can still
    // be added in the second round. A single entry at the end confirms it.
    for (const Case& c :
         std::vector<Case>{{"s3cret-one", "s3cret-two", 2}, {"s3cret", "s3cret", 0}}) {
        Pty pty;
        ASSERT_TRUE(pty.Ok());
        Cook(pty);
        QProcess p;
        // With a terminal as its standard input the program prompts and asks twice, unlike with
        // the pipe of the other tests.
        p.setStandardInputFile(QString::fromStdString(pty.SlavePath()));
        Start(p, {"user", "add", "carol", "operator"});
        std::string prompts;
        // Typing waits for the prompt. Characters that arrived while echo was still on would be
        // echoed by the terminal and fail the search below.
        ASSERT_TRUE(WaitForError(p, prompts, "Password for carol: ")) << prompts;
        ASSERT_TRUE(pty.Write(c.first + "\r"));
        ASSERT_TRUE(WaitForError(p, prompts, "again: ")) << prompts;
        ASSERT_TRUE(pty.Write(c.second + "\r"));
        const Outcome run = Finish(p);
        EXPECT_EQ(run.status, c.status) << run.err;
        // What the terminal sent back to the typing side. All passwords used here begin with
        // "s3cret", so one search covers both rounds.
        const std::string echoed = pty.ReadUntilQuiet();
        for (const std::string& text : {echoed, prompts, run.out, run.err}) {
            EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        }
        EXPECT_TRUE(EchoOn(pty));  // given back as it was
    }
    EXPECT_TRUE(Store().CheckPassword("carol", "s3cret"));
    EXPECT_EQ(Store().List().size(), 1U);
}

TEST_F(UserCommandsTest, InterruptedAtThePromptTheTerminalEchoesAgain) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    Cook(pty);
    QProcess p;
    p.setStandardInputFile(QString::fromStdString(pty.SlavePath()));
    Start(p, {"user", "add", "carol", "operator"});
    std::string prompts;
    ASSERT_TRUE(WaitForError(p, prompts, "Password for carol: ")) << prompts;
    // Shows that echo is really off at the prompt; otherwise the check after the signal would pass
    // without anything having been restored.
    EXPECT_FALSE(EchoOn(pty));
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    // The program puts the terminal right and still ends by the signal, not with an exit code of
    // its own, so whoever started it can see that it was interrupted.
    EXPECT_EQ(Finish(p).status, -1);  // ended by the signal
    EXPECT_TRUE(EchoOn(pty));
    // No password was completed, so not even an empty file is made.
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(UserCommandsTest, ExitStatusesTellUsageFromFilesThatCannotBeWritten) {
    // Alice must exist before the cases run: two of them try to take her name, once for a user and
    // once for a token.
    ASSERT_EQ(Lumarixd({"user", "add", "alice", "admin"}, "pw\n").status, 0);
    const std::string before = ReadAll(File());
    struct Case {
        Words words;
        std::string input;
        int status;
    };
    // Missing or surplus words, an unknown command or role, a name with a slash, an empty
    // password, a name already taken and an unknown name all count as wrong use and give 2. No
    // input at all and a blank line are both an empty password.
    const std::vector<Case> cases = {
        {{"user"}, "", 2},
        {{"user", "frob"}, "", 2},
        {{"user", "add", "bob"}, "pw\n", 2},
        {{"user", "add", "bob", "king"}, "pw\n", 2},
        {{"user", "add", "b/b", "viewer"}, "pw\n", 2},
        {{"user", "add", "bob", "viewer"}, "", 2},
        {{"user", "add", "bob", "viewer"}, "\n", 2},
        {{"user", "add", "alice", "viewer"}, "pw\n", 2},
        {{"token", "add", "alice", "viewer"}, "", 2},
        {{"user", "remove", "nobody"}, "", 2},
        {{"user", "remove"}, "", 2},
        {{"user", "list", "all"}, "", 2},
        {{"token", "list"}, "", 2},
        {{"--foreground", "user", "list"}, "", 2},
    };
    for (const Case& c : cases) {
        const Outcome run = Lumarixd(c.words, c.input);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.words) << ": " << run.err;
        // The message carries the program's name, and the password that was piped in is not
        // repeated in it.
        EXPECT_NE(run.err.find("lumarixd: "), std::string::npos);
        EXPECT_EQ(run.err.find("pw\n"), std::string::npos);
    }
    // None of the refused commands may touch the file, not even by writing the same entries in
    // another form.
    EXPECT_EQ(ReadAll(File()), before);

    // A configuration that is not taken, and a file others may read: nothing done, status 2.
    std::ofstream(config_, std::ios::app) << "[nonsense]\n";
    EXPECT_EQ(Lumarixd({"user", "list"}).status, 2);
    // Cuts the added section off again, so that the next check fails for the file's mode and not
    // for the configuration. The file is read completely before Write replaces it.
    dir_.Write("lumarixd.conf", ReadAll(config_).substr(0, ReadAll(config_).find("[nonsense]")));
    ::chmod(File().c_str(), 0644);
    const Outcome open = Lumarixd({"user", "list"});
    // The file is refused for being readable by others, and the message names the command that
    // puts it right.
    EXPECT_EQ(open.status, 2);
    EXPECT_NE(open.err.find("chmod 600"), std::string::npos) << open.err;

    // A state folder that cannot be made: status 1.
    config_ = dir_.Write("lumarixd.conf",
                         "[broker]\n\n[device.hall]\nlink = udp:127.0.0.1:5000\n\n[site]\n"
                         "state_folder = /proc/lumarix-no-such-folder\n");
    // Folders cannot be created under /proc, not even by root, so this fails whoever runs the
    // test. The words themselves are correct, which is why the status is 1 and not 2.
    const Outcome unwritable = Lumarixd({"token", "add", "panel", "viewer"});
    EXPECT_EQ(unwritable.status, 1) << unwritable.err;
    EXPECT_NE(unwritable.err.find("/proc/lumarix-no-such-folder"), std::string::npos);
    EXPECT_EQ(unwritable.out.find("lxt_"), std::string::npos);
}

}  // namespace
