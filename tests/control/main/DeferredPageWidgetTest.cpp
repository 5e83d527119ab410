// A page whose controls are built only when it is first shown: once shown, its controls show
// exactly what those of a page built at once show after the same replies and commands.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <map>
#include <memory>

#include "control/edid/EdidControls.h"
#include "control/edid/EdidPageWidget.h"
#include "control/ipconfig/IpConfigPageWidget.h"
#include "control/network/Ipv4Address.h"
#include "control/network/NetConnectPageWidget.h"
#include "control/system/SystemPageWidget.h"
#include "tests/control/network/NetworkFakes.h"
#include "tests/support/PageFixture.h"

namespace {

// What a control shows, as far as an operator or a screen reader can tell.
QString Shown(QWidget& control, QWidget& page) {
    QStringList shown{
        control.isVisibleTo(&page) ? QStringLiteral("shown") : QStringLiteral("hidden"),
        control.isEnabled() ? QStringLiteral("on") : QStringLiteral("off"),
        control.accessibleName(), control.accessibleDescription()};
    if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
        shown << button->text() << QString::number(button->isChecked());
    } else if (auto* combo = qobject_cast<QComboBox*>(&control)) {
        for (int i = 0; i < combo->count(); ++i) {
            shown << combo->itemText(i);
        }
        shown << QString::number(combo->currentIndex());
    } else if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
        shown << edit->text();
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(&control)) {
        shown << box->toPlainText();
    } else if (auto* label = qobject_cast<QLabel*>(&control)) {
        shown << label->text();
    } else if (auto* bar = qobject_cast<QProgressBar*>(&control)) {
        shown << QString::number(bar->maximum()) << QString::number(bar->value());
    }
    return shown.join(QLatin1Char('|'));
}

// Every control of `page`, by its identifier and class, in the order they were made.
std::multimap<QString, QString> ShownControls(QWidget& page) {
    std::multimap<QString, QString> all;
    for (QWidget* control : page.findChildren<QWidget*>()) {
        all.emplace(control->objectName() + QLatin1Char(' ') +
                        QString::fromLatin1(control->metaObject()->className()),
                    Shown(*control, page));
    }
    return all;
}

// The same page twice, each with the device and links of its own: built at once, and built
// when first shown.
template <class Widget>
struct PagePair {
    template <class Make>
    explicit PagePair(Make make)
        : now(make(nowSide, PageBuild::Now)), later(make(laterSide, PageBuild::WhenNeeded)) {
        nowSide.links.serialOpen = 1;
        laterSide.links.serialOpen = 1;
    }
    // `drive(side, page)` on both; then the later page is shown and must show the same.
    template <class Drive>
    void ExpectSameOnceShown(Drive drive) {
        drive(nowSide, *now);
        drive(laterSide, *later);
        EXPECT_FALSE(later->IsBuilt());
        EXPECT_TRUE(later->template findChildren<QAbstractButton*>().isEmpty());
        now->show();
        later->show();
        ASSERT_TRUE(later->IsBuilt());
        EXPECT_EQ(ShownControls(*later), ShownControls(*now));
    }

    PageEnvironment nowSide;
    PageEnvironment laterSide;
    std::unique_ptr<Widget> now;
    std::unique_ptr<Widget> later;
};

TEST(DeferredPageWidget, EdidPage_ShowsTheReportedSettingAndTheWaitOnceShown) {
    PagePair<EdidPageWidget> pages([](PageEnvironment& side, PageBuild build) {
        return std::make_unique<EdidPageWidget>(side.context, nullptr, build);
    });
    pages.ExpectSameOnceShown([](PageEnvironment& side, EdidPageWidget& page) {
        page.Page().InitPage();
        side.device.edid[1] = {3, kOptionHdr | kAudio51 | 0x20};
        page.Page().ShowInputSetting(2);
        side.device.edid[5] = {7, kAudio20};  // a copy mode hides the options
        page.Page().ShowInputSetting(6);
        page.Page().ReadInput(4);
    });
}

TEST(DeferredPageWidget, IpConfigPage_ShowsTheReportedRecordOnceShown) {
    PagePair<IpConfigPageWidget> pages([](PageEnvironment& side, PageBuild build) {
        return std::make_unique<IpConfigPageWidget>(side.context, nullptr, build);
    });
    pages.ExpectSameOnceShown([](PageEnvironment& side, IpConfigPageWidget& page) {
        side.device.netRecord = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 192, 168, 1, 50,
                                 255,  255,  255,  0,    192,  168,  1,   1,   1};  // DHCP
        page.Page().ShowIpConfig();
    });
}

TEST(DeferredPageWidget, NetworkPage_ShowsItsStartStateOnceShown) {
    RecordingTextSink sinks[2];
    int made = 0;
    PagePair<NetConnectPageWidget> pages([&](PageEnvironment& side, PageBuild build) {
        auto host = std::make_unique<FakeLocalHost>();
        host->interfaces = {ipv4::FromOctets({127, 0, 0, 1})};
        return std::make_unique<NetConnectPageWidget>(
            side.context, sinks[made++],
            NetConnectSystem{std::move(host), std::make_unique<RecordingUrlOpener>()}, nullptr,
            build);
    });
    pages.ExpectSameOnceShown(
        [](PageEnvironment&, NetConnectPageWidget& page) { page.Page().InitPage(); });
}

TEST(DeferredPageWidget, SystemPage_ShowsTheDebugStateTheDeviceReportedOnceShown) {
    PagePair<SystemPageWidget> pages([](PageEnvironment& side, PageBuild build) {
        return std::make_unique<SystemPageWidget>(side.context, nullptr, build);
    });
    pages.ExpectSameOnceShown(
        [](PageEnvironment&, SystemPageWidget& page) { page.Page().SetDebugState(0); });
}

}  // namespace
