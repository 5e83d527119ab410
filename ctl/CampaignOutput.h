#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "headless/campaign/RackTable.h"

class Cli;

// How a campaign shows itself: on a terminal one table with a row per unit, redrawn in place at
// most ten times a second; otherwise a line per state change of a unit; with --json one event
// per line, each naming its port; with --quiet nothing but the summary.
class CampaignOutput : public QObject {
    Q_OBJECT
public:
    enum class Mode { Table, Lines, Json, Quiet };
    CampaignOutput(Cli& cli, Mode mode, std::size_t units);

    // Unit `index` shows `row` now; `line` and `lines` are its transfer's position.
    void Update(std::size_t index, const RackRow& row, std::uint32_t line, std::uint32_t lines);
    // The last draw, before the summary.
    void Flush();

private:
    void Draw();

    Cli& cli_;
    Mode mode_;
    std::vector<RackRow> rows_;
    std::vector<std::string> lastState_;  // state and result last printed, per unit
    std::vector<int> lastTenth_;          // tenth of the transfer last reported with --json
    QTimer redraw_;
    bool dirty_ = false;
    std::size_t drawnLines_ = 0;
};
