#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Keeps the keyboard focus with a button that is disabled while its request waits for the
// device. Qt passes the focus of a widget being disabled on to the next one, where the operator's
// next Space presses or ticks something never chosen. Instead the focus waits on a holder (a
// widget that is no button, such as a label or a read-only status box), where the keys that
// press a button do nothing, and comes back when the button is enabled again, unless the
// operator has moved it meanwhile.
class WaitingFocus : public QObject {
public:
    explicit WaitingFocus(QObject* parent = nullptr) : QObject(parent) {}

    // Before `button` is disabled. The window's focus widget counts, so that a press by a
    // screen reader while another window is active is kept too.
    void BeforeDisabled(QWidget& button, QWidget& holder) {
        if (button.window()->focusWidget() != &button) {
            return;
        }
        Release();
        waitingFor_ = &button;
        holder_ = &holder;
        holder.installEventFilter(this);
        holder.setFocus(Qt::OtherFocusReason);
    }

    // After `button` is enabled again.
    void AfterEnabled(QWidget& button) {
        if (waitingFor_ != &button) {
            return;
        }
        QWidget* holder = holder_;
        Release();
        if (holder != nullptr && holder->window()->focusWidget() == holder) {
            button.setFocus(Qt::OtherFocusReason);
        }
    }

    // The button whose focus waits on `holder`; null when none does.
    QWidget* WaitingOn(const QObject* holder) const {
        return holder != nullptr && holder == holder_ ? waitingFor_.data() : nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == holder_ && event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
                case Qt::Key_Space:
                case Qt::Key_Return:
                case Qt::Key_Enter:
                case Qt::Key_Select:
                    return true;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Release() {
        if (holder_ != nullptr) {
            holder_->removeEventFilter(this);
        }
        waitingFor_ = nullptr;
        holder_ = nullptr;
    }

    QPointer<QWidget> waitingFor_;
    QPointer<QWidget> holder_;
};
