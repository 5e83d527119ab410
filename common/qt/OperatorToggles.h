#pragma once

#include <QAbstractButton>
#include <QObject>

// Check boxes and radio buttons change state by mouse, by keyboard and by a screen reader's
// toggle action, and only the first two click: a page's behaviour hangs on the state change
// itself. The page's own redraws change states too; the changes made inside Redraw() are the
// program's and reach no handler.
class OperatorToggles {
public:
    // `handler(checked)` for every change of `button`'s state that the program did not make.
    template <class Handler>
    void Connect(QAbstractButton& button, Handler handler) {
        QObject::connect(&button, &QAbstractButton::toggled, &button,
                         [this, handler](bool checked) {
                             if (!redrawing_) {
                                 handler(checked);
                             }
                         });
    }

    // Runs `redraw`, which sets states from the page's record.
    template <class Show>
    void Redraw(Show redraw) {
        const bool outer = redrawing_;
        redrawing_ = true;
        redraw();
        redrawing_ = outer;
    }

private:
    bool redrawing_ = false;
};
