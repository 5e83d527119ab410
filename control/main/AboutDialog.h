#pragma once

#include <QDialog>

// The About box (dialog 100): the program's title line and year line, and "OK".
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
