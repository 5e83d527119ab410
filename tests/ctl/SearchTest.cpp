// lumarixctl search inside network namespaces of the test's own: the broadcast reaches only the
// two simulators on the far side of a veth pair.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <set>

#include "tests/ctl/CtlProcess.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/SimProcess.h"

namespace {

// Runs lumarixctl at one end of a private network and two simulators at the other, to check which
// devices a search lists and which addresses are refused as a device link. Each test builds its
// own namespaces and address range, 10.213.78.x or 10.213.79.x, and so does not depend on the
// other. The namespaces must exist before anything can be started in them, and both simulators
// must be ready before lumarixctl runs, or a missing answer would mean nothing. Without root both
// tests are skipped.
TEST(CtlSearch, FindsEveryDevice_FromTheGivenAndFromThePagesOwnLocalAddress) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "network namespaces need root (CI runs as root)";
    }
    NetworkNamespaces ns(QStringLiteral("10.213.78.1"),
                         {QStringLiteral("10.213.78.21"), QStringLiteral("10.213.78.22")});
    ASSERT_TRUE(ns.Ok()) << ns.Error().toStdString();
    // Goes in front of the simulator's own command line, so that the process starts inside the
    // devices' namespace.
    const std::vector<std::string> inDevices{"ip", "netns", "exec", ns.Devices().toStdString()};
    SimProcess a({"--udp", "10.213.78.21", "--name", "HALL-A", "--stdin"}, {}, inDevices);
    SimProcess b({"--udp", "10.213.78.22", "--name", "HALL-B", "--stdin"}, {}, inDevices);
    // Should `a` not come up, && leaves out the wait for `b`; the output of both is printed either
    // way.
    ASSERT_TRUE(a.WaitFor("ready") && b.WaitFor("ready")) << a.Output() << b.Output();

    // Runs one search in the PC's namespace and returns its standard output. A bad exit code is
    // recorded but does not end the test, so the comparison that follows still prints what was
    // found.
    const auto search = [&](QStringList options) {
        QProcess p;
        p.start(QStringLiteral("ip"),
                QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns.Pc(),
                            QStringLiteral(LUMARIXCTL_PATH), QStringLiteral("search")} +
                    options);
        p.waitForFinished(30000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().toStdString();
    };
    const std::string json =
        search({QStringLiteral("--local"), QStringLiteral("10.213.78.1"), QStringLiteral("--wait"),
                QStringLiteral("1500"), QStringLiteral("--json")});
    // A set, because the order in which the devices answer is not fixed. It also means that a
    // device listed twice would not be noticed here.
    std::set<std::pair<QString, QString>> found;
    for (const auto& d : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array()) {
        found.insert(
            {d[QStringLiteral("address")].toString(), d[QStringLiteral("name")].toString()});
    }
    // Compares the whole set, so an extra device fails the test just as a missing one does.
    EXPECT_EQ(found, (std::set<std::pair<QString, QString>>{
                         {QStringLiteral("10.213.78.21"), QStringLiteral("HALL-A")},
                         {QStringLiteral("10.213.78.22"), QStringLiteral("HALL-B")}}))
        << json;

    // Now without --local, so the program has to find the address to search from itself, and
    // without --json, to check the text form too. The two spaces between address and name are part
    // of what is expected.
    const std::string text = search({QStringLiteral("--wait"), QStringLiteral("1500")});
    EXPECT_NE(text.find("10.213.78.21  HALL-A"), std::string::npos) << text;
    EXPECT_NE(text.find("10.213.78.22  HALL-B"), std::string::npos) << text;
}

// A device link reaches one device: addresses that would reach every switcher on the network
// (or none) are refused, and only the search broadcasts. Inside namespaces, so that nothing
// leaves the test even where the refusal fails.
TEST(CtlSearch, BroadcastAndMulticastAddresses_AreRefusedAsDeviceLinks) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "network namespaces need root (CI runs as root)";
    }
    NetworkNamespaces ns(QStringLiteral("10.213.79.1"),
                         {QStringLiteral("10.213.79.21"), QStringLiteral("10.213.79.22")});
    ASSERT_TRUE(ns.Ok()) << ns.Error().toStdString();
    const std::vector<std::string> inDevices{"ip", "netns", "exec", ns.Devices().toStdString()};
    SimProcess a({"--udp", "10.213.79.21", "--stdin"}, {}, inDevices);
    SimProcess b({"--udp", "10.213.79.22", "--stdin"}, {}, inDevices);
    ASSERT_TRUE(a.WaitFor("ready") && b.WaitFor("ready")) << a.Output() << b.Output();

    struct Case {
        const char* link;  // for --udp, or LUMARIX_LINK with "udp:"
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"255.255.255.255", 2, "255.255.255.255 is the broadcast address"},
        {"udp:255.255.255.255", 2, "255.255.255.255 is the broadcast address"},
        {"10.213.79.255", 3, "is the broadcast address of a network of this machine"},
        {"224.0.0.1", 2, "224.0.0.1 is a multicast address"},
        {"0.0.0.0", 2, "0.0.0.0 is the unspecified address"},
    };
    for (const auto& c : cases) {
        QProcess p;
        QStringList args{QStringLiteral("netns"), QStringLiteral("exec"), ns.Pc(),
                         QStringLiteral(LUMARIXCTL_PATH)};
        const QString link = QString::fromLatin1(c.link);
        if (link.startsWith(QStringLiteral("udp:"))) {
            // setProcessEnvironment() replaces the whole environment, so the copy starts from the
            // current one; `ip` and the program then still find PATH and the rest.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LUMARIX_LINK"), link);
            p.setProcessEnvironment(env);
        } else {
            args << QStringLiteral("--udp") << link;
        }
        p.start(QStringLiteral("ip"), args << QStringLiteral("--timeout") << QStringLiteral("500")
                                           << QStringLiteral("power") << QStringLiteral("off"));
        ASSERT_TRUE(p.waitForFinished(30000));
        const std::string err = p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode(), c.status) << c.link << ": " << err;
        EXPECT_NE(err.find(c.text), std::string::npos) << c.link << ": " << err;
    }
    // Looked at once after all the cases: a request that got out in any of them would have left
    // this mark in a simulator's output.
    EXPECT_FALSE(a.Said("<- @") || b.Said("<- @")) << a.Output() << b.Output();
}

}  // namespace
