// lumarixctl --via against a real lumarixd serving a switcher-sim, beside a twin sim reached over
// its own link: every command answers the same both ways; the service's refusals (no token, a
// viewer, another's lock, an offline or unknown device) map to the exit statuses; a port the
// service holds names the way through it.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "tests/ctl/CtlFixture.h"
#include "tests/ctl/CtlProcess.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimProcess.h"

namespace {

using namespace std::chrono_literals;

// Writes a service configuration, starts lumarixd on it, polls until a given condition holds and
// then checks lumarixctl's exit status and text. The TCP port and URL are picked once per test in
// SetUp and shared by the configuration and the client's arguments, so the two sides always agree.
// A test starts its simulators first, because StartDaemon waits for a status that comes from the
// device through the service. Tokens are also made before the service starts. Paths and tokens
// reach the child processes through environment variables, which TearDown removes after the
// service has been released.
class ViaDaemonTest : public CtlTest {
protected:
    static constexpr unsigned kServed = 7;  // behind the service, as "stage"
    static constexpr unsigned kTwin = 8;    // the same device over its own link

    void SetUp() override {
        CtlTest::SetUp();
        // A token from the caller's environment would be passed on to lumarixctl and change how
        // the service answers.
        unsetenv("LUMARIX_TOKEN");
        setenv("XDG_RUNTIME_DIR", config.Root().c_str(), 1);  // the service's locks
        setenv("XDG_STATE_HOME", config.Path("state").c_str(), 1);
        // The service speaks HTTP over TCP, and a port free for UDP may be taken for TCP, so the
        // socket type is given.
        port_ = FreeLoopbackPort(SOCK_STREAM);
        url_ = "http://127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        // Released first, before the variables go and while the base fixture's members still
        // exist.
        daemon_.reset();
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_STATE_HOME");
        unsetenv("LUMARIX_TOKEN");
    }

    std::string ConfigText(const std::string& extra = {}) const {
        return "[http]\nlisten = 127.0.0.1:" + std::to_string(port_) +
               "\n\n[device.stage]\nlink = COM" + std::to_string(kServed) + "\n" + extra;
    }
    // Each call writes the same file anew. Token() calls it without `extra`, so tokens are made
    // before StartDaemon(extra); the other way round, the extra devices would be gone from the
    // file.
    std::string ConfigFile(const std::string& extra = {}) const {
        return config.Write("site.conf", ConfigText(extra));
    }

    // lumarixd on the configuration, once it answers for the device `online`.
    // lumarixd on the configuration, once it serves the device "stage".
    void StartDaemon(const std::string& extra = {}) {
        // Exit status 0 needs the service, the device behind it and, once tokens exist, an
        // accepted one in LUMARIX_TOKEN, so that variable has to be set before this call.
        StartDaemonUntil(extra, [this] { return RunCtl(Via(Q({"status"}))).status == 0; });
    }
    // lumarixd on the configuration, once `ready` holds.
    template <typename Ready>
    void StartDaemonUntil(const std::string& extra, Ready ready) {
        // make_unique starts the new process before the old one is released, so a test that wants
        // a second service has to reset daemon_ first, or both would want the same port.
        daemon_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--foreground", "--config", ConfigFile(extra)}, config.Root(),
            std::vector<std::string>{}, LUMARIXD_PATH);
        // Up to 100 tries with 100 ms between them: at least 10 s, plus the time `ready` itself
        // takes. The failure after the loop does not end the test.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (ready()) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "lumarixd did not come up: " << daemon_->Output();
    }

    // A token of `role` for `name`, as `lumarixd token add` prints it on its last line.
    std::string Token(const char* name, const char* role) {
        QProcess p;
        p.start(QStringLiteral(LUMARIXD_PATH),
                {QStringLiteral("token"), QStringLiteral("add"), QString::fromLatin1(name),
                 QString::fromLatin1(role), QStringLiteral("--config"),
                 QString::fromStdString(ConfigFile())});
        p.waitForFinished(20000);
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // split() returns at least one element even for empty output, so last() is valid; a failed
        // command then gives an empty token along with the failure recorded above.
        return lines.last().trimmed().toStdString();
    }

    // The connection options come before the command. A test can put another --device into `args`:
    // it follows this one, and the "nosuch" case below relies on the later one being used.
    QStringList Via(const QStringList& args, const char* device = "stage") const {
        return QStringList{QStringLiteral("--via"), QString::fromStdString(url_),
                           QStringLiteral("--device"), QString::fromLatin1(device)} +
               args;
    }

    static CtlResult Twin(const QStringList& args) {
        return RunCtl(QStringList{QStringLiteral("--port"), QStringLiteral("COM%1").arg(kTwin)} +
                      args);
    }

    // POST through curl, as another client of the service.
    int Post(const std::string& path, const std::string& token) const {
        QProcess curl;
        // The body is thrown away and -w prints just the status code, so the output converts
        // straight to a number. It is 0 when curl cannot be started or gets no answer. --noproxy
        // keeps a proxy set in the environment out of the way.
        curl.start(
            QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
             QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("--noproxy"),
             QStringLiteral("*"), QStringLiteral("-X"), QStringLiteral("POST"),
             QStringLiteral("-H"), QString::fromStdString("Authorization: Bearer " + token),
             QString::fromStdString(url_ + path)});
        curl.waitForFinished(20000);
        return curl.readAllStandardOutput().toInt();
    }

    std::uint16_t port_ = 0;
    std::string url_;
    std::unique_ptr<SimProcess> daemon_;
};

