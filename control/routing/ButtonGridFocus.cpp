/*
 * Keeps a grid of buttons down to a single Tab stop by changing their focus policies and watching
 * the events of the buttons and their holders. Focus gained by a button and arrow, Home or End
 * keys both end in MakeStop, which records the new stop in stop_. Keys are looked up against
 * rows_, or through waiting_ when a holder has the focus. The owner must call BeforeRowDisabled
 * while the row is still enabled and AfterRowEnabled once it is enabled again, because waiting_
 * carries the focus across that gap.
 */
#include "control/routing/ButtonGridFocus.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

ButtonGridFocus::ButtonGridFocus(std::vector<std::vector<QAbstractButton*>> rows,
                                 std::vector<QWidget*> holders, QObject* parent)
    : QObject(parent), rows_(std::move(rows)), holders_(std::move(holders)) {
    // ClickFocus takes a button out of the Tab order but still lets the mouse focus it; MakeStop
    // then gives one button Tab back.
    for (const auto& row : rows_) {
        for (QAbstractButton* button : row) {
            button->setFocusPolicy(Qt::ClickFocus);
            button->installEventFilter(this);
        }
    }
    // A holder takes focus only from this class, never by Tab or a click.
    for (QWidget* holder : holders_) {
        holder->setFocusPolicy(Qt::NoFocus);
        holder->installEventFilter(this);
    }
    // MakeStop indexes rows_ without a check, so an empty grid must not reach it.
    if (!rows_.empty() && !rows_.front().empty()) {
        MakeStop({0, 0});
    }
}

// Doubles as the test for "is this one of our buttons": a holder, a foreign widget or null matches
// nothing and gives an invalid cell.
ButtonGridFocus::Cell ButtonGridFocus::CellOf(const QObject* button) const {
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        for (int c = 0; c < static_cast<int>(rows_[r].size()); ++c) {
            if (rows_[r][c] == button) {
                return {r, c};
            }
        }
    }
    return {};
}

// The start cell itself is not tested and may lie just outside the grid. The width comes from the
// first row, so rows of unequal length would be indexed out of range, and a step of (0, 0) would
// never leave a disabled cell.
ButtonGridFocus::Cell ButtonGridFocus::Step(Cell from, int dRow, int dColumn, int avoidRow) const {
    const int rowCount = static_cast<int>(rows_.size());
    const int columnCount = static_cast<int>(rows_.front().size());
    for (Cell cell{from.row + dRow, from.column + dColumn};
         cell.row >= 0 && cell.row < rowCount && cell.column >= 0 && cell.column < columnCount;
         cell = {cell.row + dRow, cell.column + dColumn}) {
        if (cell.row != avoidRow && At(cell)->isEnabled()) {
            return cell;
        }
    }
    return {};
}

// Same column first, the row below before the row above; then anything else that is enabled.
ButtonGridFocus::Cell ButtonGridFocus::NearestEnabled(Cell from, int avoidRow) const {
    // The row to avoid is still enabled at this point, so it has to be skipped by number. From the
    // last row the downward step leaves the grid at once and the search turns upward.
    for (const int dRow : {1, -1}) {
        if (const Cell cell = Step(from, dRow, 0, avoidRow); cell.valid()) {
            return cell;
        }
    }
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        if (r == avoidRow) {
            continue;
        }
        for (int c = 0; c < static_cast<int>(rows_[r].size()); ++c) {
            if (rows_[r][c]->isEnabled()) {
                return {r, c};
            }
        }
    }
    return {};
}

// Needs a valid cell. The old stop is demoted first, so passing the current stop again leaves it
// as the stop.
void ButtonGridFocus::MakeStop(Cell cell) {
    if (stop_.valid()) {
        At(stop_)->setFocusPolicy(Qt::ClickFocus);
    }
    stop_ = cell;
    At(stop_)->setFocusPolicy(Qt::StrongFocus);
}

// Rows count from 0 here. This must run before the buttons are disabled, since Qt takes the focus
// away from a widget that becomes disabled and the pressed button could no longer be found.
void ButtonGridFocus::BeforeRowDisabled(int row) {
    // The focus waits with the pressed button, and so does the stop; Tab leaves the grid
    // meanwhile.
    if (const Cell focused = CellOf(holders_[row]->window()->focusWidget());
        focused.valid() && focused.row == row) {
        waiting_.BeforeDisabled(*At(focused), *holders_[row]);
        return;
    }
    if (!stop_.valid() || stop_.row != row) {
        return;
    }
    if (const Cell next = NearestEnabled(stop_, row); next.valid()) {
        MakeStop(next);
    }  // else nothing stays enabled: the stop waits where it is
}

// The whole row is offered to waiting_, as this class does not keep which button was pressed.
void ButtonGridFocus::AfterRowEnabled(int row) {
    for (QAbstractButton* button : rows_[row]) {
        waiting_.AfterEnabled(*button);
    }
}

bool ButtonGridFocus::Move(Cell from, int key) {
    const int columnCount = static_cast<int>(rows_.front().size());
    Cell target;
    switch (key) {
        case Qt::Key_Left:
            target = Step(from, 0, -1);
            break;
        case Qt::Key_Right:
            target = Step(from, 0, 1);
            break;
        case Qt::Key_Up:
            target = Step(from, -1, 0);
            break;
        case Qt::Key_Down:
            target = Step(from, 1, 0);
            break;
        case Qt::Key_Home:
            // Starting at column -1 makes column 0 the first candidate; End likewise starts at
            // column 8 in a row of eight, so column 7 is tried first.
            target = Step({from.row, -1}, 0, 1);
            break;
        case Qt::Key_End:
            target = Step({from.row, columnCount}, 0, -1);
            break;
        default:
            return false;
    }
    if (target.valid()) {
        MakeStop(target);
        At(target)->setFocus(Qt::OtherFocusReason);
    }
    return true;  // at an edge the key is spent all the same
}

bool ButtonGridFocus::eventFilter(QObject* watched, QEvent* event) {
    // Covers focus from a click or from code; the event itself is passed on.
    if (event->type() == QEvent::FocusIn) {
        if (const Cell cell = CellOf(watched); cell.valid()) {
            MakeStop(cell);
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrows on the numeric keypad carry KeypadModifier. Combinations with Shift, Ctrl or Alt
        // are left to the button.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (const Cell cell = CellOf(watched); cell.valid()) {
                return Move(cell, key->key());
            }
            // While focus waits on a row's holder, the arrows start from the pressed button.
            if (const Cell pressed = CellOf(waiting_.WaitingOn(watched)); pressed.valid()) {
                return Move(pressed, key->key());
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
