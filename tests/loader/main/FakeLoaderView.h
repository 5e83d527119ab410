/*
 * Stands in for the loader window with plain public fields: setters store what they are given, and
 * a test reads the fields back or presets them. The log text and its edited flag move together:
 * typing raises the flag, and both ways the program writes the log lower it.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "loader/main/LoaderView.h"

// The loader window as the tests see it; Type() plays the operator typing into the log box.
class FakeLoaderView : public ILoaderView {
public:
    std::string EditText(int id) const override {
        const auto it = edits.find(id);
        return it == edits.end() ? std::string() : it->second;
    }
    void SetEditText(int id, const std::string& text) override { edits[id] = text; }

    bool LogEditedByOperator() const override { return edited; }
    std::string LogText() const override { return log; }
    void SetLogText(const std::string& text) override {
        log = text;
        edited = false;
        // Counts whole rewrites only, not appends, so a test can prove that a growing log is
        // extended in place.
        ++logRewrites;
    }
    void AppendLogText(const std::string& text) override {
        log += text;
        edited = false;
    }
    void ScrollLogToEnd() override { ++scrolls; }

    std::string FilePath() const override { return path; }
    void SetFilePath(const std::string& text) override { path = text; }

    void SetProgressRange(int lower, int upper) override { range = {lower, upper}; }
    void SetTransferFigures(const std::string& text) override { figures = text; }
    std::string figures;
    void SetProgressPosition(int value) override { position = value; }

    void Type(const std::string& text) {
        log += text;
        edited = true;
    }

    std::map<int, std::string> edits;
    std::string log;
    bool edited = false;
    int logRewrites = 0;
    int scrolls = 0;
    std::string path;
    // -1 keeps "never set" apart from a real 0.
    std::pair<int, int> range{-1, -1};
    int position = -1;
};
