// Lumarix's window as a screen reader meets it: every control through the accessibility layer,
// hidden ones included, and the order in which Tab visits them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "control/edid/EdidControls.h"
#include "control/main/MainWindow.h"
#include "control/network/IpAddressEdit.h"
#include "control/network/Ipv4Address.h"
#include "control/routing/RoutingGrid.h"
#include "tests/control/main/ShowWindow.h"
#include "tests/support/PortFixture.h"

namespace {

QString Name(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

QString Description(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
}

// Parts of a composite control (a combo box's editor and list, the tab bar's scroll arrows, the
// menu bar's overflow button) are the toolkit's, not ours.
bool IsToolkitPart(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (qobject_cast<QComboBox*>(up) || qobject_cast<QTabBar*>(up) ||
            qobject_cast<QMenuBar*>(up)) {
            return true;
        }
    }
    return false;
}

bool IsRouteLabel(const QWidget* widget) {
    for (const RoutingRow& row : kRoutingRows) {
        if (widget->objectName() == QString::number(row.labelId)) {
            return true;
        }
    }
    return false;
}

bool IsOctetField(const QWidget* widget) {
    return qobject_cast<IpAddressEdit*>(widget->parentWidget()) != nullptr;
}

// The value a box shows, for the boxes that show one; no value for every other control.
std::optional<QString> ShownValue(QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit != nullptr && !IsOctetField(edit)) {
        return edit->text();
    }
    if (auto* address = qobject_cast<IpAddressEdit*>(widget)) {
        return address->IsBlank() ? QString()
                                  : QString::fromStdString(ipv4::ToDotted(address->Address()));
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return combo->currentText();
    }
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && IsRouteLabel(label)) {
        return label->text();
    }
    return std::nullopt;
}

bool IsOperated(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<IpAddressEdit*>(widget) || qobject_cast<QTabWidget*>(widget);
}

// The window's own controls and each page's, visible or hidden: the scopes in which a screen
// reader must tell controls apart.
std::map<QString, std::vector<QWidget*>> ControlsByScope(MainWindow& window) {
    auto& tabs = *window.findChild<QTabWidget*>(QStringLiteral("1002"));
    std::map<QString, std::vector<QWidget*>> scopes;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (IsToolkitPart(widget) || (!IsOperated(widget) && !ShownValue(widget))) {
            continue;
        }
        QString scope = QStringLiteral("main window");
        for (int i = 0; i < tabs.count(); ++i) {
            if (tabs.widget(i)->isAncestorOf(widget)) {
                scope = tabs.tabText(i);
            }
        }
        scopes[scope].push_back(widget);
    }
    return scopes;
}

// What a screen reader can tell: every control is named; a box that shows a value is named by
// it and described by what it is; no two controls of one scope sound the same.
void ExpectTellable(MainWindow& window) {
    for (const auto& [scope, controls] : ControlsByScope(window)) {
        std::set<QString> heard;
        for (QWidget* widget : controls) {
            const QString name = Name(widget);
            const QString description = Description(widget);
            const QString where = scope + QStringLiteral(" / ") + widget->objectName() +
                                  QStringLiteral(" ") +
                                  QString::fromLatin1(widget->metaObject()->className());
            EXPECT_FALSE(name.isEmpty()) << qPrintable(where);
            if (const auto value = ShownValue(widget)) {
                EXPECT_FALSE(description.isEmpty()) << qPrintable(where);
                if (!value->isEmpty()) {
                    EXPECT_EQ(name, *value) << qPrintable(where);
                }
            }
            EXPECT_TRUE(heard.insert(name + QLatin1Char('|') + description).second)
                << qPrintable(where) << " sounds like another control: " << qPrintable(name)
                << " / " << qPrintable(description);
        }
    }
}

std::string Hex(int byte) {
    return QStringLiteral(" %1").arg(byte, 2, 16, QLatin1Char('0')).toStdString();
}

void Feed(MainWindow& window, const std::string& frame) {
    for (const char c : frame) {
        window.Dialog().FeedChar(static_cast<unsigned char>(c));
    }
}

// The device's full state (input 3 on output 6, input 8 on output 2, the rest on input 1; all
// inputs at 4K2K@60Hz with HDR; named "Lobby"), then its network record.
void FillFromDevice(MainWindow& window) {
    std::string full = "@ 0e";
    for (int output = 1; output <= 8; ++output) {
        const int input = output == 6 ? 2 : output == 2 ? 7 : 0;
        full += Hex(input) + Hex(2) + Hex(0x82);
    }
    const std::string name = "Lobby";
    for (std::size_t i = 0; i < 16; ++i) {
        full += Hex(i < name.size() ? name[i] : 0);
    }
    Feed(window, full + " #");
    std::string net = "@ 40";
    for (const int byte : {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 192, 168, 1, 50, 255, 255, 255, 0,
                           192, 168, 1, 1, 0}) {
        net += Hex(byte);
    }
    Feed(window, net + " #");
}

class AccessibilityTest : public ::testing::Test {
protected:
    AccessibilityTest() { EXPECT_TRUE(ShowWindow(window_)); }

    PortFixture ports_;  // a private, empty port map
    MainWindow window_;
};

TEST_F(AccessibilityTest, FreshWindow_EveryControlOfEveryPageIsNamedAndTellable) {
    ExpectTellable(window_);
}

