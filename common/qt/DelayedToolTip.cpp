/*
 * Starts a single-shot timer when the pointer enters the widget and shows the text at the pointer
 * when it fires. Leaving, pressing a button or hiding the widget cancels a tip still waiting and
 * takes down one already shown.
 */
#include "common/qt/DelayedToolTip.h"

#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <QWidget>

DelayedToolTip::DelayedToolTip(QWidget& widget, const QString& text, int delayMs)
    : QObject(&widget), widget_(widget), text_(text) {
    wake_.setSingleShot(true);
    wake_.setInterval(delayMs);
    connect(&wake_, &QTimer::timeout, this, &DelayedToolTip::Show);
    widget_.setToolTip(text_);  // also what assistive tools read
    widget_.installEventFilter(this);
}

bool DelayedToolTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &widget_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Enter:
            wake_.start();
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            wake_.stop();
            QToolTip::hideText();
            break;
        case QEvent::ToolTip:
            return true;  // Qt's own, later tip would show the same text a second time
        default:
            break;
    }
    // False lets the widget handle the event as usual, so the timer only listens in; the ToolTip
    // event is the one that is swallowed.
    return false;
}

void DelayedToolTip::Show() {
    QToolTip::showText(QCursor::pos(), text_, &widget_);
}
