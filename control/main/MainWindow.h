#pragma once

#include <QIcon>
#include <QWidget>
#include <array>
#include <memory>

#include "common/qt/QtMessageBoxes.h"
#include "common/qt/QtPortChoice.h"
#include "common/qt/QtPortWatcher.h"
#include "common/qt/QtSettingsStore.h"
#include "common/qt/QtUiThread.h"
#include "common/serial/CSerialLink.h"
#include "control/main/CMainDlg.h"
#include "control/main/LinkInUseStatus.h"
#include "control/main/MainView.h"

class DeferredPage;
class LinkStatusLine;
class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class RoutingPageWidget;
class EdidPageWidget;
class IpConfigPageWidget;
class NetConnectPageWidget;
class PresetActions;
class SystemPageWidget;

// The one window of Lumarix (dialog 102): port choice and connection, the device name, and the
// five pages in a tab control. Behaviour is CMainDlg's; this class only shows it.
class MainWindow : public QWidget, public IMainView {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr const char* kDesktopId = "org.lumarix.Lumarix";
    // Icon 131; the first call makes it the application's icon.
    static QIcon AppIcon();

    CMainDlg& Dialog() { return dlg_; }

    void ShowAbout();
    // Starts the traffic log in `path`; a box says why when it cannot.
    void StartTrafficLog(const std::string& path);
    void ShowComAssignment();

    // IMainView
    void SetNameText(const std::string& text) override;
    std::string NameText() const override;
    void SetNameEditable(bool editable) override;
    void SetEditCaption(const std::string& caption) override;
    void ShowPage(int index) override;

    // Whether every page has its controls. The first page is built with the window, the others
    // right after its first paint, or before that when one is first shown.
    bool PagesBuilt() const;

protected:
    bool event(QEvent* event) override;

private:
    QWidget* BuildPortGroup();
    QWidget* BuildNameGroup();
    void BuildTabs();
    // The pages built after the first paint, in tab order.
    std::array<DeferredPage*, 4> LaterPages() const;
    void BuildHiddenPages();

    // Declared in the order of construction; the serial link outlives the dialog logic that
    // owns its receive path, and the pages go before both.
    QtSettingsStore settings_{"lumarix"};
    QtMessageBoxes boxes_{this};
    CTrafficLog traffic_;
    QtUiThread ui_;
    CSerialLink serial_{ui_};
    // The port controls, placed by BuildPortGroup; the logic shows its port choice in them.
    QComboBox* ports_;
    QPushButton* search_;
    QPushButton* connect_;
    QtPortChoice portChoice_{*ports_, *connect_, *search_};
    CMainDlg dlg_{serial_, ui_, boxes_, *this, portChoice_};
    PageContext context_{dlg_.Context()};
    QtPortWatcher portWatcher_{[this] { dlg_.PortsChanged(); }};

    QLineEdit* name_ = nullptr;
    QPushButton* get_ = nullptr;
    QPushButton* edit_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    LinkStatusLine* linkStatus_ = nullptr;  // the serial link's status, and the line shown
    std::unique_ptr<CLinkInUseStatus> linkInUse_;
    QAction* trafficAction_ = nullptr;
    bool hiddenPagesQueued_ = false;

    std::unique_ptr<RoutingPageWidget> routing_;
    std::unique_ptr<EdidPageWidget> edid_;
    std::unique_ptr<IpConfigPageWidget> ipConfig_;
    std::unique_ptr<NetConnectPageWidget> netConnect_;
    std::unique_ptr<SystemPageWidget> system_;
    std::unique_ptr<PresetActions> presets_;
};
