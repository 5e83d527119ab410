/*
 * Lays out a campaign's units as text, either as a table with fixed columns or as one line per
 * unit. Both forms share the helpers for percent, rate and time left, which give an empty text for
 * a value that is not known yet.
 */
#include "headless/campaign/RackTable.h"

#include <cstdio>

namespace {

// Returns exactly width bytes, the last one a blank, so that columns never touch. A text that
// fills the cell is cut as well: at width 8, "ABCDEFGH" becomes "ABCDEFG ". The width must be at
// least 1.
std::string Cell(const std::string& text, std::size_t width) {
    if (text.size() >= width) {
        return text.substr(0, width - 1) + " ";
    }
    return text + std::string(width - text.size(), ' ');
}

std::string Percent(const RackRow& r) {
    return r.percent ? std::to_string(*r.percent) + "%" : std::string();
}

std::string Rate(const RackRow& r) {
    if (!r.linesPerSecond) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", *r.linesPerSecond);
    return text;
}

std::string Left(const RackRow& r) {
    if (!r.secondsLeft) {
        return {};
    }
    char text[32];
    // Minutes are not carried into hours: 125 seconds give "2:05", 3700 give "61:40".
    std::snprintf(text, sizeof text, "%d:%02d", *r.secondsLeft / 60, *r.secondsLeft % 60);
    return text;
}

}  // namespace

std::vector<std::string> RackTableLines(const std::vector<RackRow>& rows, std::size_t width) {
    const auto line = [width](const std::string& port, const std::string& model,
                              const std::string& state, const std::string& percent,
                              const std::string& rate, const std::string& left,
                              const std::string& result) {
        // The six cells take 63 places, so at a width of 80 the result has 17 left before it is
        // cut.
        std::string text = Cell(port, 14) + Cell(model, 8) + Cell(state, 20) + Cell(percent, 6) +
                           Cell(rate, 8) + Cell(left, 7) + result;
        if (text.size() > width) {
            text.resize(width);
        }
        return text;
    };
    std::vector<std::string> lines{
        line("PORT", "MODEL", "STATE", "DONE", "LINES/S", "LEFT", "RESULT")};
    for (const RackRow& r : rows) {
        lines.push_back(line(r.port, r.model, r.state, Percent(r), Rate(r), Left(r), r.result));
    }
    return lines;
}

std::string RackRowLine(const RackRow& r) {
    std::string text = r.port;
    // Empty parts are skipped together with their blank, so unknown values leave no gaps.
    for (const std::string& part :
         {r.model, r.state, Percent(r), r.linesPerSecond ? Rate(r) + " lines/s" : std::string(),
          r.secondsLeft ? Left(r) + " left" : std::string(), r.result}) {
        if (!part.empty()) {
            text += " " + part;
        }
    }
    return text;
}
