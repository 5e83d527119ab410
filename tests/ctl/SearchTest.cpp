// lumarixctl search inside network namespaces of the test's own: the broadcast reaches only the
// two simulators on the far side of a veth pair.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

#include "tests/ctl/CtlProcess.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/SimProcess.h"

namespace {

TEST(CtlSearch, FindsEveryDevice_FromTheGivenAndFromThePagesOwnLocalAddress) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "network namespaces need root (CI runs as root)";
    }
    NetworkNamespaces ns(QStringLiteral("10.213.78.1"),
                         {QStringLiteral("10.213.78.21"), QStringLiteral("10.213.78.22")});
    ASSERT_TRUE(ns.Ok()) << ns.Error().toStdString();
    const std::vector<std::string> inDevices{"ip", "netns", "exec", ns.Devices().toStdString()};
    SimProcess a({"--udp", "10.213.78.21", "--name", "HALL-A", "--stdin"}, {}, inDevices);
    SimProcess b({"--udp", "10.213.78.22", "--name", "HALL-B", "--stdin"}, {}, inDevices);
    ASSERT_TRUE(a.WaitFor("ready") && b.WaitFor("ready")) << a.Output() << b.Output();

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
    std::set<std::pair<QString, QString>> found;
    for (const auto& d : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array()) {
        found.insert(
            {d[QStringLiteral("address")].toString(), d[QStringLiteral("name")].toString()});
    }
    EXPECT_EQ(found, (std::set<std::pair<QString, QString>>{
                         {QStringLiteral("10.213.78.21"), QStringLiteral("HALL-A")},
                         {QStringLiteral("10.213.78.22"), QStringLiteral("HALL-B")}}))
        << json;

    const std::string text = search({QStringLiteral("--wait"), QStringLiteral("1500")});
    EXPECT_NE(text.find("10.213.78.21  HALL-A"), std::string::npos) << text;
    EXPECT_NE(text.find("10.213.78.22  HALL-B"), std::string::npos) << text;
}

}  // namespace
