// lumarixd as a process with its HTTP side: the users read again on SIGHUP, and a kill with
// SIGKILL in the middle of a burst of label changes, after which every change the API
// acknowledged is there, each whole, and the labels the device has are those of one change.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "daemon/users/Users.h"
#include "tests/daemon/http/ApiClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

// The kill comes with the reply that brings the acknowledged count to 15. If every earlier reply
// was a 200 too, 4 + 14 = 18 changes have been sent by then and 3 are still open.
constexpr int kAcknowledgedBeforeKill = 15;
// Also the slack of the check on the final labels: changes that overlap may be applied in another
// order than they were sent.
constexpr int kInFlight = 4;

// The labels of change `n`: every input gets a new one.
QJsonArray Labels(int n) {
    // Labels(12) is "c12-1" to "c12-8". The number between the "c" and the dash is what the test
    // reads back to tell which change a stored label belongs to.
    QJsonArray labels;
    for (int input = 1; input <= 8; ++input) {
        labels.append(QStringLiteral("c%1-%2").arg(n).arg(input));
    }
    return labels;
}

class HttpServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before either process starts, because a child takes over its environment at its
        // start.
        setenv("XDG_RUNTIME_DIR", home_.Root().c_str(), 1);
        std::filesystem::create_directories(folder_);
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", address_, "--udp-port", std::to_string(simPort_)},
            home_.Root());
        ASSERT_TRUE(sim_->WaitFor("ready"));
        // The section name makes the device's id, so "rack" here has to match the paths that the
        // tests request.
        config_ = home_.Write("d.conf", "[http]\nlisten = 127.0.0.1:" + std::to_string(httpPort_) +
                                            "\n\n[site]\nstate_folder = " + folder_ +
                                            "\n\n[device.rack]\nlink = udp:" + address_ + ":" +
                                            std::to_string(simPort_) + "\n");
    }

    // Writes the user into the state folder from the test process, not through the daemon. A
    // running daemon learns of it only on SIGHUP; one started later finds it there. Fills token_,
    // so it has to run before Request() is of use.
    void AddToken() {
        std::string error;
        auto users = UserStore::Load(folder_, error);
        ASSERT_TRUE(users) << error;
        ASSERT_EQ(users->AddToken(folder_, "installer", Role::Installer, token_), "");
    }

    // Used for the first start and for the restart after the kill, with the same configuration,
    // port and state folder. It uses EXPECT because gtest's ASSERT macros return without a value
    // and so can't stand in a function that returns one.
    std::unique_ptr<SimProcess> StartDaemon() {
        auto daemon = std::make_unique<SimProcess>(
            std::vector<std::string>{"--foreground", "--config", config_}, home_.Root(),
            std::vector<std::string>{}, LUMARIXD_PATH);
        EXPECT_TRUE(daemon->WaitFor("http: listening")) << daemon->Output();
        return daemon;
    }

    QNetworkRequest Request(const std::string& path) const {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                                         .arg(httpPort_)
                                         .arg(QString::fromStdString(path))));
        request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token_));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return request;
    }

    TempDir home_;
    // Built from home_, which therefore has to be declared above it.
    const std::string folder_ = home_.Path("state");
    const std::string address_ = PrivateLoopback();
    const std::uint16_t simPort_ = FreeLoopbackPort(SOCK_DGRAM);
    const std::uint16_t httpPort_ = FreeLoopbackPort(SOCK_STREAM);
    std::string token_;
    std::string config_;
    std::unique_ptr<SimProcess> sim_;
};

TEST_F(HttpServiceTest, UsersAreReadAgainOnSighup) {
    auto daemon = StartDaemon();
    EXPECT_TRUE(daemon->Said("loopback only")) << daemon->Output();
    ApiClient client(httpPort_);
    // No token exists yet and no Authorization header is sent, still the answer is 200.
    EXPECT_EQ(client.Send("GET", "/api/devices").status, 200);  // the local admin

    AddToken();
    ::kill(daemon->Pid(), SIGHUP);
    ASSERT_TRUE(daemon->WaitFor("configuration reloaded")) << daemon->Output();
    // The same bare request as before: once a user is there, a loopback caller without a token is
    // turned away.
    EXPECT_EQ(client.Send("GET", "/api/devices").status, 401);
    EXPECT_EQ(
        client.Send("GET", "/api/devices", {}, {{"Authorization", "Bearer " + token_}}).status,
        200);
    EXPECT_EQ(daemon->Output().find(token_), std::string::npos);
}

