#pragma once

#include <QLabel>

#include "common/link/LinkStatus.h"
#include "common/qt/QtTimerHost.h"

// A window's status line for one link, with the logic that fills it and its one-second timer.
// The dialog logic reports connect, replies, disconnect and loss to Status().
class LinkStatusLine : public QLabel, public ILinkStatusView, private ITimerClient {
public:
    // `answerTimeMs`: how long a fresh connection may stay silent before the line says so.
    LinkStatusLine(int answerTimeMs, const QString& idleText, QWidget* parent);

    CLinkStatus& Status() { return status_; }

    void ShowLinkStatus(const std::string& text) override;

private:
    void OnTimer(int id) override { status_.OnTimer(id); }

    QtTimerHost timers_{*this};
    CLinkStatus status_;
};
