// lumarixctl --via against a stand-in for lumarixd's HTTP side: the same output and exit statuses
// as the direct path to a switcher-sim, the service's errors mapped to the exit statuses, the
// token's sources, and the hint when the service holds the port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "daemon/InstanceLock.h"
#include "tests/ctl/CtlFixture.h"
#include "tests/ctl/CtlProcess.h"
#include "tests/ctl/FakeService.h"
#include "tests/support/FreePort.h"

namespace {

// Text that does not parse as a JSON object yields an empty object and no error, so a broken
// answer shows up as a failed comparison of the keys the tests expect.
QJsonObject Json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// QJsonObject keeps its keys sorted, so two equal objects give the same compact text, whatever
// order their keys were inserted in.
std::string Text(const QJsonObject& json) {
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

// What the service serves for a device: the state JSON with the hub's own keys.
QJsonObject DeviceJson(QJsonObject state, const char* id) {
    QJsonArray inputs;
    QJsonArray outputs;
    QJsonArray locks;
    // The arrays are zero-based while the labels count from 1: inputs[0] is "Input 1" and
    // inputs[7] is "Input 8". A null in locks means that nobody holds that output.
    for (int n = 1; n <= 8; ++n) {
        inputs.append(QStringLiteral("Input %1").arg(n));
        outputs.append(QStringLiteral("Output %1").arg(n));
        locks.append(QJsonValue());
    }
    // `state` is the function's own copy, so the keys added here do not reach the caller's object.
    // A key already present under one of these names is replaced.
    state.insert(QStringLiteral("id"), QString::fromLatin1(id));
    state.insert(QStringLiteral("online"), true);
    state.insert(QStringLiteral("labels"), QJsonObject{{QStringLiteral("inputs"), inputs},
                                                       {QStringLiteral("outputs"), outputs}});
    state.insert(QStringLiteral("locks"), locks);
    state.insert(QStringLiteral("tags"), QJsonObject{});
    return state;
}

// The device id is fixed to "lobby", which is why the handlers below expect paths under
// /api/devices/lobby. The service options go first, so that a command and its own arguments stay
// together at the end.
QStringList Via(const std::string& url, const QStringList& args) {
    return QStringList{QStringLiteral("--via"), QString::fromStdString(url),
                       QStringLiteral("--device"), QStringLiteral("lobby")} +
           args;
}

class ViaTest : public CtlTest {
protected:
    // A token set in the environment of whoever runs the tests would be sent by each lumarixctl
    // started here, and would upset the test of the token's sources. It is removed before each
    // test; a test that sets it must clear it again.
    void SetUp() override {
        CtlTest::SetUp();
        unsetenv("LUMARIX_TOKEN");
    }

    // The direct path's answer to `args` on COM `com`.
    static CtlResult Direct(unsigned com, const QStringList& args) {
        return RunCtl(QStringList{QStringLiteral("--port"), QStringLiteral("COM%1").arg(com)} +
                      args);
    }
};

// The direct path's output is the expected value, so no wording is repeated here. The fake service
// serves the state that the same simulator reported, hence a difference can only come from the way
// lumarixctl reads and prints an answer got through the service.
TEST_F(ViaTest, ReadsPrintAsTheDirectPathPrintsThem) {
    Sim(3, {"--name", "Lobby"});
    const CtlResult state = Direct(3, Q({"status", "--json"}));
    ASSERT_EQ(state.status, 0) << state.err;
    const std::string device = Text(DeviceJson(Json(state.out), "lobby"));
    // The handler captures `device` by reference. The string is declared before the service and so
    // outlives it.
    FakeService service([&](const FakeService::Request& r) -> FakeService::Reply {
        if (r.method == "GET" && r.path == "/api/devices/lobby") {
            return {200, device};
        }
        // A read that asks for another path or uses another method gets this 404 and then shows as
        // a different exit status below.
        return {404, R"({"error":"no such route"})"};
    });
    // Each read is tried as text and as JSON. One state document serves all eight, so the name,
    // EDID and IP reads take their part from it and need no route of their own.
    for (const QStringList& args :
         {Q({"status"}), Q({"status", "--json"}), Q({"name"}), Q({"name", "--json"}),
          Q({"edid", "2"}), Q({"edid", "2", "--json"}), Q({"ip"}), Q({"ip", "--json"})}) {
        const CtlResult direct = Direct(3, args);
        const CtlResult via = RunCtl(Via(service.Url(), args));
        const std::string what = args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(via.status, direct.status) << what << ": " << via.err;
        EXPECT_EQ(via.out, direct.out) << what;
        EXPECT_EQ(via.err, direct.err) << what;
    }

    // Values the device reported out of range come as null: unknown, without the raw value.
    QJsonObject odd = Json(device);
    // A null name and a null route stand for what the device reported out of range.
    odd.insert(QStringLiteral("name"), QJsonValue());
    QJsonArray routes = odd[QStringLiteral("routes")].toArray();
    // routes is zero-based, so index 1 is the route of output 2, the one named in the messages
    // expected below.
    routes[1] = QJsonValue();
    odd.insert(QStringLiteral("routes"), routes);
    const std::string oddText = Text(odd);
    FakeService oddService([&oddText](const FakeService::Request&) -> FakeService::Reply {
        return {200, oddText};
    });
    // The values that are known are still printed on stdout. The exit status becomes 1, and a
    // single line on stderr names both unknown values.
    const CtlResult unknown = RunCtl(Via(oddService.Url(), Q({"status"})));
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("Name:    unknown\nOutput 1: input 1\nOutput 2: input unknown\n"),
              std::string::npos)
        << unknown.out;
    EXPECT_EQ(unknown.err,
              "lumarixctl: the device reported values out of range: name, route of output 2\n");

    // A preset saved through the service is the file saved from the device.
    const CtlResult direct = Direct(3, Q({"preset", "save", config.Path("direct.json").c_str()}));
    const CtlResult via =
        RunCtl(Via(service.Url(), Q({"preset", "save", config.Path("via.json").c_str()})));
    ASSERT_EQ(via.status, 0) << via.err;
    // The saved file must not tell where it came from, but the message on stderr does: it names
    // the device id and the service's URL.
    EXPECT_NE(via.err.find("of device lobby at " + service.Url()), std::string::npos) << via.err;
    std::ifstream a(config.Path("direct.json"));
    std::ifstream b(config.Path("via.json"));
    // Stream buffer iterators skip no white space, so the two files must agree in every byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
}

// Each write first runs against the simulator, then against the fake service, which only replays
// the state and the confirmation that the direct runs produced. Equal output therefore shows that
// the way through the service prints the same, and the recorded request shows what was asked of
// it.
TEST_F(ViaTest, WritesSendTheirRequestAndPrintAsTheDirectPathPrintsThem) {
    Sim(4);
    // Guards `device` and `how`, which the loop below replaces for each case and the handler reads
    // to answer.
    std::mutex mutex;
    std::string device;  // the state after the direct path's write
    std::string how;     // what the direct path said the device confirmed
    FakeService service([&](const FakeService::Request& r) -> FakeService::Reply {
        std::lock_guard<std::mutex> lock(mutex);
        // Any GET is answered with the state. Anything else counts as the write and gets the
        // confirmation text; whether its method and path are right is checked afterwards from the
        // recorded requests.
        if (r.method == "GET") {
            return {200, device};
        }
        return {200, Text({{QStringLiteral("ok"), true},
                           {QStringLiteral("text"), QString::fromStdString(how)}})};
    });
    // One command line and the request it must turn into. The body is compared as parsed JSON, so
    // the order of its keys does not matter.
    struct Case {
        QStringList args;
        const char* method;
        const char* path;
        const char* body;
    };
    // Numbers travel as JSON numbers while "all" stays a string. The ip command sends just the
    // fields given on the command line, here address and dhcp, and --yes leaves no trace in the
    // body. A command without arguments sends an empty object.
    const Case cases[] = {
        {Q({"route", "3", "6"}), "POST", "/api/devices/lobby/route", R"({"input":3,"output":6})"},
        {Q({"route", "2", "all"}), "POST", "/api/devices/lobby/route",
         R"({"input":2,"output":"all"})"},
        {Q({"edid", "5", "4K2K@60Hz (YC420)", "--hdr", "--audio", "7.1"}), "PUT",
         "/api/devices/lobby/inputs/5/edid", R"({"mode_code":2,"options":136})"},
        {Q({"name", "Stage"}), "PUT", "/api/devices/lobby/name", R"({"name":"Stage"})"},
        {Q({"ip", "--address", "10.0.0.9", "--dhcp", "on", "--yes"}), "PUT",
         "/api/devices/lobby/network", R"({"address":"10.0.0.9","dhcp":true})"},
        {Q({"power", "off"}), "POST", "/api/devices/lobby/power", R"({"on":false})"},
        {Q({"reset", "--yes"}), "POST", "/api/devices/lobby/restart", "{}"},
        {Q({"defaults", "--yes"}), "POST", "/api/devices/lobby/defaults", "{}"},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString();
        // The JSON run supplies the "how" text that the service replays. Both direct runs come
        // before the status read, so that the state served later is the one the write left behind.
        const CtlResult directJson = Direct(4, c.args + Q({"--json"}));
        const CtlResult direct = Direct(4, c.args);
        const CtlResult state = Direct(4, Q({"status", "--json"}));
        {
            // The inner scope releases the mutex before lumarixctl is started against the service:
            // the handler needs the same mutex to answer, and would wait for it if it were still
            // held.
            std::lock_guard<std::mutex> lock(mutex);
            device = Text(DeviceJson(Json(state.out), "lobby"));
            how = Json(directJson.out)[QStringLiteral("how")].toString().toStdString();
        }
        // The service records requests across all cases. This count marks where the requests of
        // the current case begin.
        const std::size_t before = service.Requests().size();
        const CtlResult viaJson = RunCtl(Via(service.Url(), c.args + Q({"--json"})));
        const CtlResult via = RunCtl(Via(service.Url(), c.args));
        EXPECT_EQ(viaJson.status, directJson.status) << what << ": " << viaJson.err;
        EXPECT_EQ(viaJson.out, directJson.out) << what;
        EXPECT_EQ(via.status, direct.status) << what << ": " << via.err;
        // The text output goes through WithoutTimes on both sides before it is compared, while the
        // JSON output above must be equal as it stands.
        EXPECT_EQ(WithoutTimes(via.out), WithoutTimes(direct.out)) << what;

        const auto requests = service.Requests();
        // The search starts at this case's first request and skips GETs, since a command may read
        // the state around its write. It finds the write of the --json run, which came first.
        const auto sent = std::find_if(requests.begin() + std::ptrdiff_t(before), requests.end(),
                                       [](const auto& r) { return r.method != "GET"; });
        // An ASSERT, because the lines below dereference `sent`.
        ASSERT_NE(sent, requests.end()) << what;
        EXPECT_EQ(sent->method, c.method) << what;
        EXPECT_EQ(sent->path, c.path) << what;
        EXPECT_EQ(Json(sent->body), Json(c.body)) << what << ": " << sent->body;
    }
}

// Three groups of failures: answers that carry an error or make no sense, answers that never come
// or do not fit the command, and a service that is not there. The first group also checks the exit
// status repeated in the JSON output.
TEST_F(ViaTest, TheServicesRefusalsMapToTheExitStatuses) {
    // `http` and `body` are what the service answers, `exit` is the status lumarixctl must end
    // with.
    struct Case {
        int http;
        const char* body;
        int exit;
        const char* text;  // in the error line
    };
    // A 400 is a usage error (2), 401, 403 and 404 mean no way to the device (3), and 409 and the
    // 5xx codes mean the command failed (1). With an empty body, as in the second 504, lumarixctl
    // uses wording of its own. A 200 still fails if the body is no JSON object or says "ok":false.
    // The last case sends an escape character, which must be printed as the four characters \x1b
    // so that it cannot act on the terminal.
    const Case cases[] = {
        {400, R"({"error":"input 9 is no input"})", 2, "lumarixd: input 9 is no input (HTTP 400)"},
        {401, R"({"error":"no credentials"})", 3,
         "no credentials (HTTP 401): set LUMARIX_TOKEN or give --token-file FILE"},
        {403, R"({"error":"viewer may not route"})", 3, "viewer may not route (HTTP 403)"},
        {404, R"({"error":"unknown device lobby"})", 3, "unknown device lobby (HTTP 404)"},
        {409, R"({"error":"output 6 is locked by alice"})", 1,
         "lumarixd: output 6 is locked by alice (HTTP 409)"},
        {503, R"({"error":"device lobby is offline"})", 1, "device lobby is offline (HTTP 503)"},
        {504, R"({"error":"no confirmation in time"})", 1, "no confirmation in time (HTTP 504)"},
        {504, "", 1, "the device did not confirm in time (HTTP 504)"},
        {502, R"({"error":"lobby: the device answered @ 13 02 #"})", 1,
         "lobby: the device answered @ 13 02 # (HTTP 502)"},
        {500, "<html>", 1, "(HTTP 500)"},
        {200, "not json", 1, "lumarixd's answer is no JSON object"},
        {200, R"({"ok":false,"error":"refused\u001b[2J"})", 1, "refused\\x1b[2J"},
    };
    for (const auto& c : cases) {
        FakeService service([&c](const FakeService::Request&) -> FakeService::Reply {
            return {c.http, c.body};
        });
        const CtlResult r = RunCtl(Via(service.Url(), Q({"route", "3", "6", "--json"})));
        EXPECT_EQ(r.status, c.exit) << c.http << " " << c.body << ": " << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.http << ": " << r.err;
        // With --json the exit status also stands in the object on stdout, even when the command
        // failed.
        EXPECT_EQ(Json(r.out)[QStringLiteral("exit")].toInt(), c.exit) << r.out;
    }

    // A device the service has no state of, an answer that is no state, a service that goes
    // silent or drops the connection: the command failed, as with a device that does so.
    const struct {
        // A status of 0 or below stands for no HTTP answer: with 0 the connection is expected to
        // end as "closed", with -1 the handler stays silent past the client's time limit.
        FakeService::Reply reply;
        // In the second case only the name is asked for and the name is fine, yet two routes in
        // place of eight make the whole state unusable.
        QStringList args;
        const char* text;
    } failures[] = {
        {{200, R"({"id":"lobby","online":false,"name":null,"routes":null})"},
         Q({"status"}),
         "lumarixd: device lobby is offline"},
        {{200, R"({"online":true,"name":"Lobby","routes":[1,2]})"},
         Q({"name"}),
         "lumarixd's answer: the state's \"routes\" is not what a state holds"},
        {{0, ""}, Q({"route", "1", "2"}), "closed"},
        {{-1, ""},
         Q({"--timeout", "300", "route", "1", "2"}),
         "lumarixd did not answer within 300 ms"},
    };
    for (const auto& f : failures) {
        FakeService service([&f](const FakeService::Request&) -> FakeService::Reply {
            // The handler sleeps for 1000 ms while the command runs with --timeout 300, so the
            // client gives up well before the handler returns.
            if (f.reply.status < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            }
            return f.reply;
        });
        const CtlResult r = RunCtl(Via(service.Url(), f.args));
        EXPECT_EQ(r.status, 1) << f.text << ": " << r.err;
        EXPECT_NE(r.err.find(f.text), std::string::npos) << r.err;
        // Without --json a failed command leaves stdout empty, so a script reading it gets no half
        // answer.
        EXPECT_EQ(r.out, "");
    }

    // Nobody listens: the service cannot be reached, as a port that cannot be opened.
    const std::string nobody = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort(SOCK_STREAM));
    const CtlResult refused = RunCtl(Via(nobody, Q({"status"})));
    // An unreachable service ends with 3, unlike the failures above, where the service was reached
    // and the command failed with 1.
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find(nobody + ": connection refused"), std::string::npos) << refused.err;
}

