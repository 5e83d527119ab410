// The router protocol's session without a socket or a hub: the blocks a client sends, in pieces
// of any size, against a fake site whose routes end when the test says, and what each client is
// told.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daemon/videohub/RouterBlocks.h"
#include "daemon/videohub/RouterSession.h"

namespace {

// A site of one device that keeps its model in a snapshot; every change tells `changed`, as the
// hub's events do. Routes wait until Complete().
class FakeSite : public RouterSite {
public:
    // The arrays are indexed from zero but hold the site's one-based numbers: `routes[k] = k + 1`
    // sends input k+1 to output k+1. Through the protocol, which counts from zero, a fresh site
    // therefore reads "0 0" to "7 7".
    FakeSite() {
        view.present = true;
        view.modelName = "Model";
        view.friendlyName = "Hall";
        view.uniqueId = "0A0B0C0D0E0F";
        for (int k = 0; k < kSitePorts; ++k) {
            view.inputLabels[k] = "Input " + std::to_string(k + 1);
            view.outputLabels[k] = "Output " + std::to_string(k + 1);
            view.routes[k] = k + 1;
        }
    }

    // Returned by value, so a caller keeps the state of that moment; later edits to `view` reach a
    // session only through `Refresh`.
    RouterSnapshot Snapshot() const override { return view; }
    // An empty string means the route is allowed, any other text is the reason against it. The
    // input is not looked at, and an admin gets no exception here, unlike in `Unlock`.
    std::string CheckRoute(const Actor& actor, int output, int) const override {
        const std::string& owner = view.lockOwners[output - 1];
        return owner.empty() || owner == actor.user ? "" : "locked by " + owner;
    }
    // Only queues the work. `deviceTakes` is read when the closure runs, so a test can still set
    // it after the request. `changed()` comes before `done`, so every client is refreshed with the
    // new route before the requester learns how it ended.
    void Route(const Actor&, int output, int input, std::function<void(bool)> done) override {
        routes.push_back([this, output, input, done] {
            if (deviceTakes) {
                view.routes[output - 1] = input;
                changed();
            }
            done(deviceTakes);
        });
    }
    // Applies all edits and then tells `changed` once, even where a label stays the same. It never
    // refuses and never looks at a role, so a NAK to a label request in these tests is the
    // session's own decision.
    std::string SetLabels(const Actor&, const std::vector<LabelEdit>& edits) override {
        for (const LabelEdit& edit : edits) {
            (edit.kind == PortKind::Input ? view.inputLabels : view.outputLabels)[edit.number - 1] =
                edit.label;
        }
        changed();
        return {};
    }
    // Taking a lock one already holds succeeds and still tells `changed`; only another user's lock
    // is refused.
    std::string Lock(const Actor& actor, int output) override {
        std::string& owner = view.lockOwners[output - 1];
        if (!owner.empty() && owner != actor.user) {
            return "locked by " + owner;
        }
        owner = actor.user;
        changed();
        return {};
    }
    // Unlocking a free output succeeds. Someone else's lock opens only for an actor with `admin`
    // set, which is what lets a forced unlock through.
    std::string Unlock(const Actor& actor, int output) override {
        std::string& owner = view.lockOwners[output - 1];
        if (!owner.empty() && owner != actor.user && !actor.admin) {
            return "locked by " + owner;
        }
        owner.clear();
        changed();
        return {};
    }

    // Runs the queued routes in the order they were asked for. Each closure is moved out and
    // popped before it runs, so one that queued a further route would leave the deque consistent
    // and have that route run too.
    void Complete() {
        while (!routes.empty()) {
            auto next = std::move(routes.front());
            routes.pop_front();
            next();
        }
    }

