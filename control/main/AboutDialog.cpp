/*
 * Lays out a small modal-style box once, in its constructor: icon on the left, two text rows in
 * the middle, button on the right. Each widget has the dialog as parent, so Qt deletes them with
 * it.
 */
#include "control/main/AboutDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "control/main/MainWindow.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QStringLiteral("关于 Lumarix"));

    auto* icon = new QLabel(this);
    icon->setPixmap(MainWindow::AppIcon().pixmap(48, 48));
    icon->setAccessibleName(QStringLiteral("Lumarix icon"));
    // The version is read here, once, so it must be set on the application before the dialog is
    // built.
    auto* title = new QLabel(
        QStringLiteral("Lumarix, Version %1").arg(QCoreApplication::applicationVersion()), this);
    auto* year = new QLabel(QStringLiteral("Copyright (C) 2026 The Lumarix developers"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(title, 0, 1);
    layout->addWidget(year, 1, 1);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    layout->setHorizontalSpacing(16);
    // Keeps the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