// The fake service sends raw bytes here, so the framing of the answer is under the test's control.
// The same body must be understood whether it comes in chunks or ends with the connection, and a
// body cut short must not pass as a success.
TEST_F(ViaTest, AnswersInAnyFramingAndPiecesAreRead_ACutOrForeignAnswerFails) {
    // This body is 30 bytes long. The chunked case sends it as 5 bytes and then hexadecimal 19,
    // which is 25. The cut case announces 90 bytes, so 60 are still due when the connection
    // closes.
    const char* kOk = R"({"ok":true,"text":"confirmed"})";
    const struct {
        const char* what;
        // The pieces of the answer, in the order they are sent. The first case breaks in the
        // middle of a header's name, so the reader must join pieces before it looks at lines.
        std::vector<std::string> raw;
        int exit;
        const char* text;  // in stdout when it succeeded, else in the error line
    } cases[] = {
        {"chunks, in pieces",
         {"HTTP/1.1 200 OK\r\nTransfer-", "Encoding: chunked\r\n\r\n5\r\n{\"ok\"\r\n",
          "19\r\n:true,\"text\":\"confirmed\"}\r\n0\r\n\r\n"},
         0,
         "confirmed"},
        {"HTTP/1.0 to the connection's end", {"HTTP/1.0 200 OK\r\n\r\n", kOk}, 0, "confirmed"},
        {"cut within the body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n", kOk},
         1,
         "closed within the body"},
        {"no HTTP", {"SSH-2.0-OpenSSH_9.2\r\n\r\n"}, 1, "the answer is no HTTP"},
    };
    for (const auto& c : cases) {
        FakeService service([&c](const FakeService::Request&) -> FakeService::Reply {
            // The raw pieces in the third member are what counts here; the body is left empty.
            return {200, "", c.raw};
        });
        const CtlResult r = RunCtl(Via(service.Url(), Q({"route", "3", "6"})));
        EXPECT_EQ(r.status, c.exit) << c.what << ": " << r.err;
        EXPECT_NE((c.exit == 0 ? r.out : r.err).find(c.text), std::string::npos)
            << c.what << ": " << r.out << r.err;
    }
}