    // Tests write to this directly to set up a state. Such a write does not tell `changed`, so
    // clients see it only at their next `Refresh`.
    RouterSnapshot view;
    bool deviceTakes = true;
    std::deque<std::function<void()>> routes;
    // Starts as a function that does nothing, because calling an empty `std::function` throws and
    // some tests never set one.
    std::function<void()> changed = [] {};
};

// A connected client: its session and everything it was sent.
struct Client {
    // The callback captures `this`, so a `Client` must stay at its address once built. `told` is
    // declared before `session`, so it exists before the session is built and outlives it.
    Client(FakeSite& site, const std::string& name, Role role)
        : session(site, {name, "videohub", "192.0.2.1:1", false}, role,
                  [this](std::string_view text) { told += text; }) {}
    // Hands over the text and leaves `told` empty, so each check sees only what was sent since the
    // last `Take`.
    std::string Take() { return std::exchange(told, {}); }
    std::string told;
    RouterSession session;
};

class RouterSessionTest : public ::testing::Test {
protected:
    // Plays the hub's part: every change of the model refreshes the clients in the order they
    // connected. A `Client` that a test builds itself is not in `clients_` and gets no refresh
    // from here.
    void SetUp() override {
        site_.changed = [this] {
            for (const auto& client : clients_) {
                client->session.Refresh(site_.view);
            }
        };
    }
    // The prelude is taken and dropped, so a test starts with nothing told. The reference stays
    // valid when more clients connect, since the vector holds pointers and the `Client` itself
    // does not move.
    Client& Connect(const std::string& name, Role role = Role::Operator) {
        clients_.push_back(std::make_unique<Client>(site_, name, role));
        clients_.back()->session.Start();
        clients_.back()->Take();
        return *clients_.back();
    }

