/*
 * Stands in for the system page's controls. While controls_ is null, the setters store their value
 * here and the getters answer from it; once it is set, the calls pass straight through. ShowKeptIn
 * is the hand-over, which replays the stored values into the real controls. A later value replaces
 * an earlier one, but log lines pile up in order until a clear.
 */
#include "control/system/DeferredSystemView.h"

std::string DeferredSystemView::CommandText() const {
    if (controls_ != nullptr) {
        return controls_->CommandText();
    }
    return command_.value_or(std::string());
}

void DeferredSystemView::SetCommandText(const std::string& text) {
    if (controls_ != nullptr) {
        controls_->SetCommandText(text);
        return;
    }
    command_ = text;
}

int DeferredSystemView::DebugSelection() const {
    if (controls_ != nullptr) {
        return controls_->DebugSelection();
    }
    // -1 means neither radio, so reading before a selection was set looks the same as reading an
    // untouched group.
    return debugSelection_.value_or(-1);
}

void DeferredSystemView::SetDebugSelection(int selection) {
    if (controls_ != nullptr) {
        controls_->SetDebugSelection(selection);
        return;
    }
    debugSelection_ = selection;
}

void DeferredSystemView::ShowDebugGroup(bool show) {
    if (controls_ != nullptr) {
        controls_->ShowDebugGroup(show);
        return;
    }
    // The optional keeps "hidden on request" apart from "not asked yet".
    debugGroupShown_ = show;
}

std::string DeferredSystemView::UploadPath() const {
    if (controls_ != nullptr) {
        return controls_->UploadPath();
    }
    return uploadPath_.value_or(std::string());
}

void DeferredSystemView::SetUploadPath(const std::string& path) {
    if (controls_ != nullptr) {
        controls_->SetUploadPath(path);
        return;
    }
    uploadPath_ = path;
}

void DeferredSystemView::AppendUploadLog(const std::string& line) {
    if (controls_ != nullptr) {
        controls_->AppendUploadLog(line);
        return;
    }
    uploadLog_.push_back(line);
}

void DeferredSystemView::ClearUploadLog() {
    if (controls_ != nullptr) {
        controls_->ClearUploadLog();
        return;
    }
    // Forgets the lines so far: append A, clear, append B leaves B alone to be replayed.
    uploadLog_.clear();
}

void DeferredSystemView::SetProgressRange(int maximum) {
    if (controls_ != nullptr) {
        controls_->SetProgressRange(maximum);
        return;
    }
    progressRange_ = maximum;
}

void DeferredSystemView::ShowProgress(const std::string& text, int position) {
    if (controls_ != nullptr) {
        controls_->ShowProgress(text, position);
        return;
    }
    // Text and position come in one call and are kept as a pair, so a replay cannot mix two
    // moments of the transfer.
    progress_ = {text, position};
}

void DeferredSystemView::ShowTransferFigures(const std::string& text) {
    if (controls_ != nullptr) {
        controls_->ShowTransferFigures(text);
        return;
    }
    figures_ = text;
}

void DeferredSystemView::ShowKeptIn(ISystemView& controls) {
    ShowIfKept(command_, [&](const std::string& text) { controls.SetCommandText(text); });
    ShowIfKept(debugSelection_, [&](int selection) { controls.SetDebugSelection(selection); });
    ShowIfKept(debugGroupShown_, [&](bool show) { controls.ShowDebugGroup(show); });
    ShowIfKept(uploadPath_, [&](const std::string& path) { controls.SetUploadPath(path); });
    for (const std::string& line : uploadLog_) {
        controls.AppendUploadLog(line);
    }
    // The range before the position, as an upload sets them.
    ShowIfKept(progressRange_, [&](int maximum) { controls.SetProgressRange(maximum); });
    // The widget cuts a position to the bar's current range. Replayed ahead of a range of 400,
    // position 250 would become 100, the default maximum of a QProgressBar.
    ShowIfKept(progress_, [&](const std::pair<std::string, int>& shown) {
        controls.ShowProgress(shown.first, shown.second);
    });
    ShowIfKept(figures_, [&](const std::string& text) { controls.ShowTransferFigures(text); });
    uploadLog_.clear();  // the controls hold the log from now on
    uploadLog_.shrink_to_fit();
}
