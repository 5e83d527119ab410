#pragma once

#include <QObject>
#include <vector>

class QAbstractButton;

// Makes a grid of buttons one Tab stop. Only the button that had focus last takes Tab; the arrow
// keys move to the nearest enabled button in their direction, Home and End to the ends of the
// row. Disabled buttons are stepped over, and when the tab stop or the focus sits on a button
// that is about to be disabled, both move to the nearest button that stays enabled.
class ButtonGridFocus : public QObject {
public:
    // rows[r][c]; every row has the same number of buttons. The first button starts as the stop.
    ButtonGridFocus(std::vector<std::vector<QAbstractButton*>> rows, QObject* parent);

    // Call before the buttons of `row` are disabled.
    void BeforeRowDisabled(int row);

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
    Cell stop_;
};