    // Declared before `clients_`, so the clients are destroyed first and none of them outlives the
    // site it refers to.
    FakeSite site_;
    std::vector<std::unique_ptr<Client>> clients_;
};

// Spells out the expected text by hand instead of calling `RouterBlockText`, so the checks do not
// lean on the code under test. No lines give just the header and the blank line: `Block("END
// PRELUDE", {})` is "END PRELUDE:\n\n".
std::string Block(const std::string& header, const std::vector<std::string>& lines) {
    std::string text = header + ":\n";
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text + "\n";
}

// The answers carry no colon after the word, so `Block` cannot build them.
const std::string kAck = "ACK\n\n";
const std::string kNak = "NAK\n\n";

TEST_F(RouterSessionTest, ThePreludeComesInTheProtocolsOrderWithZeroBasedNumbers) {
    // Set before the session starts, so the prelude already carries them. The input label at index
    // 2 is line "2 Apple TV"; output index 5 with one-based input 3 is line "5 2"; and a lock
    // owned by another user shows as "1 L".
    site_.view.inputLabels[2] = "Apple TV";
    site_.view.routes[5] = 3;
    site_.view.lockOwners[1] = "someone";
    Client client(site_, "me", Role::Operator);
    client.session.Start();
    const std::string told = client.Take();
    std::vector<std::string> headers;
    // Every block ends in a blank line, so the first line after each one is the next header, kept
    // with its colon.
    for (std::size_t at = 0; at < told.size();) {
        headers.push_back(told.substr(at, told.find('\n', at) - at));
        at = told.find("\n\n", at) + 2;
    }
    EXPECT_EQ(headers,
              (std::vector<std::string>{
                  "PROTOCOL PREAMBLE:", "VIDEOHUB DEVICE:", "INPUT LABELS:", "OUTPUT LABELS:",
                  "VIDEO OUTPUT ROUTING:", "VIDEO OUTPUT LOCKS:", "END PRELUDE:"}));
    EXPECT_EQ(told.substr(0, told.find("INPUT LABELS:")),
              Block("PROTOCOL PREAMBLE", {"Version: 2.8"}) +
                  Block("VIDEOHUB DEVICE",
                        {"Device present: true", "Model name: Model", "Friendly name: Hall",
                         "Unique ID: 0A0B0C0D0E0F", "Video inputs: 8", "Video processing units: 0",
                         "Video outputs: 8", "Video monitoring outputs: 0", "Serial ports: 0"}));
    // The leading newline ties the match to the start of a line, so "12 Apple TV" would not pass.
    EXPECT_NE(told.find("\n2 Apple TV\n"), std::string::npos);
    EXPECT_NE(told.find("VIDEO OUTPUT ROUTING:\n0 0\n1 1\n2 2\n3 3\n4 4\n5 2\n"),
              std::string::npos);
    EXPECT_NE(told.find("VIDEO OUTPUT LOCKS:\n0 U\n1 L\n2 U\n"), std::string::npos);
    // The closing header and its blank line are 14 characters; nothing may follow them.
    EXPECT_EQ(told.substr(told.size() - 14), "END PRELUDE:\n\n");
}

TEST_F(RouterSessionTest, ADeviceThatIsNotThereIsSaidAndSentWholeOnceItComes) {
    site_.view.present = false;
    Client client(site_, "me", Role::Operator);
    client.session.Start();
    EXPECT_EQ(client.Take(), Block("PROTOCOL PREAMBLE", {"Version: 2.8"}) +
                                 Block("VIDEOHUB DEVICE", {"Device present: false"}) +
                                 Block("END PRELUDE", {}));
    // The line itself is valid, so the NAK comes from the missing device alone, and the route must
    // not reach the site's queue.
    client.session.Feed("VIDEO OUTPUT ROUTING:\n0 1\n\n");
    EXPECT_EQ(client.Take(), kNak);
    EXPECT_TRUE(site_.routes.empty());

    // Going from absent to present sends the device block and then all four state blocks, though
    // no label, route or lock has changed. A `find` result of 0 means the text begins with the
    // device block.
    site_.view.present = true;
    client.session.Refresh(site_.view);
    const std::string told = client.Take();
    EXPECT_EQ(told.find("VIDEOHUB DEVICE:\nDevice present: true\n"), 0u);
    for (const char* header :
         {"INPUT LABELS:", "OUTPUT LABELS:", "VIDEO OUTPUT ROUTING:", "VIDEO OUTPUT LOCKS:"}) {
        EXPECT_NE(told.find(header), std::string::npos) << header;
    }
    // The other way round, one line is enough: no labels, routes or locks follow for a device that
    // is gone.
    site_.view.present = false;
    client.session.Refresh(site_.view);
    EXPECT_EQ(client.Take(), Block("VIDEOHUB DEVICE", {"Device present: false"}));
}

// One request of a client with `role`, what it is answered at once, and after the device took
// whatever routes it asked for.
struct RequestCase {
    const char* what;
    Role role;
    std::string request;
    std::string answer;
    // The exact text expected once the queue has run; empty means nothing more may come. For a
    // refused route this also shows that no part of it was queued.
    std::string afterDevice;
};

TEST_F(RouterSessionTest, EachRequestIsAnsweredAckOrNakAndTheLinesItNamed) {
    const std::string long40(40, 'x');
    std::string e40;  // 40 characters of two bytes each
    for (int n = 0; n < 40; ++n) {
        e40 += "\xc3\xa9";
    }
    // Route lines are output then input, both from zero: "5 2" stores input 3 for output 6. A
    // route already in place is still reported, although the model shows no difference. Two routes
    // in one block come back as two blocks, because each completes by itself. Labels are cut at 32
    // characters, not bytes: 40 two-byte characters keep their first 64 bytes.
    const std::vector<RequestCase> cases{
        {"ping", Role::Viewer, "PING:\n\n", kAck, ""},
        {"ping with CR LF", Role::Viewer, "PING:\r\n\r\n", kAck, ""},
        {"ping with a line", Role::Operator, "PING:\nnow\n\n", kNak, ""},
        {"no header", Role::Operator, "HELLO\n\n", kNak, ""},
        {"unknown block", Role::Operator, "SERIAL PORT LABELS:\n0 Deck\n\n", kNak, ""},
        {"unknown query", Role::Operator, "MONITORING OUTPUT LABELS:\n\n", kNak, ""},
        {"query", Role::Viewer, "VIDEO OUTPUT ROUTING:\n\n",
         kAck + Block("VIDEO OUTPUT ROUTING",
                      {"0 0", "1 1", "2 2", "3 3", "4 4", "5 5", "6 6", "7 7"}),
         ""},
        {"device query", Role::Viewer, "VIDEOHUB DEVICE:\n\n", kAck, ""},
        {"device block set", Role::Admin, "VIDEOHUB DEVICE:\nDevice present: false\n\n", kNak, ""},
        {"route", Role::Operator, "VIDEO OUTPUT ROUTING:\n5 2\n\n", kAck,
         Block("VIDEO OUTPUT ROUTING", {"5 2"})},
        {"route already there", Role::Operator, "VIDEO OUTPUT ROUTING:\n3 3\n\n", kAck,
         Block("VIDEO OUTPUT ROUTING", {"3 3"})},
        {"two routes", Role::Operator, "VIDEO OUTPUT ROUTING:\n0 7\n1 7\n\n", kAck,
         Block("VIDEO OUTPUT ROUTING", {"0 7"}) + Block("VIDEO OUTPUT ROUTING", {"1 7"})},
        {"route by a viewer", Role::Viewer, "VIDEO OUTPUT ROUTING:\n5 2\n\n", kNak, ""},
        {"output out of range", Role::Operator, "VIDEO OUTPUT ROUTING:\n8 1\n\n", kNak, ""},
        {"input out of range", Role::Operator, "VIDEO OUTPUT ROUTING:\n1 8\n\n", kNak, ""},
        {"one bad line of two", Role::Operator, "VIDEO OUTPUT ROUTING:\n1 2\n1 x\n\n", kNak, ""},
        {"no input", Role::Operator, "VIDEO OUTPUT ROUTING:\n1\n\n", kNak, ""},
        {"negative", Role::Operator, "VIDEO OUTPUT ROUTING:\n-1 2\n\n", kNak, ""},
        {"signed", Role::Operator, "VIDEO OUTPUT ROUTING:\n+1 2\n\n", kNak, ""},
        {"two spaces", Role::Operator, "VIDEO OUTPUT ROUTING:\n1  2\n\n", kNak, ""},
        {"label", Role::Operator, "INPUT LABELS:\n2 Apple TV\n\n",
         kAck + Block("INPUT LABELS", {"2 Apple TV"}), ""},
        {"label unchanged", Role::Operator, "OUTPUT LABELS:\n4 Output 5\n\n",
         kAck + Block("OUTPUT LABELS", {"4 Output 5"}), ""},
        {"label cut to 32 characters", Role::Operator, "OUTPUT LABELS:\n0 " + long40 + "\n\n",
         kAck + Block("OUTPUT LABELS", {"0 " + long40.substr(0, 32)}), ""},
        {"label of UTF-8 cut by characters", Role::Operator, "INPUT LABELS:\n1 " + e40 + "\n\n",
         kAck + Block("INPUT LABELS", {"1 " + e40.substr(0, 64)}), ""},
        {"label that is no UTF-8", Role::Operator,
         "INPUT LABELS:\n1 " + std::string(20, 'a') + std::string(15, '\xc3') + "\n\n", kNak, ""},
        {"label with a control character", Role::Operator, "INPUT LABELS:\n1 a\tb\n\n", kNak, ""},
        {"label by a viewer", Role::Viewer, "INPUT LABELS:\n1 Camera\n\n", kNak, ""},
        {"lock", Role::Operator, "VIDEO OUTPUT LOCKS:\n3 O\n\n",
         kAck + Block("VIDEO OUTPUT LOCKS", {"3 O"}), ""},
        {"unlock a free one", Role::Operator, "VIDEO OUTPUT LOCKS:\n3 U\n\n",
         kAck + Block("VIDEO OUTPUT LOCKS", {"3 U"}), ""},
        {"lock state unknown", Role::Operator, "VIDEO OUTPUT LOCKS:\n3 X\n\n", kNak, ""},
        {"lock by a viewer", Role::Viewer, "VIDEO OUTPUT LOCKS:\n3 O\n\n", kNak, ""},
    };
    for (const RequestCase& c : cases) {
        // A new site for each case, so no route, label or lock carries over into the next one.
        FakeSite site;
        Client client(site, "me", c.role);
        site.changed = [&] { client.session.Refresh(site.view); };
        client.session.Start();
        client.Take();
        // `Feed` returns true for refused requests as well: a NAK does not end the connection.
        EXPECT_TRUE(client.session.Feed(c.request)) << c.what;
        const std::string answer = client.Take();
        // The device block is long and its full text is checked in the prelude test, so here only
        // its beginning is compared and `c.answer` is not used.
        if (c.request == "VIDEOHUB DEVICE:\n\n") {
            EXPECT_EQ(answer.find(kAck + "VIDEOHUB DEVICE:\nDevice present: true\n"), 0u) << c.what;
        } else {
            EXPECT_EQ(answer, c.answer) << c.what;
        }
        site.Complete();
        EXPECT_EQ(client.Take(), c.afterDevice) << c.what;
    }
}

TEST_F(RouterSessionTest, PiecesOfAnySizeMakeTheSameBlocks) {
    Client& client = Connect("me");
    const std::string requests = "\n\nPING:\r\n\r\nINPUT LABELS:\n0 Camera\n\nPING:\n\n";
    // One byte per call splits every header, line and CR LF pair. The two leading blank lines must
    // give no answer, so three requests are answered.
    for (const char c : requests) {
        ASSERT_TRUE(client.session.Feed(std::string_view(&c, 1)));
    }
    EXPECT_EQ(client.Take(), kAck + kAck + Block("INPUT LABELS", {"0 Camera"}) + kAck);
    // The same text in one piece. The label is already "Camera" by now, and the answer names it
    // all the same.
    ASSERT_TRUE(client.session.Feed(requests));
    EXPECT_EQ(client.Take(), kAck + kAck + Block("INPUT LABELS", {"0 Camera"}) + kAck);
}

TEST_F(RouterSessionTest, ALineOrABlockPastItsBoundEndsTheConnection) {
    Client& client = Connect("me");
    // "0 " takes two bytes, so the line is exactly as long as allowed. With no newline yet it is
    // only held, and no answer is due.
    EXPECT_TRUE(
        client.session.Feed("INPUT LABELS:\n0 " + std::string(kMaxRouterLineBytes - 2, 'a')));
    EXPECT_FALSE(client.session.Feed("b"));
    EXPECT_FALSE(client.session.Feed("\n\nPING:\n\n"));  // nothing after it is taken
    EXPECT_EQ(client.Take(), "");

    Client& other = Connect("other");
    std::string many = "INPUT LABELS:\n";
    // The loop runs up to and including the bound, which makes one line too many. The block has no
    // closing blank line, so it is refused while still being read.
    for (std::size_t n = 0; n <= kMaxRouterBlockLines; ++n) {
        many += "0 a\n";
    }
    EXPECT_FALSE(other.session.Feed(many));
}

TEST_F(RouterSessionTest, ARouteReachesEveryClientAfterTheRequestersAck) {
    Client& me = Connect("me");
    Client& other = Connect("other");
    me.session.Feed("VIDEO OUTPUT ROUTING:\n7 0\n\n");
    EXPECT_EQ(me.Take(), kAck);
    EXPECT_EQ(other.Take(), "");  // nothing before the device took it
    site_.Complete();
    // The site refreshes everyone before it calls `done`, so the requester has already been told
    // when its own route ends; the session must not repeat the line then.
    EXPECT_EQ(me.Take(), Block("VIDEO OUTPUT ROUTING", {"7 0"}));  // once, not twice
    EXPECT_EQ(other.Take(), Block("VIDEO OUTPUT ROUTING", {"7 0"}));

    // A label is stored at once: the other client hears of it first, the requester after ACK.
    me.session.Feed("OUTPUT LABELS:\n7 Projector\n\n");
    EXPECT_EQ(other.Take(), Block("OUTPUT LABELS", {"7 Projector"}));
    // `SetLabels` tells `changed` while the requester's `Feed` is still running, so its session is
    // refreshed in the middle of its own request. The ACK must still come out ahead of the block.
    EXPECT_EQ(me.Take(), kAck + Block("OUTPUT LABELS", {"7 Projector"}));
}

TEST_F(RouterSessionTest, ARouteTheDeviceRefusedShowsTheTrueRouteToTheRequesterAlone) {
    Client& me = Connect("me");
    Client& other = Connect("other");
    // A refused route leaves `view` alone and does not tell `changed`, so only `done(false)`
    // speaks. The requester is shown the route that still holds, "2 2", in place of the "2 6" it
    // asked for.
    site_.deviceTakes = false;
    me.session.Feed("VIDEO OUTPUT ROUTING:\n2 6\n\n");
    EXPECT_EQ(me.Take(), kAck);
    site_.Complete();
    EXPECT_EQ(me.Take(), Block("VIDEO OUTPUT ROUTING", {"2 2"}));
    EXPECT_EQ(other.Take(), "");
}

TEST_F(RouterSessionTest, LocksShowFromEachClientsSideAndHoldAgainstOthers) {
    Client& me = Connect("me");
    Client& other = Connect("other");
    Client& boss = Connect("boss", Role::Admin);
    // The same lock reads differently on each side: O for its owner, L for everyone else.
    me.session.Feed("VIDEO OUTPUT LOCKS:\n4 O\n\n");
    EXPECT_EQ(me.Take(), kAck + Block("VIDEO OUTPUT LOCKS", {"4 O"}));
    EXPECT_EQ(other.Take(), Block("VIDEO OUTPUT LOCKS", {"4 L"}));
    boss.Take();

    // The other may neither route it (nothing is sent, even of a block's free outputs), nor
    // take or drop the lock, nor force it open without the role.
    for (const char* request :
         {"VIDEO OUTPUT ROUTING:\n0 1\n4 1\n\n", "VIDEO OUTPUT LOCKS:\n4 O\n\n",
          "VIDEO OUTPUT LOCKS:\n4 U\n\n", "VIDEO OUTPUT LOCKS:\n4 F\n\n"}) {
        other.session.Feed(request);
        EXPECT_EQ(other.Take(), kNak) << request;
    }
    // Output 0 is free, but it shared a block with the locked output 4. An empty queue shows that
    // every line is checked before any route is started.
    EXPECT_TRUE(site_.routes.empty());
    me.session.Feed("VIDEO OUTPUT ROUTING:\n4 1\n\n");  // the owner may
    EXPECT_EQ(me.Take(), kAck);
    site_.Complete();

    boss.session.Feed("VIDEO OUTPUT LOCKS:\n4 F\n\n");
    // The routing block is left over from `Complete()`, since nothing was taken from the boss
    // after it. The ACK belongs to the forced unlock.
    EXPECT_EQ(boss.Take(),
              Block("VIDEO OUTPUT ROUTING", {"4 1"}) + kAck + Block("VIDEO OUTPUT LOCKS", {"4 U"}));
    EXPECT_EQ(me.Take(),
              Block("VIDEO OUTPUT ROUTING", {"4 1"}) + Block("VIDEO OUTPUT LOCKS", {"4 U"}));
}

TEST_F(RouterSessionTest, AConnectionsLocksEndWithIt) {
    Client& me = Connect("me");
    Client& other = Connect("other");
    me.session.Feed("VIDEO OUTPUT LOCKS:\n0 O\n6 O\n\n");
    // Drops the news of the two locks being taken, so the last check on this client sees only what
    // comes afterwards.
    other.Take();
    site_.view.lockOwners[3] = "olivia";  // someone of the HTTP side
    clients_.erase(clients_.begin());     // the session goes before the site's updates
    // Has the same user name as the erased client but took no lock through its own session. After
    // `End()` the outputs held under "me" must be free and olivia's untouched.
    Client gone(site_, "me", Role::Operator);
    gone.session.End();
    EXPECT_EQ(site_.view.lockOwners[0], "");
    EXPECT_EQ(site_.view.lockOwners[6], "");
    EXPECT_EQ(site_.view.lockOwners[3], "olivia");
    // Olivia's lock was written straight into the model, so the first refresh afterwards reports
    // it together with the first release, in order of output. The search holds whether "6 U" comes
    // in the same block or a later one.
    EXPECT_NE(other.Take().find("VIDEO OUTPUT LOCKS:\n0 U\n3 L\n"), std::string::npos);
    gone.session.Refresh(site_.view);
    EXPECT_EQ(gone.Take(), "");  // an ended session says nothing more
}

TEST_F(RouterSessionTest, ARouteThatEndsAfterItsSessionIsNoHarm) {
    auto client = std::make_unique<Client>(site_, "me", Role::Operator);
    client->session.Start();
    client->session.Feed("VIDEO OUTPUT ROUTING:\n0 3\n\n");
    // The queued closure still holds the session's `done` callback. `Complete()` then calls it
    // with the session gone: the route must be made, protocol input 3 being stored as 4, and the
    // callback must not touch the dead session.
    client.reset();
    site_.Complete();
    EXPECT_EQ(site_.view.routes[0], 4);
}

TEST(RouterBlocksTest, BlocksAndLinesAreTakenApartAsTheProtocolWritesThem) {
    RouterBlockReader reader;
    // Trailing blanks and the CR do not count as part of a line. No blank line has come yet, so
    // the block stays open and nothing is returned.
    auto fed = reader.Feed("VIDEO OUTPUT ROUTING:  \r\n3 2\r\n");
    EXPECT_TRUE(fed.blocks.empty());
    // The first blank line closes the routing block. Further ones, even with spaces or tabs in
    // them, make no empty blocks, and a line holding one space is enough to close PING.
    fed = reader.Feed("\r\n\n \t\nPING:\n \n");
    ASSERT_EQ(fed.blocks.size(), 2u);
    EXPECT_EQ(fed.blocks[0], (RouterBlock{"VIDEO OUTPUT ROUTING:", {"3 2"}}));
    EXPECT_EQ(fed.blocks[1], (RouterBlock{"PING:", {}}));
    EXPECT_EQ(HeaderName("PING:"), "PING");
    EXPECT_EQ(HeaderName(":"), std::nullopt);
    EXPECT_EQ(HeaderName("PING"), std::nullopt);
    // Blanks at the end of the text are kept, as they may belong to a label. "3 " is a number with
    // an empty text, while "3" without the space is no indexed line at all.
    EXPECT_EQ(IndexedLine("3 Apple TV  "), (std::pair<int, std::string_view>{3, "Apple TV  "}));
    EXPECT_EQ(IndexedLine("3 "), (std::pair<int, std::string_view>{3, ""}));
    for (const char* bad : {"3", " 3 x", "1234 x", "x 3", "0x1 2"}) {
        EXPECT_EQ(IndexedLine(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(RouterBlockText("OUTPUT LABELS", {"0 A", "1 B"}), "OUTPUT LABELS:\n0 A\n1 B\n\n");
}

}  // namespace
