#include "common/qt/LogBox.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>

#include "common/qt/QtMessageBoxes.h"

namespace {

void SaveAs(QPlainTextEdit& box) {
    QtMessageBoxes boxes(box.window());
    const auto path = boxes.ChooseFileToSave(
        {"txt", "log.txt", "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"});
    if (!path) {
        return;
    }
    QFile file(QString::fromStdString(*path));
    const QByteArray text = box.toPlainText().toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
        !file.flush()) {
        boxes.ShowMessage("The log could not be saved.", (QString::fromStdString(*path) +
                                                          QStringLiteral(": ") + file.errorString())
                                                             .toStdString());
    }
}

}  // namespace

std::unique_ptr<QMenu> LogBoxMenu(QPlainTextEdit& box) {
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Save As…"));
    save->setObjectName(QStringLiteral("logSaveAs"));
    QObject::connect(save, &QAction::triggered, &box, [&box] { SaveAs(box); });
    QAction* copy = menu->addAction(QStringLiteral("Copy All"));
    copy->setObjectName(QStringLiteral("logCopyAll"));
    copy->setEnabled(!box.document()->isEmpty());
    QObject::connect(copy, &QAction::triggered, &box,
                     [&box] { QGuiApplication::clipboard()->setText(box.toPlainText()); });
    // What the window adds to this box's menu.
    if (!box.actions().isEmpty()) {
        menu->addSeparator();
        menu->addActions(box.actions());
    }
    return menu;
}

void SetUpLogBox(QPlainTextEdit& box) {
    box.setTabChangesFocus(true);
    box.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&box, &QWidget::customContextMenuRequested, &box, [&box](const QPoint& at) {
        const std::unique_ptr<QMenu> menu = LogBoxMenu(box);
        menu->exec(box.viewport()->mapToGlobal(at));
    });
}
