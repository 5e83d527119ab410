// lumarixctl starts many times a minute in scripts: it links no network library beyond the C
// library's sockets, and a command that speaks no TLS loads no OpenSSL either.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>

#include "tests/ctl/CtlFixture.h"
#include "tests/ctl/CtlProcess.h"
#include "tests/support/FreePort.h"

namespace {

// Qt Network with what it brings along: the proxy resolver and Kerberos.
constexpr const char* kNeverLoaded[] = {"libQt6Network", "libproxy", "libgssapi", "libkrb5",
                                        "libk5crypto"};

std::string Ldd(const char* program) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QString::fromUtf8(program)});
    EXPECT_TRUE(ldd.waitForFinished(30000));
    EXPECT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    return ldd.readAllStandardOutput().toStdString();
}

TEST(CtlLibraries, TheProgramLinksNoNetworkLibrary) {
    const std::string linked = Ldd(LUMARIXCTL_PATH);
    ASSERT_NE(linked.find("libQt6Core"), std::string::npos) << linked;
    for (const char* name : kNeverLoaded) {
        EXPECT_EQ(linked.find(name), std::string::npos) << name << " in\n" << linked;
    }
    for (const char* tls : {"libssl", "libcrypto"}) {
        EXPECT_EQ(linked.find(tls), std::string::npos) << tls << " is loaded only for TLS";
    }
}

class CtlLoadedLibraries : public CtlTest {};

TEST_F(CtlLoadedLibraries, AStatusLoadsNoNetworkLibraryWhileItRuns) {
    // The dynamic linker's own account of every object loaded, those opened at run time too.
    Sim(7);
    const std::string port = std::to_string(FreeLoopbackPort(SOCK_DGRAM));
    SimProcess& udp = *sims.emplace_back(std::make_unique<SimProcess>(
        std::vector<std::string>{"--udp", "127.0.0.1", "--udp-port", port, "--stdin"},
        config.Root()));
    ASSERT_TRUE(udp.WaitFor("ready")) << udp.Output();
    setenv("LD_DEBUG", "libs", 1);
    const CtlResult serial = RunCtl(Q({"--port", "COM7", "status"}));
    const CtlResult network = RunCtl(Q({"--udp", ("127.0.0.1:" + port).c_str(), "status"}));
    unsetenv("LD_DEBUG");
    for (const CtlResult* run : {&serial, &network}) {
        EXPECT_EQ(run->status, 0) << run->err.substr(run->err.size() -
                                                     std::min<std::size_t>(run->err.size(), 2000));
        ASSERT_NE(run->err.find("libQt6Core"), std::string::npos) << "LD_DEBUG said nothing";
        for (const char* name : kNeverLoaded) {
            EXPECT_EQ(run->err.find(name), std::string::npos) << name;
        }
        EXPECT_EQ(run->err.find("libssl"), std::string::npos);
    }
}

}  // namespace
