#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/ui/MessageBoxes.h"

// Records every box in order ("text", "? question", "?no question" for a question whose default
// is No, "! caption: text", "file: filter", "save: filter") and
// answers questions and file choices from queues the test fills (Yes / cancel when empty).
class FakeMessageBoxes : public IMessageBoxes {
public:
    void ShowMessage(const std::string& text, const std::string& detail = {}) override {
        shown.push_back(text);
        details.push_back(detail);
        if (whileShown) {
            whileShown();  // what arrives while a modal box runs its event loop
        }
    }
    bool AskYesNo(const std::string& text) override { return Answer("? " + text); }
    bool AskYesNoDefaultNo(const std::string& text) override { return Answer("?no " + text); }
    bool Answer(const std::string& entry) {
        shown.push_back(entry);
        if (answers.empty()) {
            return true;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void ShowErrorBox(const std::string& caption, const std::string& text) override {
        shown.push_back("! " + caption + ": " + text);
        if (whileShown) {
            whileShown();
        }
    }
    std::optional<std::string> ChooseFileToOpen(const FileOpenRequest& request) override {
        return Choose("file: ", request);
    }
    std::optional<std::string> ChooseFileToSave(const FileOpenRequest& request) override {
        return Choose("save: ", request);
    }
    std::optional<std::string> Choose(const std::string& kind, const FileOpenRequest& request) {
        fileRequests.push_back(request);
        shown.push_back(kind + request.filter);
        if (files.empty()) {
            return std::nullopt;
        }
        auto file = files.front();
        files.pop_front();
        return file;
    }

    std::vector<std::string> shown;
    std::vector<std::string> details;
    std::vector<FileOpenRequest> fileRequests;
    std::deque<bool> answers;
    std::deque<std::optional<std::string>> files;
    std::function<void()> whileShown;
};
