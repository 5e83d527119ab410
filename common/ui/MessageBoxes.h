#pragma once

#include <optional>
#include <string>

// What a file-open dialog is asked for. The filter is written as the operator sees the choices:
// "hex Files (*.hex)|*.hex|All Files (*.*)|*.*||".
struct FileOpenRequest {
    std::string defaultExtension;
    std::string initialName;
    std::string filter;
    std::string initialFolder = {};  // where the dialog opens; empty for the dialog's own choice
};

// Modal boxes of a program. Texts are UTF-8. Every box carries the program's name as caption,
// except ShowErrorBox, whose caption is given.
class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // OK box. The detail, when not empty, is shown as the box's further information.
    virtual void ShowMessage(const std::string& text, const std::string& detail = {}) = 0;
    // Yes/No question; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // Yes/No question whose default button (Enter) is No: for commands where a slip hurts.
    virtual bool AskYesNoDefaultNo(const std::string& text) = 0;
    // Error box with an error icon and its own caption.
    virtual void ShowErrorBox(const std::string& caption, const std::string& text) = 0;
    // File-open dialog; no value when cancelled.
    virtual std::optional<std::string> ChooseFileToOpen(const FileOpenRequest& request) = 0;
    // File-save dialog (asks before replacing a file); no value when cancelled.
    virtual std::optional<std::string> ChooseFileToSave(const FileOpenRequest& request) = 0;
};
