#pragma once

#include <QDialog>
#include <QIcon>
#include <map>
#include <memory>

#include "common/qt/QtMessageBoxes.h"
#include "common/qt/QtPortChoice.h"
#include "common/qt/QtPortWatcher.h"
#include "common/qt/QtSettingsStore.h"
#include "common/qt/QtTimerHost.h"
#include "common/qt/QtUiThread.h"
#include "common/serial/CSerialLink.h"
#include "loader/main/CLoaderDlg.h"
#include "loader/main/LoaderView.h"

class QComboBox;
class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The one window of Bootfeed (dialog 102). Behaviour is CLoaderDlg's; this class only shows it.
class LoaderWindow : public QDialog, public ILoaderView, public ITimerClient {
    Q_OBJECT
public:
    explicit LoaderWindow(QWidget* parent = nullptr);
    ~LoaderWindow() override;

    static constexpr const char* kDesktopId = "org.lumarix.Bootfeed";
    static QIcon AppIcon();

    CLoaderDlg& Dialog() { return dlg_; }

    // ILoaderView
    std::string EditText(int id) const override;
    void SetEditText(int id, const std::string& text) override;
    bool LogEditedByOperator() const override { return logEdited_; }
    std::string LogText() const override;
    void SetLogText(const std::string& text) override;
    void AppendLogText(const std::string& text) override;
    void ScrollLogToEnd() override;
    std::string FilePath() const override;
    void SetFilePath(const std::string& path) override;
    void SetProgressRange(int lower, int upper) override;
    void SetTransferFigures(const std::string& text) override;
    void SetProgressPosition(int position) override;

    // Starts the traffic log in `path`; a box says why when it cannot.
    void StartTrafficLog(const std::string& path);

    // ITimerClient: the dialog's three timers.
    void OnTimer(int id) override { dlg_.OnTimer(id); }

public slots:
    // Escape, the close box and the window manager's close (Alt+F4) all end here: the window
    // closes, after asking while a transfer runs.
    void reject() override;

private:
    QWidget* BuildPortGroup();
    QLineEdit* ValueEdit(int id, const char* description);

    // Declared in the order of construction: the link outlives the logic that owns its receive
    // path.
    QtSettingsStore settings_{"bootfeed"};
    QtMessageBoxes boxes_{this};
    CTrafficLog traffic_;
    QtUiThread ui_;
    CSerialLink serial_{ui_, true};
    QtTimerHost timers_{*this};

    // The port controls, placed by BuildPortGroup; the logic shows its port choice in them.
    QComboBox* ports_;
    QPushButton* search_;
    QPushButton* connect_;
    QtPortChoice portChoice_{*ports_, *connect_, *search_};
    QLineEdit* path_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* figures_ = nullptr;
    QAction* trafficAction_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    std::map<int, QLineEdit*> edits_;
    bool logEdited_ = false;
    bool writingLog_ = false;

    CLoaderDlg dlg_{serial_, timers_, boxes_, *this, portChoice_};
    QtPortWatcher portWatcher_{[this] { dlg_.PortsChanged(); }};
};
