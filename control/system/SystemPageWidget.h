#pragma once

#include "common/qt/QtTimerHost.h"
#include "control/main/DeferredPage.h"
#include "control/main/PageOperations.h"
#include "control/system/CSystemPage.h"
#include "control/system/DeferredSystemView.h"
#include "control/system/SystemView.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

// The "System Config" tab (dialog 135). The firmware upload controls are real but hidden, as the
// dialog template has them; the device-side start works without them being seen.
class SystemPageWidget : public DeferredPage, public ISystemView, private ITimerClient {
    Q_OBJECT
public:
    explicit SystemPageWidget(PageContext& context, QWidget* parent = nullptr,
                              PageBuild build = PageBuild::Now);

    CSystemPage& Page() { return page_; }

    std::string CommandText() const override;
    void SetCommandText(const std::string& text) override;
    int DebugSelection() const override;
    void SetDebugSelection(int selection) override;
    void ShowDebugGroup(bool show) override;

    std::string UploadPath() const override;
    void SetUploadPath(const std::string& path) override;
    void AppendUploadLog(const std::string& line) override;
    void ClearUploadLog() override;
    void SetProgressRange(int maximum) override;
    void ShowProgress(const std::string& text, int position) override;
    void ShowTransferFigures(const std::string& text) override;

private:
    void OnTimer(int id) override;
    void BuildControls() override;

    // Qt's parent-child tree owns the controls.
    QLineEdit* command_ = nullptr;
    QGroupBox* debugGroup_ = nullptr;
    QButtonGroup* debugRadios_ = nullptr;
    QLineEdit* path_ = nullptr;
    QPlainTextEdit* uploadLog_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLineEdit* percent_ = nullptr;
    QLabel* figures_ = nullptr;

    QtTimerHost timers_;
    DeferredSystemView view_;  // the page's view; these controls once built
    CSystemPage page_;
};
