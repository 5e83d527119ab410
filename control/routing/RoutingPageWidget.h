#pragma once

#include <QWidget>
#include <array>

#include "common/qt/QtTimerHost.h"
#include "common/qt/WaitingFocus.h"
#include "control/routing/CRoutingPage.h"

class ButtonGridFocus;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The "Port Set" tab: the nine rows of input buttons with their route labels, "Status",
// "Clear" and the log. The log box's document is the log itself.
class RoutingPageWidget : public QWidget, public IRoutingView, private ITimerClient {
    Q_OBJECT
public:
    explicit RoutingPageWidget(PageContext& context, QWidget* parent = nullptr);

    CRoutingPage& Page() { return page_; }

    void SetRouteLabel(int row, const std::string& text) override;
    void SetRouteConfirmed(int row, bool confirmed) override;
    void SetRowEnabled(int row, bool enabled) override;
    void SetStatusEnabled(bool enabled) override;
    void AppendLogLine(const std::string& text) override;
    void ClearLog() override;

private:
    void OnTimer(int id) override { page_.OnTimer(id); }
    QWidget* BuildRow(int row);

    std::array<std::array<QPushButton*, 8>, 9> buttons_{};
    std::array<QLabel*, 9> labels_{};
    QPushButton* status_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    ButtonGridFocus* gridFocus_ = nullptr;  // owned by this widget
    WaitingFocus statusFocus_;
    QtTimerHost timers_{*this};  // ticks reach the page through OnTimer
    CRoutingPage page_;
};
