#pragma once

#include <gtest/gtest.h>

#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/main/PageOperations.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/RecordingSender.h"

// What every page is built with, as the main dialog lends it: the device record, the links (all
// down until the test opens one), a send helper that records and message boxes that record.
struct PageEnvironment {
    DeviceState device;
    LinkState links;
    RecordingSender sender{links};
    FakeMessageBoxes boxes;
    PageContext context{device, links, sender, boxes};
};

// A page's logic with its recording view and fake timers that tick into it.
template <class Page, class View>
class PageTest : public ::testing::Test, protected PageEnvironment {
protected:
    PageTest() { timers.SetClient(&page); }

    FakeTimerHost timers;
    View view;
    Page page{context, timers, view};
};