TEST_F(AccessibilityTest, FilledFromDevice_ValueBoxesAreNamedByWhatTheyShow) {
    FillFromDevice(window_);
    auto& routeLabel = *window_.findChild<QLabel*>(QStringLiteral("1065"));
    ASSERT_EQ(routeLabel.text(), QStringLiteral("3"));
    EXPECT_EQ(Name(&routeLabel), QStringLiteral("3"));
    EXPECT_EQ(Description(&routeLabel), QStringLiteral("Output 6 route"));
    auto* nameBox = window_.findChild<QLineEdit*>(QStringLiteral("1081"));
    EXPECT_EQ(Name(nameBox), QStringLiteral("Lobby"));
    EXPECT_EQ(Description(nameBox), QStringLiteral("Device name"));
    EXPECT_EQ(Name(window_.findChild<QWidget*>(QStringLiteral("1074"))),
              QStringLiteral("192.168.1.50"));
    ExpectTellable(window_);
}

TEST_F(AccessibilityTest, ButtonsThatShareACaption_AreToldApartByWhatTheyDo) {
    struct Case {
        int page;  // tab index; -1 for the window's own controls
        const char* id;
        const char* name;
    };
    const Case cases[] = {
        {0, "1063", "Input 3 to Output 6"},
        {0, "1058", "Input 3 to Output 5"},
        {0, "1031", "Input 3 to all outputs"},
        {1, "1005", "Read input 2"},
        {1, "1044", "3D input 2"},
        {3, "1001", "Connect socket"},
        {3, "1089", "Connect device"},
        {4, "1114", "Apply command"},
        {4, "1104", "Apply debug mode"},
        {-1, "1001", "Connect serial port"},
    };
    auto& tabs = *window_.findChild<QTabWidget*>(QStringLiteral("1002"));
    for (const Case& c : cases) {
        const auto id = QString::fromLatin1(c.id);
        QWidget* control = nullptr;
        for (QWidget* widget : window_.findChildren<QWidget*>(id)) {
            const bool onPage = c.page >= 0 && tabs.widget(c.page)->isAncestorOf(widget);
            if (onPage || (c.page < 0 && !tabs.isAncestorOf(widget))) {
                control = widget;
            }
        }
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(Name(control), QString::fromLatin1(c.name)) << c.id;
    }
}

// The control a focusable widget belongs to: itself, or the address or combo box it is part of.
QString ControlId(QWidget* widget) {
    bool numeric = false;
    for (QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
        up->objectName().toInt(&numeric);
        if (numeric || qobject_cast<QTabBar*>(up)) {
            return up->objectName();
        }
    }
    return {};
}

// The controls of `scope` in the order Tab visits them (hidden ones in the place they take
// when shown).
QStringList TabOrder(QWidget& window, QWidget& scope, const std::set<QWidget*>& excluded) {
    QStringList order;
    QWidget* widget = &window;
    do {
        widget = widget->nextInFocusChain();
        const bool inScope =
            scope.isAncestorOf(widget) &&
            std::none_of(excluded.begin(), excluded.end(),
                         [widget](QWidget* page) { return page->isAncestorOf(widget); });
        if (inScope && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            widget->focusProxy() == nullptr) {
            const QString id = ControlId(widget);
            if (order.isEmpty() || order.back() != id) {
                order << id;
            }
        }
    } while (widget != &window);
    return order;
}

QStringList Ids(std::initializer_list<int> ids) {
    QStringList list;
    for (const int id : ids) {
        list << QString::number(id);
    }
    return list;
}

TEST_F(AccessibilityTest, TabVisitsEachPageInReadingOrder) {
    auto& tabs = *window_.findChild<QTabWidget*>(QStringLiteral("1002"));
    std::set<QWidget*> pages;
    for (int i = 0; i < tabs.count(); ++i) {
        pages.insert(tabs.widget(i));
    }
    EXPECT_EQ(TabOrder(window_, window_, pages), Ids({1000, 1106, 1001, 1081, 1040, 1039})
                                                     << tabs.tabBar()->objectName());

    // The grid is one stop (the arrow keys move inside it), then the buttons and the log beside
    // the grid.
    const QStringList routing =
        Ids({kRoutingRows[0].buttonIds[0], kStatusButtonId, kClearButtonId, kRoutingLogId});

    QStringList edid;  // input by input; in each group line by line
    for (const EdidInputControls& input : kEdidInputs) {
        edid << Ids({input.modeListId, input.readId});
        for (const int id : input.boxIds) {
            edid << QString::number(id);
        }
        edid << QString::number(input.applyId);
        for (const int id : input.audioIds) {
            edid << QString::number(id);
        }
    }
    edid << QString::number(kEdidStatusId);

    const QStringList expected[] = {
        routing,
        edid,
        Ids({1074, 1075, 1076, 1077, 1072, 1001, 1002}),
        Ids({1082, 1083, 1001, 1084, 1085, 1039, 1088, 1000, 1089, 1091, 1110}),
        Ids({1113, 1114, 1001, 1039, 1096, 1097, 1105, 1106, 1103, 1104, 1117, 1116, 1118, 1119,
             1121}),
    };
    for (int i = 0; i < tabs.count(); ++i) {
        EXPECT_EQ(TabOrder(window_, *tabs.widget(i), {}), expected[i])
            << qPrintable(tabs.tabText(i));
    }
}

}  // namespace
