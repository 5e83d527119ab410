/*
 * Checks the names given to ports and devices, and the tags, from setting to lookup. A new name is
 * validated, then offered to the journal, and shows in the model only if both succeed; an error
 * text comes back otherwise, and an empty one means success. The tests compare what the model
 * shows with what the journal received, so a change that reached just one of them would be
 * noticed.
 */
#include <gtest/gtest.h>

#include "common/text/ControlCharacters.h"
#include "tests/daemon/site/SiteFixture.h"

namespace {

class SiteLabels : public ::testing::Test, public SiteFixture {};

TEST_F(SiteLabels, DefaultsUntilSetAndAgainWhenCleared) {
    EXPECT_EQ(model.Label("hall", PortKind::Input, 3), "Input 3");
    EXPECT_EQ(model.Label("hall", PortKind::Output, 8), "Output 8");
    EXPECT_EQ(model.DisplayName("bar"), "bar");

    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 3, "Apple TV"), "");
    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Output, 6, "Projector left"), "");
    ASSERT_EQ(model.SetDisplayName(alice, "hall", "Lecture hall"), "");
    ASSERT_EQ(model.SetTags(alice, "hall", {"Room 2", "Rack A"}), "");
    EXPECT_EQ(model.Label("hall", PortKind::Input, 3), "Apple TV");
    EXPECT_EQ(model.Label("hall", PortKind::Output, 3), "Output 3");  // inputs and outputs apart
    EXPECT_EQ(model.Label("bar", PortKind::Input, 3), "Input 3");     // devices apart
    EXPECT_EQ(model.DisplayName("hall"), "Lecture hall");
    EXPECT_EQ(model.Device("hall")->tags, (DeviceTags{"Room 2", "Rack A"}));

    // A port is found by its label, its bare number or its default name. The kind is part of the
    // search, so a label given to an output finds no input.
    EXPECT_EQ(model.FindPort("hall", PortKind::Output, "Projector left"), 6);
    EXPECT_EQ(model.FindPort("hall", PortKind::Output, "6"), 6);
    EXPECT_EQ(model.FindPort("hall", PortKind::Input, "Input 4"), 4);
    EXPECT_EQ(model.FindPort("hall", PortKind::Input, "Projector left"), std::nullopt);

    // An empty label is no name of its own: it removes the one that was set and brings the default
    // back.
    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 3, ""), "");
    EXPECT_EQ(model.Label("hall", PortKind::Input, 3), "Input 3");
    ASSERT_EQ(model.SetDisplayName(alice, "hall", ""), "");
    EXPECT_EQ(model.DisplayName("hall"), "hall");
}

TEST_F(SiteLabels, SeveralLabelsAreOneChangeStoredWholeOrNotAtAll) {
    // The third entry gives output 7 the name it already has by default, so it makes no change and
    // the write below holds two changes instead of three.
    const std::vector<SiteModel::LabelChange> labels{{PortKind::Input, 1, "Apple TV"},
                                                     {PortKind::Output, 6, "Projector left"},
                                                     {PortKind::Output, 7, "Output 7"}};
    // The journal fails first, on a list that is otherwise valid, to show that neither labels nor
    // history keep a part of it.
    journal.failWith = "disk full";
    EXPECT_EQ(model.SetLabels(alice, "hall", labels), "disk full");
    EXPECT_EQ(model.Label("hall", PortKind::Input, 1), "Input 1");
    EXPECT_TRUE(model.History({}).empty());

    journal.failWith.clear();
    ASSERT_EQ(model.SetLabels(alice, "hall", labels), "");
    ASSERT_EQ(journal.writes.size(), 1u);             // one transaction
    EXPECT_EQ(journal.writes[0].changes.size(), 2u);  // the default stays the default
    EXPECT_EQ(model.Label("hall", PortKind::Output, 6), "Projector left");
    // One refused label refuses them all.
    EXPECT_NE(model.SetLabels(alice, "hall",
                              {{PortKind::Input, 2, "Blu-ray"}, {PortKind::Input, 9, "Nine"}}),
              "");
    // Input 2 was valid and came first in the list, but input 9 is out of range, so neither is
    // set.
    EXPECT_EQ(model.Label("hall", PortKind::Input, 2), "Input 2");
}

TEST_F(SiteLabels, RefusedNamesChangeNothing) {
    // The limit counts characters and not bytes: this name is exactly at the limit and is
    // accepted, while one more character is refused below.
    const std::string thirtyTwo = "ÄÖÜäöüßéèêëáàâ€₤¥©®™°±²³µ¶·¹º»¼½";  // 32 characters, 67 bytes
    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 1, thirtyTwo), "");
    EXPECT_EQ(model.Label("hall", PortKind::Input, 1), thirtyTwo);
    // The control characters include U+0085, which takes two bytes in UTF-8. The last two cases
    // are not UTF-8 at all: a lone byte E9, and a three-byte character that lacks its last byte.
    const struct {
        std::string label;
        std::string error;
    } refused[] = {
        {thirtyTwo + "x", "A name has at most 32 characters."},
        {"Line\nbreak", kUnsafeNameMessage},
        {"Esc\x1b[2J", kUnsafeNameMessage},
        {"C1 \xc2\x85", kUnsafeNameMessage},
        {"Latin-1 \xe9", "A name must be UTF-8 text."},
        {"cut \xe2\x82", "A name must be UTF-8 text."},
    };
    // Taken after the accepted label, so that a single refused name reaching the journal would
    // change the count.
    const std::size_t writes = journal.writes.size();
    for (const auto& c : refused) {
        EXPECT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 1, c.label), c.error) << c.label;
        EXPECT_EQ(model.SetDisplayName(alice, "hall", c.label), c.error) << c.label;
        // The first tag is valid; the second one refuses the pair.
        EXPECT_EQ(model.SetTags(alice, "hall", {"ok", c.label}), c.error) << c.label;
    }
    // Both ends of the range are covered: 9 lies just above it and 0 just below.
    EXPECT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 9, "x"),
              "Inputs and outputs are numbered 1 to 8.");
    EXPECT_EQ(model.SetLabel(alice, "hall", PortKind::Output, 0, "x"),
              "Inputs and outputs are numbered 1 to 8.");
    EXPECT_EQ(model.SetLabel(alice, "attic", PortKind::Input, 1, "x"),
              "No device attic in this site.");
    EXPECT_EQ(journal.writes.size(), writes);
    EXPECT_EQ(model.Label("hall", PortKind::Input, 1), thirtyTwo);
}

TEST_F(SiteLabels, AChangeTheJournalCannotStoreIsNotMade) {
    journal.failWith = "disk full";
    EXPECT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 2, "Camera"), "disk full");
    EXPECT_EQ(model.Label("hall", PortKind::Input, 2), "Input 2");
    EXPECT_TRUE(model.State().history.empty());
    journal.failWith.clear();
    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 2, "Camera"), "");
    // The test journal keeps no record of a write it refuses, so the count shows the second
    // attempt alone.
    ASSERT_EQ(journal.writes.size(), 1u);
    // Ports are numbered from 1 but the array starts at 0, so input 2 is at index 1.
    EXPECT_EQ(journal.writes[0].devices.at("hall").inputLabels[1], "Camera");
}

}  // namespace
