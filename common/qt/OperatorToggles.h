#pragma once

#include <QAbstractButton>
#include <QObject>

#include "common/qt/ToggleActionClicks.h"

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

    // `choose()` for a radio button: when the operator selects it (a click, the arrow keys, a
    // screen reader's toggle action) and also when the operator clicks it (or a screen reader
    // toggles it) while it is already selected, which changes no state but is a choice all the
    // same. A click that selects it reaches `choose` twice, so choosing must be idempotent.
    template <class Handler>
    void ConnectChoice(QAbstractButton& button, Handler choose) {
        MakeToggleActionClick(button);  // a screen reader's pick of the selected one is a click
        Connect(button, [choose](bool checked) {
            if (checked) {
                choose();
            }
        });
        QObject::connect(&button, &QAbstractButton::clicked, &button, [this, choose](bool checked) {
            if (checked && !redrawing_) {
                choose();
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