// The handler holds back its answer, so lumarixctl is surely waiting when the signal arrives. It
// must then end by itself with status 1 and a message, not be killed by the signal.
TEST_F(ViaTest, CtrlCEndsAWaitForTheServiceAsFailed) {
    // Read by the handler while the test sets it, hence atomic. It is declared before the service
    // so that it outlives the handler that refers to it.
    std::atomic<bool> release{false};
    FakeService service([&release](const FakeService::Request&) -> FakeService::Reply {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {200, R"({"ok":true})"};
    });
    // Started directly and not through RunCtl, because the test needs the process id while the
    // program is still running.
    QProcess ctl;
    ctl.start(QStringLiteral(LUMARIXCTL_PATH), Via(service.Url(), Q({"route", "1", "2"})));
    // Waits up to 500 times 10 ms, so 5 seconds, until the request has arrived. An earlier signal
    // could hit the program while it is still starting up.
    for (int i = 0; i < 500 && service.Requests().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(service.Requests().empty());
    ::kill(static_cast<pid_t>(ctl.processId()), SIGINT);
    // EXPECT and not ASSERT: returning here would skip the line that releases the handler from its
    // loop.
    EXPECT_TRUE(ctl.waitForFinished(10000));
    release = true;
    // NormalExit tells a program that handled the signal from one that died of it, which QProcess
    // reports as CrashExit.
    EXPECT_EQ(ctl.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ctl.exitCode(), 1);
    EXPECT_EQ(ctl.readAllStandardError().toStdString(), "lumarixctl: interrupted\n");
}

// The service accepts exactly one token, so status 0 proves that the right one was sent. The cases
// go from no token to a wrong one, then the right one from the environment, and last from a file.
TEST_F(ViaTest, TheTokenComesFromTheEnvironmentOrAPrivateFileAndIsNeverPrinted) {
    const std::string secret = "tok-7c1f0e9d";
    FakeService service([&](const FakeService::Request& r) -> FakeService::Reply {
        if (r.authorization != "Bearer " + secret) {
            // The same 401 answers an absent and a wrong token. The different advice checked below
            // must therefore come from lumarixctl, which knows whether it sent one.
            return {401, R"({"error":"wrong or no token"})"};
        }
        return {200, R"({"ok":true,"text":"confirmed"})"};
    });
    const QStringList route = Q({"route", "1", "2"});

    const CtlResult none = RunCtl(Via(service.Url(), route));
    EXPECT_EQ(none.status, 3);
    EXPECT_NE(none.err.find("set LUMARIX_TOKEN or give --token-file FILE"), std::string::npos)
        << none.err;

    setenv("LUMARIX_TOKEN", "tok-wrong", 1);
    const CtlResult wrong = RunCtl(Via(service.Url(), route));
    EXPECT_EQ(wrong.status, 3);
    EXPECT_NE(wrong.err.find("the token given was not accepted"), std::string::npos) << wrong.err;
    // The refused token must not be repeated in the message that says it was refused.
    EXPECT_EQ(wrong.err.find("tok-wrong"), std::string::npos) << wrong.err;

    setenv("LUMARIX_TOKEN", secret.c_str(), 1);
    EXPECT_EQ(RunCtl(Via(service.Url(), route)).status, 0);
    // From here on the file is the only source of a token, so a success cannot come from the
    // environment.
    unsetenv("LUMARIX_TOKEN");

    // The file's first line; a file others may read is refused before anything is sent.
    const std::string file = config.Write("token", secret + "\nsecond line\n");
    // Mode 0600 leaves the file to its owner. It is set explicitly, so the outcome does not hang
    // on the umask the tests run under.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    const QStringList fromFile = Q({"--token-file", file.c_str(), "route", "1", "2"});
    EXPECT_EQ(RunCtl(Via(service.Url(), fromFile)).status, 0);
    // The contents stay the same and only the mode changes, so the refusal below can have no other
    // cause.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    // Compared again after the refused run: an equal count shows that the mode was checked before
    // any request went out.
    const std::size_t sent = service.Requests().size();
    const CtlResult open = RunCtl(Via(service.Url(), fromFile + Q({"--json"})));
    EXPECT_EQ(open.status, 4);
    EXPECT_NE(open.err.find("other users can read or change it"), std::string::npos) << open.err;
    // With --json there may be text on both streams, so both are searched for the token.
    EXPECT_EQ((open.out + open.err).find(secret), std::string::npos);
    EXPECT_EQ(service.Requests().size(), sent);
    const CtlResult missing =
        RunCtl(Via(service.Url(), Q({"--token-file", "/nonexistent/t", "status"})));
    // A token file that cannot be opened ends with 4, as does one with too open a mode; 3 is left
    // to tokens that the service refused.
    EXPECT_EQ(missing.status, 4) << missing.err;
}

// All of these must be refused from the command line alone. The first four are commands the
// service cannot carry out, the others are options that contradict each other, lack their partner
// or have a value of the wrong form, such as "../users", which would lead out of /api/devices/.
TEST_F(ViaTest, CommandLinesThatCannotGoThroughTheServiceAreUsageErrors) {
    const std::string url = "http://127.0.0.1:9";  // never reached
    struct Case {
        QStringList args;
        const char* text;
    };
    const Case cases[] = {
        {Via(url, Q({"flash", "fw.bin"})), "flash needs the device's own serial link"},
        {Via(url, Q({"monitor"})), "monitor prints the frames of the device's own link"},
        {Via(url, Q({"ports"})), "ports lists the serial ports of this computer"},
        {Via(url, Q({"debug", "on"})), "the service has no debug switch"},
        {Via(url, Q({"--port", "COM3", "status"})), "give either a link"},
        {Q({"--device", "lobby", "--port", "COM3", "status"}), "--device goes with --via URL"},
        {Q({"--via", "http://127.0.0.1:9", "status"}), "--via needs --device ID"},
        {Q({"--via", "http://127.0.0.1:9", "--device", "../users", "status"}),
         "--device takes the service's id"},
        {Q({"--via", "ftp://127.0.0.1:9", "--device", "lobby", "status"}),
         "http:// or https:// URL"},
        {Q({"--via", "http://me:pw@127.0.0.1:9", "--device", "lobby", "status"}),
         "no user, query or fragment"},
    };
    for (const auto& c : cases) {
        const CtlResult r = RunCtl(c.args);
        EXPECT_EQ(r.status, 2) << c.args.join(QLatin1Char(' ')).toStdString() << ": " << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

// The test process plays both roles: first it is some other program that holds the port, then it
// also holds the service's lock for the link. Only in the second state may the message point to
// --via.
TEST_F(ViaTest, APortThatTheServiceHoldsNamesTheWayThroughIt) {
    // Points lumarixctl at the test's own directory, so that the locks of a service really running
    // on the machine do not count.
    setenv("XDG_RUNTIME_DIR", config.Root().c_str(), 1);
    std::filesystem::create_directories(config.Path("lumarixd"));
    Sim(6);
    const auto path = portmap::DevicePath(6);
    ASSERT_TRUE(path);
    int error = 0;
    // The port and the link's lock, held as the service holds them.
    const posixport::HeldPort port = posixport::HeldPort::Open(*path, error);
    ASSERT_TRUE(port.Valid()) << error;
    // The port is held but no lock names a service, so the message stays general and gives no
    // hint.
    const CtlResult other = RunCtl(Q({"--port", "COM6", "status"}));
    EXPECT_EQ(other.status, 3);
    EXPECT_NE(other.err.find("Another program holds the port."), std::string::npos) << other.err;
    EXPECT_EQ(other.err.find("--via"), std::string::npos) << "no service holds it: " << other.err;

    SiteLocks locks(config.Path("lumarixd"), "/etc/lumarixd/site.conf");
    // An empty string means that the lock was taken. The id "stage" and the port COM6 recorded
    // here are what the hint turns into "--device stage".
    ASSERT_EQ(locks.HoldLinks({{"stage", "COM6", 0, std::nullopt}}), "");
    // The lock belongs to this process, so the pid in the message is the one getpid() returns
    // here.
    const CtlResult held = RunCtl(Q({"--port", "COM6", "status"}));
    EXPECT_EQ(held.status, 3);
    EXPECT_NE(
        held.err.find("Another program holds the port. lumarixd (pid " + std::to_string(getpid()) +
                      ", configuration /etc/lumarixd/site.conf) serves this port: go "
                      "through the service with --via URL --device stage."),
        std::string::npos)
        << held.err;
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unsetenv("XDG_RUNTIME_DIR");
}

// A real TLS server with a certificate made for this run. The same certificate is first unknown
// and then given with --ca-file, so the trust given on the command line is all that differs
// between the failure and the success.
TEST_F(ViaTest, HttpsChecksTheCertificateAndTakesTheSitesOwnAuthority) {
    Sim(5, {"--name", "Lobby"});
    const CtlResult state = Direct(5, Q({"status", "--json"}));
    ASSERT_EQ(state.status, 0) << state.err;
    // The test's server answers a GET with the file of that path.
    std::filesystem::create_directories(config.Path("www/api/devices"));
    config.Write("www/api/devices/lobby", Text(DeviceJson(Json(state.out), "lobby")));
    QProcess make;
    // The certificate is self-signed, so it can serve as its own authority. The alternative name
    // must be the address used in the URL, since the client compares the two.
    make.start(QStringLiteral("openssl"),
               Q({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                  config.Path("key.pem").c_str(), "-out", config.Path("cert.pem").c_str()}));
    ASSERT_TRUE(make.waitForFinished(30000) && make.exitCode() == 0)
        << make.readAllStandardError().toStdString();
    // The port is chosen here and handed to the server, so that the URL is known before the server
    // runs.
    const std::string port = std::to_string(FreeLoopbackPort(SOCK_STREAM));
    QProcess server;
    server.start(QStringLiteral("python3"),
                 Q({TLS_FILE_SERVER, port.c_str(), config.Path("cert.pem").c_str(),
                    config.Path("key.pem").c_str(), config.Path("www").c_str()}));
    // The server's first output is taken as the sign that it is ready; connecting sooner could be
    // refused.
    ASSERT_TRUE(server.waitForReadyRead(10000)) << server.readAllStandardError().toStdString();
    const std::string url = "https://127.0.0.1:" + port;

    // A failed handshake ends with 3, like a service that cannot be reached, because no request
    // was ever answered.
    const CtlResult untrusted = RunCtl(Via(url, Q({"status"})));
    EXPECT_EQ(untrusted.status, 3);
    EXPECT_NE(untrusted.err.find(url + ": SSL handshake failed"), std::string::npos)
        << untrusted.err;

    const CtlResult trusted =
        RunCtl(Via(url, Q({"--ca-file", config.Path("cert.pem").c_str(), "status"})));
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_EQ(trusted.out, Direct(5, Q({"status"})).out);
    // The state file exists but holds JSON and no certificate. That is a fault of a local file and
    // ends with 4, like an unusable token file.
    const CtlResult noCertificate =
        RunCtl(Via(url, Q({"--ca-file", config.Path("www/api/devices/lobby").c_str(), "status"})));
    EXPECT_EQ(noCertificate.status, 4) << noCertificate.err;
    // Killed and then waited for, so that the process is gone before its QProcess is destroyed.
    server.kill();
    server.waitForFinished();
}

}  // namespace
