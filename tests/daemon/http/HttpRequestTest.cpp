// The HTTP API's request layer without a network: bodies and parameters checked into values,
// the routing table's matching, the listen plan and the metrics text.
#include <gtest/gtest.h>

#include "daemon/http/ApiBodies.h"
#include "daemon/http/ApiRoutes.h"
#include "daemon/http/ListenPlan.h"
#include "daemon/http/MetricsText.h"
#include "daemon/http/RequestHeaders.h"

namespace {

// Hands plain strings to the request layer and checks the values or refusals that come back; no
// server, device or user store takes part. The parsers return a result whose value is empty when
// the input is refused, so a test asserts on the value before it looks inside. Route matching
// reports failure differently, with a null route and a flag telling whether the path exists under
// another method. The tests share no state and can run in any order.
TEST(HttpRequestTest, RouteBodiesTakeNumbersLabelsAndAllOnly) {
    // A port is given by number or by label: {3, {}} is port 3 and {0, "Apple TV"} a label, 0
    // being no valid port. An empty one as output stands for "all".
    struct Case {
        const char* body;
        bool ok;
        PortRef input;
        PortRef output;
    };
    // The refused bodies mark the limits: ports are whole numbers from 1 to 8, "all" is good for
    // an output but not for an input, a label may not be empty, force must be a real boolean, and
    // the body must be a JSON object.
    const Case cases[] = {
        {R"({"input": 3, "output": 6})", true, {3, {}}, {6, {}}},
        {R"({"input": "Apple TV", "output": "all"})", true, {0, "Apple TV"}, {}},
        {R"({"input": 1, "output": "Projector left", "force": true})",
         true,
         {1, {}},
         {0, "Projector left"}},
        {R"({"input": 0, "output": 1})", false, {}, {}},
        {R"({"input": 9, "output": 1})", false, {}, {}},
        {R"({"input": 2.5, "output": 1})", false, {}, {}},
        {R"({"input": "all", "output": 1})", false, {}, {}},
        {R"({"input": "", "output": 1})", false, {}, {}},
        {R"({"input": 1, "output": true})", false, {}, {}},
        {R"({"input": 1, "output": 1, "force": "yes"})", false, {}, {}},
        {R"({"input": 1})", false, {}, {}},
        {R"([1, 2])", false, {}, {}},
        {"input=1&output=2", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseRouteBody(c.body);
        // Fatal on purpose: going on would read a value that is not there.
        ASSERT_EQ(parsed.value.has_value(), c.ok) << c.body << ": " << parsed.error;
        if (c.ok) {
            EXPECT_EQ(parsed.value->input, c.input) << c.body;
            EXPECT_EQ(parsed.value->output, c.output) << c.body;
        } else {
            EXPECT_FALSE(parsed.error.empty()) << c.body;
        }
    }
}

TEST(HttpRequestTest, LabelsScenesAndUndoBodies) {
    const auto labels = ParseLabelsBody(R"({"outputs": ["a","b","c","d","e","f","g","h"]})");
    ASSERT_TRUE(labels.value) << labels.error;
    // A list that was not sent stays unset, which differs from a list of empty labels.
    EXPECT_FALSE(labels.value->inputs);
    EXPECT_EQ((*labels.value->outputs)[7], "h");
    // Refused in turn: seven labels instead of eight, numbers instead of texts, and a body with
    // neither list.
    EXPECT_FALSE(ParseLabelsBody(R"({"inputs": ["a","b","c","d","e","f","g"]})").value);
    EXPECT_FALSE(ParseLabelsBody(R"({"inputs": [1,2,3,4,5,6,7,8]})").value);
    EXPECT_FALSE(ParseLabelsBody(R"({})").value);

    const auto routes =
        ParseSceneBody(R"({"routes": [{"device": "rack", "output": 2, "input": "Apple TV"}]})");
    ASSERT_TRUE(routes.value) << routes.error;
    EXPECT_EQ((*routes.value->routes)[0].input.label, "Apple TV");
    const auto current =
        ParseSceneBody(R"({"from_current": [{"device": "a", "outputs": [1, 8]}]})");
    ASSERT_TRUE(current.value) << current.error;
    EXPECT_EQ((*current.value->fromCurrent)[0].outputs.size(), 2u);
    // A scene takes either routes or from_current, not both and not neither. Each route names its
    // device and one single output, so "all" is refused here, and outputs start at 1.
    for (const char* bad : {R"({"routes": [], "from_current": []})", R"({})",
                            R"({"routes": [{"device": "a", "output": "all", "input": 1}]})",
                            R"({"routes": [{"output": 1, "input": 1}]})",
                            R"({"from_current": [{"device": "a", "outputs": [0]}]})"}) {
        EXPECT_FALSE(ParseSceneBody(bad).value) << bad;
    }

    // An empty body is allowed for undo and means one change, unlike a route body, which must be
    // there.
    EXPECT_EQ(ParseUndoBody("").value->count, 1u);
    EXPECT_TRUE(ParseUndoBody(R"({"count": 3, "site": true})").value->site);
    EXPECT_FALSE(ParseUndoBody(R"({"count": 0})").value);
    // A whole number, but beyond the largest count accepted.
    EXPECT_FALSE(ParseUndoBody(R"({"count": 1e9})").value);
}

TEST(HttpRequestTest, NetworkBodiesBecomeAnIpRecordCommand) {
    const auto command = ParseNetworkBody(R"({"address": "10.0.0.7", "dhcp": false})");
    ASSERT_TRUE(command.value) << command.error;
    EXPECT_EQ(command.value->kind, DeviceCommand::Kind::NetRecord);
    // The first part of the address is the highest byte: 10, 0, 0, 7 gives 0x0A, 0x00, 0x00, 0x07.
    EXPECT_EQ(command.value->address, 0x0A000007u);
    // A field left out stays unset, whereas the dhcp value false below was sent and has to be kept
    // as such.
    EXPECT_FALSE(command.value->mask);
    EXPECT_EQ(command.value->dhcp, false);
    // At least one field is needed, an address has four parts, a mask is no prefix length, dhcp is
    // no text, and IPv6 is refused.
    for (const char* bad : {R"({})", R"({"address": "10.0.0"})", R"({"mask": 24})",
                            R"({"dhcp": "no"})", R"({"gateway": "::1"})"}) {
        EXPECT_FALSE(ParseNetworkBody(bad).value) << bad;
    }
}

TEST(HttpRequestTest, QueriesAndPathsArePercentDecodedOnce) {
    // Both "%20" and "+" become a space, the empty item between the two ampersands is dropped, and
    // "flag" without an equals sign gets an empty value.
    const auto query = ParseQuery("device=rack%20A&since=2026-12-21T10:00:00Z&x=a+b&&flag");
    ASSERT_TRUE(query.value);
    const QueryItems expected = {
        {"device", "rack A"}, {"since", "2026-12-21T10:00:00Z"}, {"x", "a b"}, {"flag", ""}};
    EXPECT_EQ(*query.value, expected);
    // Three bad escapes: no hexadecimal digits, one digit missing, and an encoded zero byte.
    EXPECT_FALSE(ParseQuery("a=%zz").value);
    EXPECT_FALSE(ParseQuery("a=%0").value);
    EXPECT_FALSE(ParseQuery("a=%00").value);

    const auto history = ParseHistoryParams(*query.value);
    EXPECT_FALSE(history.value);  // x and flag are no history parameters
    const auto since = ParseHistoryParams({{"since", "2026-12-21T10:00:00Z"}, {"limit", "5"}});
    ASSERT_TRUE(since.value) << since.error;
    // The time becomes milliseconds since 1970 in UTC; a plain number, as below, is taken as such
    // milliseconds already.
    EXPECT_EQ(since.value->since, 1797847200000);
    EXPECT_EQ(since.value->limit, 5u);
    EXPECT_EQ(ParseHistoryParams({{"since", "1797847200000"}}).value->since, 1797847200000);
    EXPECT_FALSE(ParseHistoryParams({{"since", "yesterday"}}).value);
    EXPECT_FALSE(ParseHistoryParams({{"limit", "-1"}}).value);

    EXPECT_EQ(*ParseSinceSeq({{"since", "41"}}).value, 41);
    // Two levels: the parse succeeds, so the result has a value, but that value is itself empty
    // because no number was given.
    EXPECT_FALSE(*ParseSinceSeq({}).value);
    EXPECT_FALSE(ParseSinceSeq({{"since", "x"}}).value);
}

TEST(HttpRequestTest, TheTableMatchesPathsWithTheirParameters) {
    // The path is split before it is decoded, so "%2F" becomes a slash inside the name and does
    // not start a new segment.
    auto match = MatchRoute(ApiMethod::Get, "/api/scenes/Evening%2FLate%20show");
    ASSERT_NE(match.route, nullptr);
    EXPECT_EQ(match.route->id, ApiRouteId::Scene);
    EXPECT_EQ(match.params.at("name"), "Evening/Late show");

    match = MatchRoute(ApiMethod::Delete, "/api/devices/rack/outputs/3/lock");
    ASSERT_NE(match.route, nullptr);
    EXPECT_EQ(match.route->id, ApiRouteId::Unlock);
    EXPECT_EQ(match.params.at("output"), "3");

    match = MatchRoute(ApiMethod::Put, "/api/devices/rack");
    EXPECT_EQ(match.route, nullptr);
    EXPECT_TRUE(match.pathKnown);  // 405, not 404
    // An empty segment, an encoded zero byte, a missing leading slash or a segment too many makes
    // the path unknown altogether, so pathKnown must be false as well.
    for (const char* unknown : {"/api/devices/", "/api/devices//route", "/api/scenes/%00", "/api",
                                "", "api/devices", "/api/devices/rack/route/x"}) {
        match = MatchRoute(ApiMethod::Post, unknown);
        EXPECT_EQ(match.route, nullptr) << unknown;
        EXPECT_FALSE(match.pathKnown) << unknown;
    }
    EXPECT_EQ(ParsePortNumber("8").value, 8);
    // Exactly one digit from 1 to 8 is accepted; even "01" is refused.
    for (const char* bad : {"0", "9", "01", "", "3a", "-1"}) {
        EXPECT_FALSE(ParsePortNumber(bad).value) << bad;
    }
}

TEST(HttpRequestTest, WithoutUsersOnlyLoopbackAddressesAreListenedOn) {
    const std::vector<std::string> listen{"127.0.0.1:8080", "[::1]:8080", "192.0.2.10:8080"};
    // With true, the public address is left out with a warning, and there is no error since two
    // loopback addresses remain.
    auto plan = PlanListeners(listen, true);
    EXPECT_EQ(plan.error, "");
    EXPECT_EQ(plan.addresses, (std::vector<ListenAddress>{{"127.0.0.1", 8080}, {"::1", 8080}}));
    ASSERT_EQ(plan.warnings.size(), 1u);
    EXPECT_NE(plan.warnings[0].find("192.0.2.10:8080"), std::string::npos);

    plan = PlanListeners(listen, false);
    EXPECT_EQ(plan.addresses.size(), 3u);
    EXPECT_TRUE(plan.warnings.empty());

    // Here nothing would be left to listen on, so it is an error and no longer a warning. A host
    // name is an error even with users, as only numeric addresses are taken.
    EXPECT_FALSE(PlanListeners({"192.0.2.10:8080"}, true).error.empty());
    EXPECT_FALSE(PlanListeners({"host:8080"}, false).error.empty());
    // The whole range starting with 127 is loopback, not just 127.0.0.1.
    EXPECT_TRUE(IsLoopback("127.9.8.7"));
    EXPECT_FALSE(IsLoopback("128.0.0.1"));
}

TEST(HttpRequestTest, CredentialsAreTakenFromTheirHeaders) {
    EXPECT_EQ(CookieValue("theme=dark; lumarix_session=abc123; x=1", "lumarix_session"), "abc123");
    EXPECT_EQ(CookieValue("lumarix_session=\"q\"", "lumarix_session"), "q");
    // The cookie's name must match in full; a longer name that starts the same way does not count.
    EXPECT_EQ(CookieValue("lumarix_session_old=zz", "lumarix_session"), std::nullopt);
    EXPECT_EQ(CookieValue("", "lumarix_session"), std::nullopt);
    // Extra spaces before the token are skipped and the scheme's case is ignored, but a space has
    // to separate the two and the token may not be empty.
    EXPECT_EQ(BearerToken("Bearer  t0k"), "t0k");
    EXPECT_EQ(BearerToken("bearer t0k"), "t0k");
    for (const char* bad : {"Basic dTpw", "Bearer", "Bearer   ", "Bearert0k", ""}) {
        EXPECT_EQ(BearerToken(bad), std::nullopt) << bad;
    }
}

TEST(HttpRequestTest, MetricsLabelsAreEscaped) {
    MetricsSnapshot s;
    // A quote, a backslash and a line break in one name: the three characters the Prometheus text
    // format escapes in label values.
    s.devices.push_back({"a\"b\\c\nd", true, {{"ok", 2}}, 1});
    s.secondsBounds = {0.005, 0.1};
    s.secondsCounts = {1, 2};
    s.commandCount = 2;
    s.secondsSum = 0.125;
    const auto text = MetricsText(s);
    // In this raw string \n is a backslash and an n. A real line break in the output would cut the
    // sample in two.
    EXPECT_NE(text.find(R"(lumarix_device_up{device="a\"b\\c\nd"} 1)"), std::string::npos) << text;
    EXPECT_NE(text.find("lumarix_command_seconds_bucket{le=\"0.005\"} 1\n"), std::string::npos)
        << text;
    // The last bucket has no upper bound, so it must equal the commandCount of 2.
    EXPECT_NE(text.find("lumarix_command_seconds_bucket{le=\"+Inf\"} 2\n"), std::string::npos);
}

}  // namespace
