/*
 * Builds each modal box or file dialog in full and hands it to Run, the single place where one is
 * executed. The public methods differ only in what they build and in how they read the result; the
 * two questions share Ask and the two file choices share ChooseFile. QtFileFilter turns the
 * request's filter string into Qt's form on the way.
 */
#include "common/qt/QtMessageBoxes.h"
#include "common/qt/QtText.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// One hook for all instances, created on first use. It stays installed until SetExecHookForTests
// replaces it.
QtMessageBoxes::ExecHook& Hook() {
    static QtMessageBoxes::ExecHook hook;
    return hook;
}

}  // namespace

QtMessageBoxes::QtMessageBoxes(QWidget* parent) : parent_(parent) {}

void QtMessageBoxes::SetExecHookForTests(ExecHook hook) {
    Hook() = std::move(hook);
}

// Looked up anew for each box, so without a fixed parent the box belongs to whichever window is
// active at that moment.
QWidget* QtMessageBoxes::Parent() const {
    return parent_ != nullptr ? parent_ : QApplication::activeWindow();
}

int QtMessageBoxes::Run(QDialog& dialog) const {
    return Hook() ? Hook()(dialog) : dialog.exec();
}

void QtMessageBoxes::ShowMessage(const std::string& text, const std::string& detail) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), Q(text),
                    QMessageBox::Ok, Parent());
    if (!detail.empty()) {
        box.setInformativeText(Q(detail));
    }
    Run(box);
}

bool QtMessageBoxes::AskYesNo(const std::string& text) {
    return Ask(text, true);
}

bool QtMessageBoxes::AskYesNoDefaultNo(const std::string& text) {
    return Ask(text, false);
}

bool QtMessageBoxes::Ask(const std::string& text, bool yesByDefault) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), Q(text),
                    QMessageBox::Yes | QMessageBox::No, Parent());
    box.setDefaultButton(yesByDefault ? QMessageBox::Yes : QMessageBox::No);
    // Only an explicit Yes counts; closing the box in another way is a no.
    return Run(box) == QMessageBox::Yes;
}

void QtMessageBoxes::ShowErrorBox(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, Q(caption), Q(text), QMessageBox::Ok, Parent());
    Run(box);
}

std::optional<std::string> QtMessageBoxes::ChooseFileToOpen(const FileOpenRequest& request) {
    return ChooseFile(request, false);
}

std::optional<std::string> QtMessageBoxes::ChooseFileToSave(const FileOpenRequest& request) {
    return ChooseFile(request, true);
}

std::optional<std::string> QtMessageBoxes::ChooseFile(const FileOpenRequest& request, bool save) {
    QFileDialog dialog(Parent(), QGuiApplication::applicationDisplayName());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet, opening only an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QtFileFilter(request.filter));
    // Completes a name typed without an extension: with "txt", `log` becomes `log.txt`.
    dialog.setDefaultSuffix(Q(request.defaultExtension));
    if (!request.initialFolder.empty()) {
        dialog.setDirectory(Q(request.initialFolder));
    }
    // A blank name shows as an empty field; put into the field, the blank would lead whatever
    // path the operator types there and make it name no file.
    if (const QString name = Q(request.initialName); !name.trimmed().isEmpty()) {
        dialog.selectFile(name);
    }
    // Accepted without a file is treated like a cancel, which also keeps constFirst() from running
    // on an empty list.
    if (Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst().toStdString();
}

// "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||" splits into six parts, the last two empty, and
// becomes "Text Files (*.txt);;All Files (*)".
QString QtFileFilter(const std::string& filter) {
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    // Matches a bracketed pattern list at the end of a description. The patterns are appended
    // again below, so without the removal the entry would read "Text Files (*.txt) (*.txt)".
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QStringList entries;
    // Steps through pairs of description and patterns; a last part without a partner is ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty()) {
            break;  // the "||" that ends the list
        }
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // Taken literally, "*.*" asks for a dot and would leave out a file named README.
            if (pattern == QLatin1String("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        QString description = parts[i];
        description.remove(trailingPatterns);
        entries << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}
