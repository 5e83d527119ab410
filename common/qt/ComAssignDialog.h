#pragma once

#include <QDialog>
#include <functional>

#include "common/serial/ComAssignment.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// "Assign COM numbers…": the serial adapters plugged in, the COM number each has, and a way to
// pin one to a number. `assigned` runs after each change of the port map, so that the window
// can list its ports again.
class ComAssignDialog : public QDialog {
    Q_OBJECT
public:
    explicit ComAssignDialog(QWidget* parent, std::function<void()> assigned = {},
                             CComAssignment::AdapterSource source = ListAdapters);

    // The menu entry's text, in both programs.
    static QString MenuText();

    // Pins the adapter of the selected row to the number chosen.
    void AssignSelected();

private:
    void ShowRows();

    CComAssignment assignment_;
    std::function<void()> assigned_;
    QTreeWidget* adapters_;
    QComboBox* number_;
    QPushButton* assign_;
    QLabel* status_;
};
