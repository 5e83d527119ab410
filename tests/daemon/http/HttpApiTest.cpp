// The HTTP API served by HttpFrontEnd over loopback, in this process: a real site hub with its
// SQLite file in a temporary folder, two switcher-sims on loopback UDP, a real users file, and
// Qt's HTTP and WebSocket clients.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "daemon/http/ApiRoutes.h"
#include "daemon/http/HttpFrontEnd.h"
#include "daemon/http/OpenApiDocument.h"
#include "daemon/hub/SiteHub.h"
#include "daemon/users/Users.h"
#include "tests/daemon/http/ApiClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

// Drives a running HTTP front end the way outside clients would and checks what the callers, the
// simulated devices and the log get to see. The fixture starts the two sims first, then creates
// users and tokens, opens the hub on both device links and puts the front end on top of it; a test
// body runs only after both devices are reported online. Requests go through one shared client
// with a bearer token or a session cookie, while event clients watch the same changes arrive as
// messages. Several tests follow a change with a fresh read, so that a good status is not taken as
// proof of the effect.
DeviceLinkFactory HeadlessFactory();  // HeadlessFactory.cpp

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Shared by the two users who log in. It is pasted into JSON bodies as it stands, so it must hold
// no quote or backslash.
constexpr const char* kPassword = "correct horse 42";
constexpr int kSilentMs = 40000;  // a silent device: the pages' waits and the retries

