/*
 * Plays a transfer second by second: LineSent reports positions and Tick closes a second, after
 * which the texts are compared.
 */
#include "common/firmware/TransferFigures.h"

#include <gtest/gtest.h>

namespace {

TEST(TransferFigures, RateOverTheLastFiveSeconds_TimeLeftFromThePosition) {
    TransferFigures figures(std::nullopt);
    figures.Start(10000);
    EXPECT_EQ(figures.Text(), "") << "nothing to tell before the first second";
    std::uint32_t line = 0;
    const int perSecond[] = {100, 100, 700, 700, 700, 700, 700};
    for (const int lines : perSecond) {
        for (int i = 0; i < lines; ++i) {
            figures.LineSent(line++);
        }
        figures.Tick();
    }
    // 3500 lines in the last five seconds; 10000 - 3699 left at 700 lines/s.
    EXPECT_EQ(figures.Text(), "700 lines/s, 0:09 left");
    // Two silent seconds leave three of 700 lines in the window: 2100 over five seconds is 420,
    // and the 6301 lines left take 15 seconds.
    figures.Tick();
    figures.Tick();
    EXPECT_EQ(figures.Text(), "420 lines/s, 0:15 left");
    // The third silent second in a row replaces rate and time left.
    figures.Tick();
    EXPECT_EQ(figures.Text(), "device silent for 3 s") << "an upload has no limit to name";
    EXPECT_EQ(figures.Summary(10), "3700 lines sent, 370 lines/s on average");
    EXPECT_EQ(figures.Summary(0), "3700 lines sent in under a second");

    figures.Start(5);  // a new transfer starts from nothing
    EXPECT_EQ(figures.Text(), "");
    figures.LineSent(0);
    figures.Tick();
    EXPECT_EQ(figures.Summary(3), "1 lines sent, 0.3 lines/s on average");
}

}  // namespace