TEST_F(HttpServiceTest, EveryAcknowledgedLabelChangeSurvivesAKill) {
    AddToken();
    auto daemon = StartDaemon();
    QNetworkAccessManager manager;
    std::set<int> acknowledged;
    int sent = 0;
    int open = 0;
    bool killed = false;
    // A std::function, so that the finished handler can call it by reference and start the next
    // change. Each call begins one change; each reply before the kill begins another, which keeps
    // kInFlight of them open.
    std::function<void()> sendNext = [&] {
        const int n = ++sent;
        ++open;
        QNetworkReply* reply =
            manager.put(Request("/api/devices/rack/labels"),
                        QJsonDocument(QJsonObject{{QStringLiteral("inputs"), Labels(n)}}).toJson());
        QObject::connect(reply, &QNetworkReply::finished, [&, n, reply] {
            // Counted down for failed replies as well, or the wait for open == 0 would never end
            // after the kill.
            --open;
            // A connection cut before any status arrived has no such attribute; toInt() then gives
            // 0 and the change isn't counted as acknowledged.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
                acknowledged.insert(n);
            }
            reply->deleteLater();
            if (!killed && static_cast<int>(acknowledged.size()) >= kAcknowledgedBeforeKill) {
                killed = true;
                daemon->Terminate(SIGKILL);  // with kInFlight - 1 changes on their way
            }
            if (!killed) {
                sendNext();
            }
        });
    };
    for (int i = 0; i < kInFlight; ++i) {
        sendNext();
    }
    // Waiting for open == 0 lets replies that were already on their way still enter the set, so it
    // is final before it is compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return killed && open == 0; }, 60000)) << daemon->Output();
    ASSERT_GE(acknowledged.size(), static_cast<std::size_t>(kAcknowledgedBeforeKill));
    EXPECT_GT(sent, static_cast<int>(acknowledged.size()));  // some were cut off unanswered

    // The right side runs first: the new daemon starts while the old SimProcess object still
    // exists, and needs the port that the killed process held.
    daemon = StartDaemon();
    ApiClient client(httpPort_);
    const std::vector<std::pair<std::string, std::string>> bearer{
        {"Authorization", "Bearer " + token_}};
    const auto device = client.Send("GET", "/api/devices/rack", {}, bearer);
    ASSERT_EQ(device.status, 200) << device.body.toStdString();
    const QJsonArray now = device.Json()[u"labels"][u"inputs"].toArray();
    // "c18-1" is cut at the dash to "c18", then loses its first letter and gives 18.
    const int last = now.at(0).toString().section(QLatin1Char('-'), 0, 0).mid(1).toInt();
    // Input 1 names the change and all eight labels must be of it; "c17-2" beside "c18-1" would
    // fail.
    EXPECT_EQ(now, Labels(last)) << "a mix of changes";
    // If 17 is the highest acknowledged change, 13 or later may be the last one applied.
    EXPECT_GE(last, *acknowledged.rbegin() - kInFlight);

    // The history holds each acknowledged change, all eight labels of it; any change it holds
    // at all is whole.
    const auto history = client.Send("GET", "/api/history?device=rack", {}, bearer);
    ASSERT_EQ(history.status, 200);
    std::map<int, int> labelsOf;
    for (const auto& entry : history.Array()) {
        const QString after = entry[u"after"].toString();
        // Entries whose new label isn't one of the test's are left out. "c7-3" adds one to
        // labelsOf[7].
        if (after.startsWith(QLatin1Char('c'))) {
            ++labelsOf[after.section(QLatin1Char('-'), 0, 0).mid(1).toInt()];
        }
    }
    for (const int n : acknowledged) {
        // operator[] adds a 0 for a change the history lacks, so a lost change fails here as 0
        // against 8.
        EXPECT_EQ(labelsOf[n], 8) << "change " << n << " was acknowledged";
    }
    // This also covers changes that were never acknowledged: they may be absent, but not there
    // with, say, five labels.
    for (const auto& [n, count] : labelsOf) {
        EXPECT_EQ(count, 8) << "change " << n << " is half there";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to exist before the tests use the network classes and the event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
