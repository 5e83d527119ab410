/*
 * Shows the progress of a campaign's units in one of four modes. Update stores the row and
 * compares it with what was last seen of that unit, then prints a line or event, or marks the
 * table as dirty. In table mode a timer does the drawing, so many updates between two ticks cost
 * one redraw. Flush ends that with a last draw.
 */
#include "ctl/CampaignOutput.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QJsonObject>
#include <cstdio>

#include "ctl/Cli.h"

namespace {

constexpr int kRedrawMs = 100;  // ten redraws a second at most

std::size_t TerminalWidth() {
    winsize size{};
    // Leaves the last column free, so that a full line does not wrap and upset the line count Draw
    // moves back by. 80 columns give 79; 20 or fewer, or no terminal, give 100.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) {
        return size.ws_col - 1;
    }
    return 100;
}

}  // namespace

CampaignOutput::CampaignOutput(Cli& cli, Mode mode, std::size_t units)
    : cli_(cli), mode_(mode), rows_(units), lastState_(units), lastTenth_(units, -1) {
    redraw_.setInterval(kRedrawMs);
    connect(&redraw_, &QTimer::timeout, this, [this] {
        if (dirty_) {
            Draw();
        }
    });
    if (mode_ == Mode::Table) {
        redraw_.start();
    }
}

void CampaignOutput::Update(std::size_t index, const RackRow& row, std::uint32_t line,
                            std::uint32_t lines) {
    rows_[index] = row;
    // A changed result counts as a change of state, a changed percentage does not. The joined text
    // holds at least the "|", so it differs from the empty start value and a unit's first update
    // is reported.
    const std::string state = row.state + "|" + row.result;
    const bool stateChanged = state != lastState_[index];
    lastState_[index] = state;
    switch (mode_) {
        case Mode::Quiet:
            break;
        case Mode::Table:
            dirty_ = true;
            break;
        case Mode::Lines:
            if (stateChanged) {
                cli_.Out(RackRowLine(row));
            }
            break;
        case Mode::Json: {
            const int tenth = row.percent ? *row.percent / 10 : -1;
            // 41 percent is tenth 4, so 49 adds no event and 50 does. A state change is written
            // regardless and stores its own tenth, -1 without a percentage, so a later transfer
            // counts afresh.
            if (!stateChanged && tenth <= lastTenth_[index]) {
                break;
            }
            lastTenth_[index] = tenth;
            QJsonObject event{{QStringLiteral("event"),
                               stateChanged ? QStringLiteral("state") : QStringLiteral("progress")},
                              {QStringLiteral("port"), QString::fromStdString(row.port)},
                              {QStringLiteral("state"), QString::fromStdString(row.state)}};
            if (!row.model.empty()) {
                event.insert(QStringLiteral("model"), QString::fromStdString(row.model));
            }
            if (row.percent) {
                event.insert(QStringLiteral("percent"), *row.percent);
                event.insert(QStringLiteral("line"), static_cast<qint64>(line));
                event.insert(QStringLiteral("lines"), static_cast<qint64>(lines));
            }
            if (!row.result.empty()) {
                event.insert(QStringLiteral("result"), QString::fromStdString(row.result));
            }
            cli_.OutJson(event);
            break;
        }
    }
}

void CampaignOutput::Flush() {
    if (mode_ == Mode::Table) {
        // The timer stops first, then the table is drawn whether dirty or not, so the final rows
        // stand above what is printed next.
        redraw_.stop();
        Draw();
    }
}

void CampaignOutput::Draw() {
    dirty_ = false;
    const std::vector<std::string> lines = RackTableLines(rows_, TerminalWidth());
    std::string text;
    if (drawnLines_ > 0) {
        text += "\x1b[" + std::to_string(drawnLines_) + "A";  // back to the table's first line
    }
    for (const auto& line : lines) {
        // Erases the whole old line first, or a shorter new one would leave the end of the old
        // text behind.
        text += "\r\x1b[2K" + line + "\n";
    }
    drawnLines_ = lines.size();
    // The table goes out as one string and is flushed at once, which keeps half-drawn states
    // short.
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}