// The standard error of this process, kept in a file while the test runs, so that a test can
// read every log line the service wrote.
class CapturedLog {
public:
    // Points descriptor 2 at the file, emptied first, and remembers where it pointed before.
    explicit CapturedLog(const std::string& file) : file_(file) {
        // Text buffered before the switch belongs to the old target; unflushed, it would end up in
        // the file.
        std::fflush(stderr);
        // This duplicate keeps the original standard error open once descriptor 2 refers to the
        // file, so that the destructor can put it back.
        saved_ = ::dup(2);
        // Replacing the descriptor, not the stream, also catches writers that bypass stdio. After
        // the dup2 descriptor 2 holds the file open by itself, so the extra descriptor can be
        // closed.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // The flush comes first so that the last buffered lines still reach the file; then later tests
    // in this process write to the usual place again.
    ~CapturedLog() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    // Works while the capture is still on: what stdio holds is flushed, then the file is read from
    // its start through a separate handle, which leaves the write position of descriptor 2 alone.
    std::string Text() const {
        std::fflush(stderr);
        std::ifstream in(file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string file_;
    int saved_ = -1;
};

// GoogleTest builds a new fixture for each test, so devices, ports, database, users and sessions
// of one test do not carry over into the next.
class HttpApiTest : public ::testing::Test {
protected:
    // A failed ASSERT returns from here at once; GoogleTest then skips the test body but still
    // calls TearDown, which therefore has to cope with members that are still null.
    void SetUp() override {
        // This changes the environment of the whole process, and is done before the sims and the
        // hub start so that whatever looks up the runtime directory finds this test's own folder.
        setenv("XDG_RUNTIME_DIR", home_.Root().c_str(), 1);
        std::filesystem::create_directories(folder_);
        // The sims are up before the hub opens its links, so the first contact already finds a
        // device listening.
        rack_ = StartSim(rackPort_, "Rack A");
        stage_ = StartSim(stagePort_, "Stage");

        std::string error;
        auto users = UserStore::Load(folder_, error);
        ASSERT_TRUE(users) << error;
        // The store's calls return an error text, and an empty one means success. These two have
        // passwords and log in; the names below have only tokens.
        ASSERT_EQ(users->AddUser(folder_, "olivia", Role::Operator, kPassword), "");
        ASSERT_EQ(users->AddUser(folder_, "vera", Role::Viewer, kPassword), "");
        // Four tokens, one for each role used here, so a test can show that one role is refused
        // where a higher one passes. The token comes back through the last argument and is kept
        // for Bearer().
        for (const auto& [name, role] :
             {std::pair{"panel", Role::Operator}, std::pair{"watcher", Role::Viewer},
              std::pair{"fitter", Role::Installer}, std::pair{"boss", Role::Admin}}) {
            std::string token;
            ASSERT_EQ(users->AddToken(folder_, name, role, token), "");
            tokens_[name] = token;
        }

        SiteHub::Settings settings;
        // The ids given here are the device names in the API's paths and events, while the names
        // given to the sims are separate.
        for (const auto& [id, port] :
             {std::pair{"rack", rackPort_}, std::pair{"stage", stagePort_}}) {
            DeviceConfig device;
            device.id = id;
            device.link = "udp:" + address_ + ":" + std::to_string(port);
            settings.devices.push_back(device);
        }
        settings.databasePath = home_.Path("site.db");
        hub_ = SiteHub::Open(settings, HeadlessFactory(), error);
        ASSERT_TRUE(hub_) << error;
        hub_->Start();

        HttpConfig config;
        config.listen = {"127.0.0.1:" + std::to_string(httpPort_)};
        // The front end works on the hub it is given, so the hub has to be open before this line
        // and must outlive front_.
        front_ = std::make_unique<HttpFrontEnd>(*hub_, config, *users);
        ASSERT_EQ(front_->Start(), "");
        client_ = std::make_unique<ApiClient>(httpPort_);
        // A started hub has not necessarily reached its devices yet, so up to 20 seconds are
        // allowed. The wait goes on processing Qt events between its checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Online("rack") && Online("stage"); }, 20000));
    }

    // The front end goes first, so that no request is still being served from a hub that is
    // stopping. hub_ is null when SetUp failed before opening it.
    void TearDown() override {
        front_.reset();
        if (hub_) {
            hub_->Stop();
        }
    }

    // Returns once the sim has printed that it is ready. The check is an EXPECT because an ASSERT
    // can only be used in a function that returns void.
    std::unique_ptr<SimProcess> StartSim(std::uint16_t port, const std::string& name) {
        auto sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", address_, "--udp-port", std::to_string(port),
                                     "--name", name},
            home_.Root());
        EXPECT_TRUE(sim->WaitFor("ready"));
        return sim;
    }

    // at() throws for a name that SetUp gave no token, so a misspelt name fails the test instead
    // of sending a request with an empty token.
    Headers Bearer(const std::string& name) const {
        return {{"Authorization", "Bearer " + tokens_.at(name)}};
    }

    // Serves as the condition of the waits. A missing field reads as false, so an error answer
    // counts as offline and the wait simply asks again.
    bool Online(const std::string& device) {
        return client_->Send("GET", "/api/devices/" + device, {}, Bearer("watcher"))
            .Json()[u"online"]
            .toBool();
    }

    // A session of `user`: its cookie header and its CSRF token.
    struct Session {
        // Name and value only, ready to be sent back as a Cookie header.
        std::string cookie;
        // Goes into the X-CSRF-Token header of requests that change something.
        std::string csrf;
    };
    // A failed login is reported here but the caller goes on, with whatever cookie and token the
    // answer held, possibly empty ones.
    Session LogIn(const std::string& user) {
        const auto answer =
            client_->Send("POST", "/api/login",
                          R"({"user": ")" + user + R"(", "password": ")" + kPassword + R"("})");
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        const std::string set =
            answer.headers.count("set-cookie") ? answer.headers.at("set-cookie") : std::string();
        // The attributes are cut off at the first semicolon, as a browser does: "name=value;
        // HttpOnly" becomes "name=value". Without a semicolon find() gives npos and the whole text
        // is kept.
        return {set.substr(0, set.find(';')), answer.Json()[u"csrf"].toString().toStdString()};
    }

    // Turns a route's template into a path that can be requested: with device "rack",
    // "/api/devices/{id}/route" becomes "/api/devices/rack/route". A placeholder the template
    // lacks is skipped. The scene name is one that no test saves, so these paths cannot touch an
    // existing scene.
    static std::string Path(const ApiRoute& route, const std::string& device) {
        std::string path(route.path);
        for (const auto& [param, value] : {std::pair<std::string, std::string>{"{id}", device},
                                           {"{output}", "2"},
                                           {"{input}", "2"},
                                           {"{name}", "nosuch"}}) {
            if (const auto at = path.find(param); at != std::string::npos) {
                path.replace(at, param.size(), value);
            }
        }
        return path;
    }

    // The order of these members matters. They are built from top to bottom, so home_ has to
    // precede folder_, which is made from it; they are destroyed from bottom to top, so client,
    // front end, hub and sims are gone before the folder.
    TempDir home_;
    const std::string folder_ = home_.Path("state");
    const std::string address_ = PrivateLoopback();
    // The sims need UDP ports and the front end a TCP port, hence the different socket types.
    const std::uint16_t rackPort_ = FreeLoopbackPort(SOCK_DGRAM);
    const std::uint16_t stagePort_ = FreeLoopbackPort(SOCK_DGRAM);
    const std::uint16_t httpPort_ = FreeLoopbackPort(SOCK_STREAM);
    std::unique_ptr<SimProcess> rack_;
    std::unique_ptr<SimProcess> stage_;
    std::map<std::string, std::string> tokens_;
    std::unique_ptr<SiteHub> hub_;
    std::unique_ptr<HttpFrontEnd> front_;
    std::unique_ptr<ApiClient> client_;
};

// One compact JSON object a line, for the failure text of the event checks.
std::string Dump(const std::vector<QJsonObject>& messages) {
    std::string out;
    for (const auto& m : messages) {
        out += QJsonDocument(m).toJson(QJsonDocument::Compact).toStdString() + "\n";
    }
    return out;
}

// Outputs count from 1 and the array from 0, so RouteIs(m, 6, 3) looks for a 3 at index 5. A
// missing or short array gives 0, which is no input number, so this can be asked of event messages
// of another type too.
bool RouteIs(const QJsonObject& device, int output, int input) {
    return device[u"routes"].toArray().at(output - 1).toInt() == input;
}

TEST_F(HttpApiTest, ARouteChangesTheSimAndReachesEveryEventsClient) {
    // One client comes in with a token and the other with a session cookie, so both kinds of
    // credentials are tried on the event stream.
    EventClient first(httpPort_, "", Bearer("watcher"));
    const auto session = LogIn("vera");
    EventClient second(httpPort_, "", {{"Cookie", session.cookie}});
    ASSERT_TRUE(first.WaitConnected());
    ASSERT_TRUE(second.WaitConnected());
    // Both snapshots must have arrived before the first change is made; otherwise the change could
    // be part of a snapshot and never show up as a state event.
    for (auto* client : {&first, &second}) {
        ASSERT_TRUE(client->WaitFor([](const QJsonObject& m) {
            return m[u"type"] == QStringLiteral("snapshot") && m[u"devices"].toArray().size() == 2;
        }));
    }

    const auto answer = client_->Send("POST", "/api/devices/rack/route",
                                      R"({"input": 3, "output": 6})", Bearer("panel"));
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_TRUE(answer.Json()[u"ok"].toBool());
    // Confirmed by the device: a fresh read of it agrees.
    EXPECT_TRUE(rack_->Said("<- @ T")) << rack_->Output();
    EXPECT_TRUE(
        RouteIs(client_->Send("GET", "/api/devices/rack", {}, Bearer("watcher")).Json(), 6, 3));
    // The client that sent the request is not among these two: the change has to be pushed to
    // listeners that had no part in it.
    for (auto* client : {&first, &second}) {
        EXPECT_TRUE(client->WaitFor([](const QJsonObject& m) {
            return m[u"type"] == QStringLiteral("state") &&
                   m[u"device"] == QStringLiteral("rack") && m[u"by"] == QStringLiteral("panel") &&
                   RouteIs(m, 6, 3);
        })) << Dump(client->Messages());
        // Besides the new state there is a history entry, which names the output in words and
        // carries the input as text, not as a number.
        EXPECT_TRUE(client->WaitFor([](const QJsonObject& m) {
            return m[u"type"] == QStringLiteral("history") && m[u"by"] == QStringLiteral("panel") &&
                   m[u"what"] == QStringLiteral("route output 6") &&
                   m[u"after"] == QStringLiteral("3");
        })) << Dump(client->Messages());
    }

    // By label, on every output of the other device.
    ASSERT_EQ(
        client_
            ->Send("PUT", "/api/devices/stage/labels",
                   R"({"inputs": ["Apple TV","b","c","d","e","f","g","h"]})", Bearer("fitter"))
            .status,
        200);
    EXPECT_EQ(client_
                  ->Send("POST", "/api/devices/stage/route",
                         R"({"input": "Apple TV", "output": "all"})", Bearer("panel"))
                  .status,
              200);
    // "Apple TV" is the first label in the list and so means input 1, and "all" covers the eight
    // outputs, so the state must show input 1 eight times.
    EXPECT_TRUE(first.WaitFor([](const QJsonObject& m) {
        return m[u"device"] == QStringLiteral("stage") && m[u"type"] == QStringLiteral("state") &&
               m[u"routes"].toArray() == QJsonArray({1, 1, 1, 1, 1, 1, 1, 1});
    }));

    // A change on the sim's own console arrives too, made by "device".
    rack_->Command("route 2 7");
    // The sim's console takes the output first: "route 2 7" puts input 7 on output 2.
    EXPECT_TRUE(second.WaitFor([](const QJsonObject& m) {
        return m[u"type"] == QStringLiteral("state") && m[u"by"] == QStringLiteral("device") &&
               RouteIs(m, 2, 7);
    }));

    // A client that comes back with the last seq it saw gets what it missed, no snapshot.
    const qint64 seen = first.Messages().front()[u"seq"].toInteger();
    EventClient again(httpPort_, "?since=" + std::to_string(seen), Bearer("watcher"));
    ASSERT_TRUE(again.WaitConnected());
    ASSERT_TRUE(again.WaitFor([](const QJsonObject& m) { return RouteIs(m, 2, 7); }));
    // The replay must start right behind the number given, with no gap and no repeat: after 10 the
    // first message is 11.
    EXPECT_EQ(again.Messages().front()[u"seq"].toInteger(), seen + 1);
    for (const auto& m : again.Messages()) {
        EXPECT_NE(m[u"type"], QStringLiteral("snapshot"));
    }
    // The clients first, second and again are all still in scope and connected.
    EXPECT_EQ(front_->EventClients(), 3u);
}

TEST_F(HttpApiTest, AnotherUsersLockIsRefusedWith409NamingTheOwner) {
    // Olivia and the panel token are both operators, so what separates them below is who owns the
    // lock, not the role.
    const auto olivia = LogIn("olivia");
    const Headers cookie{{"Cookie", olivia.cookie}, {"X-CSRF-Token", olivia.csrf}};
    ASSERT_EQ(client_->Send("POST", "/api/devices/rack/outputs/2/lock", {}, cookie).status, 200);

    const auto refused = client_->Send("POST", "/api/devices/rack/route",
                                       R"({"input": 5, "output": 2})", Bearer("panel"));
    EXPECT_EQ(refused.status, 409);
    EXPECT_NE(refused.Error().find("olivia"), std::string::npos) << refused.Error();
    // Nor may another operator free it; the owner may route it, and an admin may force it.
    EXPECT_EQ(
        client_->Send("DELETE", "/api/devices/rack/outputs/2/lock", {}, Bearer("panel")).status,
        409);
    EXPECT_EQ(
        client_->Send("POST", "/api/devices/rack/route", R"({"input": 4, "output": 2})", cookie)
            .status,
        200);
    // Without force the same caller got 409 for the lock; asking for force turns it into a
    // question of role, hence 403.
    EXPECT_EQ(client_
                  ->Send("POST", "/api/devices/rack/route",
                         R"({"input": 5, "output": 2, "force": true})", Bearer("panel"))
                  .status,
              403);
    EXPECT_EQ(client_
                  ->Send("POST", "/api/devices/rack/route",
                         R"({"input": 5, "output": 2, "force": true})", Bearer("boss"))
                  .status,
              200);
    // Forcing a route does not take the lock over: it still belongs to olivia. Index 1 is output
    // 2.
    const auto locks = client_->Send("GET", "/api/devices/rack", {}, Bearer("watcher")).Json();
    EXPECT_EQ(locks[u"locks"].toArray().at(1)[u"owner"], QStringLiteral("olivia"));

    // The history tells who did what: the owner's own route is no change made elsewhere, and
    // the guard has nothing to set back.
    const auto history = client_->Send("GET", "/api/history?device=rack", {}, Bearer("watcher"));
    ASSERT_EQ(history.status, 200) << history.body.toStdString();
    // A set, because only the names matter, not how many entries each one has. The panel token
    // must be absent: its requests were all refused, and a refused request leaves no entry.
    std::set<std::string> by;
    for (const auto& entry : history.Array()) {
        by.insert(entry[u"by"].toString().toStdString());
        EXPECT_EQ(entry[u"via"], QStringLiteral("http"));
    }
    EXPECT_EQ(by, (std::set<std::string>{"olivia", "boss"})) << history.body.toStdString();
}

TEST_F(HttpApiTest, ScenesAreSavedRecalledAndUndoneThroughTheApi) {
    const auto operatorToken = Bearer("panel");
    // Puts known routes in place first, since the scene is saved from what the devices show at
    // that moment.
    for (const auto& [device, body] : {std::pair{"rack", R"({"input": 2, "output": 1})"},
                                       std::pair{"stage", R"({"input": 3, "output": 4})"}}) {
        ASSERT_EQ(client_
                      ->Send("POST", std::string("/api/devices/") + device + "/route", body,
                             operatorToken)
                      .status,
                  200);
    }
    const auto saved = client_->Send(
        "PUT", "/api/scenes/Evening%20show",
        R"({"from_current": [{"device": "rack", "outputs": [1]}, {"device": "stage", "outputs": [4]}]})",
        operatorToken);
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    auto scene = client_->Send("GET", "/api/scenes/Evening%20show", {}, Bearer("watcher")).Json();
    // The routes were just copied from the devices, so they still match and the scene counts as
    // active at once.
    EXPECT_TRUE(scene[u"active"].toBool());
    EXPECT_EQ(scene[u"routes"].toArray().size(), 2);

    // Moved away, the scene is no longer active; recalled, it sends only what differs.
    ASSERT_EQ(
        client_
            ->Send("POST", "/api/devices/rack/route", R"({"input": 5, "output": 1})", operatorToken)
            .status,
        200);
    EXPECT_FALSE(client_->Send("GET", "/api/scenes", {}, Bearer("watcher"))
                     .Array()
                     .at(0)[u"active"]
                     .toBool());
    const auto recalled =
        client_->Send("POST", "/api/scenes/Evening%20show/recall", {}, operatorToken);
    ASSERT_EQ(recalled.status, 200) << recalled.body.toStdString();
    const auto routes = recalled.Json()[u"routes"].toArray();
    // The stage output still has input 3 as saved, so only the rack route needs sending: output 1
    // goes from input 5 back to input 2.
    ASSERT_EQ(routes.size(), 1) << recalled.body.toStdString();
    EXPECT_EQ(routes.at(0)[u"device"], QStringLiteral("rack"));
    EXPECT_TRUE(routes.at(0)[u"ok"].toBool());
    EXPECT_TRUE(RouteIs(client_->Send("GET", "/api/devices/rack", {}, operatorToken).Json(), 1, 2));

    // Undo sets back the last changes of the one who asks; everyone's needs an admin.
    EXPECT_EQ(
        client_->Send("POST", "/api/undo", R"({"count": 2, "site": true})", operatorToken).status,
        403);
    // The newest change of this token is the recall, which moved output 1 from input 5 to input 2.
    // Undoing one change therefore gives 5, and not the input the scene holds.
    const auto undone = client_->Send("POST", "/api/undo", R"({"count": 1})", operatorToken);
    ASSERT_EQ(undone.status, 200) << undone.body.toStdString();
    EXPECT_TRUE(RouteIs(client_->Send("GET", "/api/devices/rack", {}, operatorToken).Json(), 1,
                        5));  // the recall's route set back
    EXPECT_EQ(client_->Send("GET", "/api/scenes/nosuch", {}, operatorToken).status, 404);
    EXPECT_EQ(client_->Send("POST", "/api/scenes/nosuch/recall", {}, operatorToken).status, 404);
    EXPECT_EQ(client_->Send("DELETE", "/api/scenes/Evening%20show", {}, operatorToken).status, 200);
    EXPECT_TRUE(client_->Send("GET", "/api/scenes", {}, operatorToken).Array().isEmpty());
}

TEST_F(HttpApiTest, ASilentDeviceGives504AndAnOfflineOne503) {
    // The sim keeps running but stops answering, so a command can only end by running out of time.
    ASSERT_TRUE(rack_->Fault("silent"));
    // A client that gives up while its command waits leaves nothing behind to trip over.
    client_->SendAndHangUp("POST", "/api/devices/rack/route", R"({"input": 2, "output": 1})",
                           Bearer("panel"));
    const auto silent = client_->Send("POST", "/api/devices/rack/route",
                                      R"({"input": 3, "output": 1})", Bearer("panel"));
    // The device still counts as online here, so the command is tried and gets no reply: 504. Once
    // the device is reported offline, the same request gets 503 instead.
    EXPECT_EQ(silent.status, 504) << silent.body.toStdString();
    EXPECT_FALSE(silent.Error().empty());

    // This wait ends as soon as the device is reported offline; the 40 seconds are only the upper
    // limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Online("rack"); }, kSilentMs));
    const auto offline = client_->Send("POST", "/api/devices/rack/route",
                                       R"({"input": 3, "output": 1})", Bearer("panel"));
    EXPECT_EQ(offline.status, 503) << offline.body.toStdString();
    // Asked without credentials, and one lost device does not make the service itself unhealthy.
    EXPECT_EQ(client_->Send("GET", "/healthz").status, 200);
}

TEST_F(HttpApiTest, EveryRouteNeedsItsRoleAndACookieChangeItsCsrfToken) {
    // Capturing starts before the first login, so that the log lines about the credentials made
    // below are covered as well.
    CapturedLog log(home_.Path("log"));
    const auto vera = LogIn("vera");
    const auto olivia = LogIn("olivia");
    // The loop takes its cases from the routing table, so a route added there is checked without a
    // change here. The requests carry no body, so the refusal has to come before the body is
    // looked at.
    for (const auto& route : ApiRoutes()) {
        const std::string path = Path(route, "rack");
        const std::string method(MethodName(route.method));
        const std::string what = method + " " + path;
        // A route without a role is open to everyone, so there is no refusal to check.
        if (!route.role) {
            continue;
        }
        EXPECT_EQ(client_->Send(method, path).status, 401) << what;
        EXPECT_EQ(client_->Send(method, path, {}, {{"Authorization", "Bearer nonsense"}}).status,
                  401)
            << what;
        // Roles compare by rank, with Viewer below the ones tested here. Vera sends her correct
        // CSRF token, so her 403 can only come from her role.
        if (*route.role > Role::Viewer) {
            EXPECT_EQ(client_->Send(method, path, {}, Bearer("watcher")).status, 403) << what;
            EXPECT_EQ(
                client_
                    ->Send(method, path, {}, {{"Cookie", vera.cookie}, {"X-CSRF-Token", vera.csrf}})
                    .status,
                403)
                << what;
        }
        // The second request carries a genuine token, but of vera's session: a CSRF token counts
        // only together with the cookie it was issued for.
        if (route.Changes()) {
            EXPECT_EQ(client_->Send(method, path, {}, {{"Cookie", olivia.cookie}}).status, 403)
                << what;
            EXPECT_EQ(client_
                          ->Send(method, path, {},
                                 {{"Cookie", olivia.cookie}, {"X-CSRF-Token", vera.csrf}})
                          .status,
                      403)
                << what;
        }
    }
    // A page loaded again asks for its session: the same CSRF token, which a bearer token has not.
    const auto session = client_->Send("GET", "/api/session", {}, {{"Cookie", olivia.cookie}});
    EXPECT_EQ(session.Json()[u"csrf"].toString().toStdString(), olivia.csrf);
    EXPECT_EQ(session.Json()[u"user"], QStringLiteral("olivia"));
    EXPECT_EQ(session.Json()[u"role"], QStringLiteral("operator"));
    EXPECT_EQ(client_->Send("GET", "/api/session", {}, Bearer("watcher")).Json()[u"csrf"],
              QString());

    // With its token the session's change goes through; the events refuse an upgrade without
    // credentials, and one from another site's page.
    EXPECT_EQ(client_
                  ->Send("POST", "/api/devices/rack/route", R"({"input": 2, "output": 3})",
                         {{"Cookie", olivia.cookie}, {"X-CSRF-Token", olivia.csrf}})
                  .status,
              200);
    EventClient anonymous(httpPort_, "", {});
    EXPECT_FALSE(anonymous.WaitConnected());
    // Vera's cookie is still good at this point, so only the foreign Origin header can be the
    // reason for the refusal. This has to come before her logout.
    EventClient foreign(httpPort_, "", {{"Cookie", vera.cookie}, {"Origin", "http://127.0.0.1:1"}});
    EXPECT_FALSE(foreign.WaitConnected());

    // Logged out, the cookie is no longer good.
    EXPECT_EQ(client_
                  ->Send("POST", "/api/logout", {},
                         {{"Cookie", vera.cookie}, {"X-CSRF-Token", vera.csrf}})
                  .status,
              200);
    // The client still sends the old cookie, so the 401 shows that the session was ended on the
    // server's side.
    EXPECT_EQ(client_->Send("GET", "/api/devices", {}, {{"Cookie", vera.cookie}}).status, 401);

    // Repeated wrong passwords: after a few, the address must wait, even with the right one.
    const std::string wrong = R"({"user": "olivia", "password": "guess-1234"})";
    const std::string right =
        std::string(R"({"user": "olivia", "password": ")") + kPassword + "\"}";
    HttpAnswer attempt;
    // The exact number of tries allowed is left open: the loop stops at the first 429, which must
    // come within ten attempts, and until then each one has to give 401.
    for (int i = 0; i < 10 && attempt.status != 429; ++i) {
        attempt = client_->Send("POST", "/api/login", wrong);
        EXPECT_TRUE(attempt.status == 401 || attempt.status == 429) << attempt.status;
    }
    ASSERT_EQ(attempt.status, 429);
    ASSERT_TRUE(attempt.headers.count("retry-after"));
    EXPECT_EQ(client_->Send("POST", "/api/login", right).status, 429);
    // Retry-After is in seconds, so a value of 2 waits 2000 ms plus a margin of 100 ms for
    // rounding at the edge.
    QTest::qWait(std::stoi(attempt.headers.at("retry-after")) * 1000 + 100);
    EXPECT_EQ(client_->Send("POST", "/api/login", right).status, 200);

    // No password, token, cookie or CSRF token in any line of the log, which did speak.
    const std::string text = log.Text();
    // The refusals above must have left their status in the log; without this check an empty log
    // would pass the search below.
    EXPECT_NE(text.find("401"), std::string::npos) << text;
    std::vector<std::string> secrets{kPassword,     "guess-1234", vera.cookie,
                                     olivia.cookie, vera.csrf,    olivia.csrf};
    for (const auto& [name, token] : tokens_) {
        secrets.push_back(token);
    }
    for (const auto& secret : secrets) {
        // An empty text is found at position 0 of any string, so it would be reported as a leak.
        // Stopping here tells the two cases apart.
        ASSERT_FALSE(secret.empty());
        // A cookie is "name=value" and only its value is secret, so the search starts behind the
        // equals sign. Where there is none, find() gives npos, adding 1 wraps to 0, and the whole
        // text is searched.
        const auto value = secret.substr(secret.find('=') + 1);
        EXPECT_EQ(text.find(value), std::string::npos) << "a secret in the log:\n" << text;
    }
}

TEST_F(HttpApiTest, TheOpenApiDocumentDescribesExactlyTheServedRoutes) {
    const auto answer = client_->Send("GET", "/api/openapi.json", {}, Bearer("watcher"));
    ASSERT_EQ(answer.status, 200);
    const QJsonObject document = answer.Json();
    EXPECT_EQ(document[u"openapi"], QStringLiteral("3.1.0"));
    // The document sent over the wire must equal the one built in this process, so nothing is lost
    // or changed on the way.
    EXPECT_EQ(document, OpenApiDocument());

    // Every route of the table has a handler, and the document holds those and no others.
    std::set<ApiRouteId> table;
    std::set<std::pair<std::string, std::string>> fromTable;
    for (const auto& route : ApiRoutes()) {
        table.insert(route.id);
        std::string method(MethodName(route.method));
        // OpenAPI writes methods as lower-case keys, while the table's names are in upper case.
        std::transform(method.begin(), method.end(), method.begin(), ::tolower);
        fromTable.insert({std::string(route.path), method});
    }
    const auto served = front_->Api().Served();
    // Comparing whole sets catches both mistakes: a route in the table without a handler, and a
    // handler whose route is not in the table.
    EXPECT_EQ(std::set<ApiRouteId>(served.begin(), served.end()), table);
    std::set<std::pair<std::string, std::string>> described;
    const auto paths = document[u"paths"].toObject();
    // Flattens the document's two levels, path and then method, into pairs such as "/api/devices"
    // and "get". Each key below a path is taken as a method, so a path entry holding anything else
    // would fail the comparison.
    for (auto path = paths.begin(); path != paths.end(); ++path) {
        const auto operations = path.value().toObject();
        for (auto op = operations.begin(); op != operations.end(); ++op) {
            described.insert({path.key().toStdString(), op.key().toStdString()});
        }
    }
    EXPECT_EQ(described, fromTable);

    // Each described operation is answered by its route, not as an unknown one. The device is
    // one that does not exist, so that nothing reaches a sim.
    for (const auto& [path, method] : described) {
        // Looks the operation up in the table again, because Path() needs the route with its
        // template.
        ApiRoute route{};
        for (const auto& r : ApiRoutes()) {
            if (r.path == path &&
                MethodName(r.method) == QString::fromStdString(method).toUpper().toStdString()) {
                route = r;
            }
        }
        std::string upper = method;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        // The admin token keeps the role check from answering first. An error about the missing
        // device or body is fine; the answer must only not be one of those given for an unknown
        // path or method.
        const auto reply = client_->Send(upper, Path(route, "nosuch"), {}, Bearer("boss"));
        EXPECT_NE(reply.status, 405) << upper << " " << path;
        EXPECT_NE(reply.Error(), "no such route") << upper << " " << path;
        // Status 0 means that no answer came at all.
        EXPECT_NE(reply.status, 0) << upper << " " << path;
    }
    // The counterpart of the loop: a path outside the table and a method the path lacks do give
    // the two answers that were excluded above.
    EXPECT_EQ(client_->Send("GET", "/api/nothing", {}, Bearer("boss")).Error(), "no such route");
    EXPECT_EQ(client_->Send("PATCH", "/api/devices", {}, Bearer("boss")).status, 405);
}

TEST_F(HttpApiTest, UnderTlsTheSessionCookieIsSecure) {
    // Makes a self-signed certificate in the test's folder with the openssl command, which must be
    // installed. With -nodes the key is stored without a passphrase, so the server can load it
    // unattended.
    const std::string make = "cd " + home_.Root() +
                             " && openssl req -x509 -newkey rsa:2048 -nodes -keyout tls.key"
                             " -out tls.crt -days 2 -subj /CN=127.0.0.1 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    HttpConfig config;
    const std::uint16_t port = FreeLoopbackPort(SOCK_STREAM);
    config.listen = {"127.0.0.1:" + std::to_string(port)};
    config.certFile = home_.Path("tls.crt");
    config.keyFile = home_.Path("tls.key");
    std::string error;
    // A second front end over the same hub, on a port of its own, while the plain one keeps
    // running. Its users come from the files that SetUp wrote.
    HttpFrontEnd tls(*hub_, config, *UserStore::Load(folder_, error));
    ASSERT_EQ(tls.Start(), "");
    ApiClient client(port, true);
    const auto login =
        client.Send("POST", "/api/login",
                    std::string(R"({"user": "olivia", "password": ")") + kPassword + "\"}");
    ASSERT_EQ(login.status, 200) << login.body.toStdString();
    const std::string cookie = login.headers.at("set-cookie");
    // HttpOnly hides the cookie from page scripts, SameSite=Strict keeps it off requests from
    // other sites, and Secure restricts it to encrypted connections.
    for (const char* flag : {"; HttpOnly", "; SameSite=Strict", "; Secure"}) {
        EXPECT_NE(cookie.find(flag), std::string::npos) << cookie;
    }
    // The cookie has to work as well as look right: sent back without its attributes, it opens the
    // list of both devices.
    EXPECT_EQ(
        client.Send("GET", "/api/devices", {}, {{"Cookie", cookie.substr(0, cookie.find(';'))}})
            .Array()
            .size(),
        2);
    // Plain HTTP on the TLS port gets no answer.
    EXPECT_EQ(ApiClient(port).Send("GET", "/healthz").status, 0);

    // Only the key file is bad here. The certificate stays valid and the port is a new one, so
    // that a port already taken by the server above cannot be what makes Start() fail.
    HttpConfig broken = config;
    broken.keyFile = home_.Write("not-a-key", "no key here");
    broken.listen = {"127.0.0.1:" + std::to_string(FreeLoopbackPort(SOCK_STREAM))};
    EXPECT_NE(HttpFrontEnd(*hub_, broken, *UserStore::Load(folder_, error)).Start(), "");
}

TEST_F(HttpApiTest, MetricsParseWithThePrometheusTextParser) {
    // One successful command comes first, so that the command counter and the duration histogram
    // have something to show.
    ASSERT_EQ(client_
                  ->Send("POST", "/api/devices/rack/route", R"({"input": 2, "output": 2})",
                         Bearer("panel"))
                  .status,
              200);
    // Must stay connected while the metrics are read: the script expects exactly one event client.
    EventClient events(httpPort_, "", Bearer("watcher"));
    ASSERT_TRUE(events.WaitConnected());
    const auto answer = client_->Send("GET", "/metrics", {}, Bearer("watcher"));
    ASSERT_EQ(answer.status, 200);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and lets a version or charset follow.
    EXPECT_EQ(answer.headers.at("content-type").rfind("text/plain", 0), 0u);
    const std::string file = home_.Write("metrics.txt", answer.body.toStdString());
    // The script collects the samples by name as pairs of labels and value, then asserts on them.
    // A parse error or a failed assertion ends Python with a non-zero status before "parsed" is
    // printed.
    const std::string script = home_.Write("parse.py", R"(import sys
from prometheus_client.parser import text_string_to_metric_families
found = {}
for family in text_string_to_metric_families(open(sys.argv[1]).read()):
    for sample in family.samples:
        found.setdefault(sample.name, []).append((dict(sample.labels), sample.value))
up = {labels["device"]: value for labels, value in found["lumarix_device_up"]}
assert up == {"rack": 1.0, "stage": 1.0}, up
ok = [v for labels, v in found["lumarix_commands_total"] if labels == {"device": "rack", "result": "ok"}]
assert ok and ok[0] >= 1, found["lumarix_commands_total"]
assert found["lumarix_command_seconds_count"][0][1] >= 1
assert any(labels.get("le") == "+Inf" for labels, _ in found["lumarix_command_seconds_bucket"])
assert len(found["lumarix_poll_failures_total"]) == 2
assert found["lumarix_event_clients"] == [({}, 1.0)], found["lumarix_event_clients"]
print("parsed")
)");
    // SYSTEM_PYTHON3 is a macro naming the interpreter, which needs the prometheus_client package.
    // Standard error joins the output, so that a Python traceback shows up in the failure text.
    const std::string command = std::string(SYSTEM_PYTHON3) + " " + script + " " + file + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    // Reads to the end before pclose(), so the script cannot block on a full pipe while this side
    // waits for it to exit.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    EXPECT_EQ(::pclose(pipe), 0) << output << answer.body.toStdString();
    EXPECT_EQ(output, "parsed\n");
}

}  // namespace

// Qt's networking and event loop need an application object, so it is created before the tests run
// and lives until they have finished.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
