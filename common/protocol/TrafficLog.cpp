/*
 * Writes a program's traffic to a file, one line per frame. Sent text arrives whole and goes
 * straight to Write, while received characters are collected in frame_ until a frame is complete.
 * Both paths do nothing while no file is open, so callers need not check first.
 */
#include "common/protocol/TrafficLog.h"

#include <cerrno>
#include <cstring>

#include "common/protocol/TrafficLine.h"
#include "common/ui/MessageBoxes.h"

bool CTrafficLog::Open(const std::string& path, std::string& error) {
    // Opening a stream that is still open would fail, so a running log is ended first. If the new
    // file cannot be opened, no log runs afterwards.
    Close();
    file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file_.is_open()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    start_ = std::chrono::steady_clock::now();
    frame_.clear();
    inFrame_ = false;
    return true;
}

void CTrafficLog::Close() {
    if (file_.is_open()) {
        file_.close();
    }
    path_.clear();
}

void CTrafficLog::Sent(std::string_view text) {
    if (IsOpen()) {
        Write(true, text);
    }
}

void CTrafficLog::ReceivedChar(int ch) {
    if (!IsOpen()) {
        return;
    }
    const char c = static_cast<char>(ch);
    // Also applies inside a frame: an unfinished one is dropped and collecting starts again here.
    if (c == '@') {
        frame_.assign(1, c);
        inFrame_ = true;
        return;
    }
    if (!inFrame_) {
        return;
    }
    frame_ += c;
    // After a run cut at the limit, characters are ignored until the next "@".
    if (c == '#' || frame_.size() >= kMaxFrame) {
        Write(false, frame_);
        frame_.clear();
        inFrame_ = false;
    }
}

void CTrafficLog::Write(bool sent, std::string_view text) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start_)
                             .count();
    file_ << TrafficLine(elapsed, sent ? TrafficDirection::Sent : TrafficDirection::Received, text)
          << '\n';
    file_.flush();
}

bool ToggleTrafficLog(CTrafficLog& log, IMessageBoxes& boxes) {
    if (log.IsOpen()) {
        log.Close();
        return false;
    }
    const auto path = boxes.ChooseFileToSave(
        {"log", "traffic.log", "Log Files (*.log)|*.log|All Files (*.*)|*.*||"});
    // No path means no file was chosen, which is not reported as an error.
    if (!path) {
        return false;
    }
    std::string error;
    if (!log.Open(*path, error)) {
        boxes.ShowMessage("The traffic log could not be opened.", error);
        return false;
    }
    return true;
}
