#pragma once

#include <QObject>
#include <vector>

#include "common/qt/WaitingFocus.h"

class QAbstractButton;
class QWidget;

// Makes a grid of buttons one Tab stop. Only the button that had focus last takes Tab; the arrow
// keys move to the nearest enabled button in their direction, Home and End to the ends of the
// row. Disabled buttons are stepped over.
//
// Focus never moves to another row by itself: when the focused button's row is disabled (its
// press waits for the device), focus waits on that row's holder (a widget of the row that is
// no button), where Space and
// Enter do nothing and the arrows start from the pressed button. When the row is enabled again
// and focus still waits there, it returns to the pressed button. A tab stop without the focus
// that sits on a row about to be disabled moves to the nearest button that stays enabled, so that
// Tab still enters the grid.
class ButtonGridFocus : public QObject {
public:
    // rows[r][c]; every row has the same number of buttons, and holders[r] frames row r. The
    // first button starts as the stop.
    ButtonGridFocus(std::vector<std::vector<QAbstractButton*>> rows, std::vector<QWidget*> holders,
                    QObject* parent);

    // Call before the buttons of `row` are disabled, and after they are enabled again.
    void BeforeRowDisabled(int row);
    void AfterRowEnabled(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Cell {
        int row = -1;
        int column = -1;
        bool valid() const { return row >= 0; }
    };

    Cell CellOf(const QObject* button) const;
    QAbstractButton* At(Cell cell) const { return rows_[cell.row][cell.column]; }
    // The first enabled button from `from` (exclusive) stepping by (dRow, dColumn), skipping
    // `avoidRow`.
    Cell Step(Cell from, int dRow, int dColumn, int avoidRow = -1) const;
    Cell NearestEnabled(Cell from, int avoidRow) const;
    void MakeStop(Cell cell);
    bool Move(Cell from, int key);

    std::vector<std::vector<QAbstractButton*>> rows_;
    std::vector<QWidget*> holders_;
    Cell stop_;
    WaitingFocus waiting_;
};