TEST_F(ViaDaemonTest, EveryCommandAnswersThroughTheServiceAsOverItsOwnLink) {
    // Both start with the same name and then get the same commands in the same order, so their
    // states should stay alike and any difference comes from the way the command took.
    Sim(kServed, {"--name", "Stage"});
    Sim(kTwin, {"--name", "Stage"});
    StartDaemon();
    const std::string preset = config.Path("hall.json");
    // The order counts: the preset is saved before "route 8 1" changes a route, so loading it has
    // something to put back. For the last command, with input 9, the two ways only have to agree
    // on the status, whatever it is.
    const QStringList commands[] = {
        Q({"status"}),
        Q({"route", "3", "6"}),
        Q({"route", "2", "all"}),
        Q({"edid", "5", "4K2K@60Hz (YC420)", "--hdr", "--deep", "36", "--audio", "7.1"}),
        Q({"edid", "2", "copy", "3"}),
        Q({"edid", "5"}),
        Q({"name", "Hall A"}),
        Q({"name"}),
        Q({"ip"}),
        Q({"preset", "save", preset.c_str()}),
        Q({"route", "8", "1"}),
        Q({"preset", "load", preset.c_str(), "--dry-run"}),
        Q({"preset", "load", preset.c_str()}),
        Q({"power", "off"}),
        Q({"power", "on"}),
        Q({"reset", "--yes"}),
        Q({"defaults", "--yes"}),
        Q({"status"}),
        Q({"route", "9", "1"}),
    };
    for (const QStringList& command : commands) {
        // Each command runs twice, as text and as JSON, and each time first on the twin and then
        // through the service. Both ways save to the same preset file, so the later load reads the
        // one written last.
        for (const QStringList& args : {command, command + Q({"--json"})}) {
            const std::string what = args.join(QLatin1Char(' ')).toStdString();
            const CtlResult direct = Twin(args);
            const CtlResult via = RunCtl(Via(args));
            EXPECT_EQ(via.status, direct.status) << what << ": " << via.err;
            // Times differ from run to run and are taken out before comparing.
            EXPECT_EQ(WithoutTimes(via.out), WithoutTimes(direct.out)) << what;
        }
    }
}

TEST_F(ViaDaemonTest, APortTheServiceHoldsNamesTheWayThroughIt) {
    Sim(kServed);
    const QStringList direct = Q({"--port", "COM7", "status", "--json"});
    // Waits for the opposite of StartDaemon: the direct command has to fail with 3, which shows
    // that the service has taken the port.
    StartDaemonUntil({}, [&direct] { return RunCtl(direct).status == 3; });
    const CtlResult r = RunCtl(direct);
    EXPECT_EQ(r.status, 3);
    // The text stops at "(pid " because the number changes with each run.
    EXPECT_NE(r.err.find("Another program holds the port. lumarixd (pid "), std::string::npos)
        << r.err;
    // Expects the URL and the device name from the configuration, so the message must lead to this
    // very service.
    EXPECT_NE(r.err.find("serves this port: go through the service with --via " + url_ +
                         " --device stage."),
              std::string::npos)
        << r.err;
}

TEST_F(ViaDaemonTest, TheServicesRefusalsMapToTheExitStatuses) {
    Sim(kServed);
    const std::string alice = Token("alice", "operator");
    const std::string bob = Token("bob", "operator");
    const std::string eve = Token("eve", "viewer");
    // A device that never answers: nothing listens on its port.
    const std::string gone =
        "\n[device.gone]\nlink = udp:127.0.0.1:" + std::to_string(FreeLoopbackPort(SOCK_DGRAM)) +
        "\n";
    // Tokens exist by now, so the polling in StartDaemon needs a valid one to see the device.
    setenv("LUMARIX_TOKEN", alice.c_str(), 1);
    StartDaemon(gone);
    // Alice locks output 6 here, and three cases below depend on it: Bob is refused on output 6
    // and told her name, gets through on output 5, and Alice herself may still switch 6.
    ASSERT_EQ(Post("/api/devices/stage/outputs/6/lock", alice), 200);

    struct Case {
        const char* token;  // nullptr: none
        QStringList args;
        int exit;
        const char* text;
    };
    // A token problem, a forbidden command and an unknown device end with 3; another user's lock
    // ends with 1, like a device that is offline.
    const Case cases[] = {
        {nullptr, Q({"route", "3", "6"}), 3, "set LUMARIX_TOKEN or give --token-file FILE"},
        {"not-a-token", Q({"status"}), 3, "the token given was not accepted"},
        {eve.c_str(), Q({"route", "3", "6"}), 3, "(HTTP 403)"},
        {bob.c_str(), Q({"route", "3", "6"}), 1, "alice"},
        {bob.c_str(), Q({"route", "3", "5"}), 0, ""},
        {alice.c_str(), Q({"route", "3", "6"}), 0, ""},
        {bob.c_str(), Q({"--device", "nosuch", "status"}), 3, "(HTTP 404)"},
    };
    for (const auto& c : cases) {
        if (c.token != nullptr) {
            setenv("LUMARIX_TOKEN", c.token, 1);
        } else {
            unsetenv("LUMARIX_TOKEN");
        }
        const CtlResult r = RunCtl(Via(c.args));
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.status, c.exit) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << what << ": " << r.err;
        // The token must not show up in any output, refused or accepted. Without a token the
        // search is for a control character instead, because find() cannot take a null pointer.
        EXPECT_EQ((r.out + r.err).find(c.token != nullptr ? c.token : "\x01"), std::string::npos);
    }

    setenv("LUMARIX_TOKEN", bob.c_str(), 1);
    // A reading and a switching command, as both must report the device offline. It is in the
    // configuration, so the status is 1 and not the 3 of an unknown name.
    for (const QStringList& args : {Q({"status"}), Q({"route", "1", "1"})}) {
        const CtlResult r = RunCtl(Via(args, "gone"));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("offline"), std::string::npos) << r.err;
    }
}

}  // namespace
