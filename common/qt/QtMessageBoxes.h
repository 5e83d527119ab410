#pragma once

#include <QString>
#include <functional>

#include "common/ui/MessageBoxes.h"

class QDialog;
class QWidget;

// Modal boxes on Qt widgets, captioned with the application's display name.
class QtMessageBoxes : public IMessageBoxes {
public:
    // `parent` is the window the boxes belong to; none means the active window.
    explicit QtMessageBoxes(QWidget* parent = nullptr);

    void ShowMessage(const std::string& text, const std::string& detail = {}) override;
    bool AskYesNo(const std::string& text) override;
    bool AskYesNoDefaultNo(const std::string& text) override;
    void ShowErrorBox(const std::string& caption, const std::string& text) override;
    std::optional<std::string> ChooseFileToOpen(const FileOpenRequest& request) override;
    std::optional<std::string> ChooseFileToSave(const FileOpenRequest& request) override;

    // Tests install a hook that receives each fully built box or file dialog instead of exec()
    // and returns the result exec() would have (a QMessageBox::StandardButton or
    // QDialog::Accepted/Rejected), so that an offscreen test never blocks. An empty hook restores
    // exec().
    using ExecHook = std::function<int(QDialog& dialog)>;
    static void SetExecHookForTests(ExecHook hook);

private:
    QWidget* Parent() const;
    int Run(QDialog& dialog) const;
    bool Ask(const std::string& text, bool yesByDefault);
    std::optional<std::string> ChooseFile(const FileOpenRequest& request, bool save);

    QWidget* parent_;
};

// "desc|pattern|desc|pattern||" to Qt's "desc (pattern);;desc (pattern)". Patterns separated by
// ';' become a space-separated list, and "*.*" matches every file, as the operator means it.
QString QtFileFilter(const std::string& filter);
