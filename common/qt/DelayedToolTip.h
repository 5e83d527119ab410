#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

// A tool tip with its own wake-up delay for one widget (Qt's delay is one for the whole
// application). It also shows while the widget is disabled, as a hint on a locked box should.
class DelayedToolTip : public QObject {
    Q_OBJECT
public:
    DelayedToolTip(QWidget& widget, const QString& text, int delayMs);

    int DelayMs() const { return wake_.interval(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();

    QWidget& widget_;
    QString text_;
    QTimer wake_;
};
