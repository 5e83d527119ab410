#pragma once

#include <QWidget>

#include "common/qt/QtTimerHost.h"
#include "control/main/PageOperations.h"
#include "control/system/CSystemPage.h"
#include "control/system/SystemView.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

// The "System Config" tab (dialog 135). The firmware upload controls are real but hidden, as the
// dialog template has them; the device-side start works without them being seen.
class SystemPageWidget : public QWidget, public ISystemView, private ITimerClient {
    Q_OBJECT
public:
    explicit SystemPageWidget(PageContext& context, QWidget* parent = nullptr);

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
    void BuildLayout();

    // Qt's parent-child tree owns the controls.
    QLineEdit* command_;
    QGroupBox* debugGroup_;
    QButtonGroup* debugRadios_;
    QLineEdit* path_;
    QPlainTextEdit* uploadLog_;
    QProgressBar* progress_;
    QLineEdit* percent_;
    QLabel* figures_;

    QtTimerHost timers_;
    CSystemPage page_;
};
