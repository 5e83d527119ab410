/*
 * Equips a plain text editor as a log box without subclassing it. SetUpLogBox connects two
 * signals: a content change may queue TrimToScrollback, and a context menu request builds a fresh
 * menu through LogBoxMenu. The lambdas hold the box by reference and use it as their context
 * object, so Qt drops them when the box is destroyed.
 */
#include "common/qt/LogBox.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

#include "common/qt/QtMessageBoxes.h"
#include "common/text/LogScrollback.h"

namespace {

// A cancelled dialog writes nothing. The text is fetched after the dialog has closed, so lines
// logged while it was open are saved too.
void SaveAs(QPlainTextEdit& box) {
    QtMessageBoxes boxes(box.window());
    const auto path = boxes.ChooseFileToSave(
        {"txt", "log.txt", "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"});
    if (!path) {
        return;
    }
    QFile file(QString::fromStdString(*path));
    const QByteArray text = box.toPlainText().toUtf8();
    // QFile buffers its writes, so a full disk may show only at the flush; a short write counts as
    // a failure as well.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
        !file.flush()) {
        boxes.ShowMessage("The log could not be saved.", (QString::fromStdString(*path) +
                                                          QStringLiteral(": ") + file.errorString())
                                                             .toStdString());
    }
}

// The oldest lines go once the box holds more than every log box keeps; the notice stays on its
// first line.
void TrimToScrollback(QPlainTextEdit& box) {
    QTextDocument& document = *box.document();
    const auto lines = static_cast<std::size_t>(document.blockCount());
    const auto chars = static_cast<std::size_t>(document.characterCount());
    if (!scrollback::Over(lines, chars)) {
        return;
    }
    const QString notice = QString::fromUtf8(scrollback::kNotice.data(),
                                             static_cast<qsizetype>(scrollback::kNotice.size()));
    // A notice left by an earlier trim is recognised by its text. It is kept out of the counts and
    // the removal below, so it neither uses up the bound nor gets inserted twice.
    const bool noticed = lines > 1 && document.firstBlock().text() == notice;
    // Position of the first real log line: a notice of 20 characters plus its line break puts it
    // at 21.
    const int bodyStart = noticed ? document.firstBlock().next().position() : 0;
    QTextBlock block = document.lastBlock();
    // The callback walks from the last line upwards and gives one length per call, line break
    // included. The result is used as a number of characters to remove from bodyStart on.
    const std::size_t drop = scrollback::FrontToDrop(
        lines - (noticed ? 1 : 0), chars - static_cast<std::size_t>(bodyStart), [&block] {
            const auto length = static_cast<std::size_t>(block.length());
            block = block.previous();
            return length;
        });
    QScrollBar& bar = *box.verticalScrollBar();
    // Read before the edit, which changes the scroll range. A reader at the end keeps following
    // the log; one who has scrolled up is not pulled down.
    const bool atEnd = bar.value() == bar.maximum();
    QTextCursor cursor(&document);
    // Groups the removal and the insertion, so that the document reports them as one change.
    cursor.beginEditBlock();
    cursor.setPosition(bodyStart);
    cursor.setPosition(bodyStart + static_cast<int>(drop), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (!noticed) {
        cursor.setPosition(0);
        cursor.insertText(notice + QLatin1Char('\n'));
    }
    cursor.endEditBlock();
    if (atEnd) {
        bar.setValue(bar.maximum());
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
        // The menu only lists these actions and does not own them, so they outlive it and appear
        // again in the next menu.
        menu->addActions(box.actions());
    }
    return menu;
}

void SetUpLogBox(QPlainTextEdit& box) {
    box.setTabChangesFocus(true);
    // An undo history would keep every line ever written, trimmed or not.
    box.setUndoRedoEnabled(false);
    // Trimmed after the change that went over the bound, not inside it.
    auto pending = std::make_shared<bool>(false);
    // The flag is shared by this handler and the queued call. Ten lines appended before the event
    // loop runs again queue one trim, not ten.
    QObject::connect(box.document(), &QTextDocument::contentsChanged, &box, [&box, pending] {
        if (*pending ||
            !scrollback::Over(static_cast<std::size_t>(box.document()->blockCount()),
                              static_cast<std::size_t>(box.document()->characterCount()))) {
            return;
        }
        *pending = true;
        // Queued because contentsChanged is emitted while the writer's edit is still being carried
        // out. The flag is cleared before the trim, so a change made by the trim itself is checked
        // like any other.
        QMetaObject::invokeMethod(
            &box,
            [&box, pending] {
                *pending = false;
                TrimToScrollback(box);
            },
            Qt::QueuedConnection);
    });
    box.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&box, &QWidget::customContextMenuRequested, &box, [&box](const QPoint& at) {
        // The menu has no parent, so this pointer deletes it once exec() returns.
        const std::unique_ptr<QMenu> menu = LogBoxMenu(box);
        menu->exec(box.viewport()->mapToGlobal(at));
    });
}
