// The frame length dialog's two linked fields apart from the window: seconds and frames at the
// scene's rate, bad texts and out-of-range results emptying the other field, and a scene without a
// positive rate linking nothing.

#include "dialog/frame/FrameLengthSync.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Dialog::FrameLengthLink;

TEST(FrameLengthSyncTest, ConvertsBothWaysAndEmptiesOnBadInput) {
    struct Case {
        const char* text;
        bool frames; // the text is typed into the frame field
        int32_t rate;
        int32_t scale;
        std::optional<std::string> other;
    };
    const Case cases[] = {
        {"2", false, 30, 1, "60"},
        {"45", true, 30, 1, "1.5"},
        {" 45 ", true, 30, 1, "1.5"},
        {"1.001", false, 30000, 1001, "30"},
        {"x", false, 30, 1, ""},
        {"x", true, 30, 1, ""},
        {"1e300", false, 30, 1, ""},
        {"-1", false, 30, 1, ""},
        {"-1", true, 30, 1, ""},
        {"2000000001", true, 30, 1, ""},
        {"2000000000", true, 1, 1, "2000000000"},
        {"nan", false, 30, 1, ""},
        {"inf", false, 30, 1, ""},
        {"12abc", true, 30, 1, "0.4"},
        {"2", false, 0, 1, std::nullopt},
        {"2", true, 30, 0, std::nullopt},
        {"2", false, -30, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::string> other = c.frames ? Dialog::framesToTimeText(c.text, c.rate, c.scale)
                                                          : Dialog::timeToFramesText(c.text, c.rate, c.scale);
        EXPECT_EQ(other, c.other);
    }
    EXPECT_DOUBLE_EQ(Dialog::frameLengthMaximumSeconds(30, 1), 2000000000.0 / 30.0);
    EXPECT_EQ(Dialog::frameLengthMaximumSeconds(0, 1), 0.0);
}

TEST(FrameLengthSyncTest, TheChangedFieldWinsAndItsOwnEchoStops) {
    FrameLengthLink link;
    std::string shown;
    // Made with 90 frames: the time field is filled.
    ASSERT_EQ(link.synchronise("90", "0", 30, 1, shown), FrameLengthLink::Target::Time);
    EXPECT_EQ(shown, "3");
    // The time field now shows it; that change comes back and stops.
    EXPECT_EQ(link.synchronise("90", "3", 30, 1, shown), FrameLengthLink::Target::None);
    EXPECT_EQ(link.synchronise("90", "2", 30, 1, shown), FrameLengthLink::Target::Frames);
    EXPECT_EQ(shown, "60");
    // Both changed at once: the frames win.
    EXPECT_EQ(link.synchronise("15", "9", 30, 1, shown), FrameLengthLink::Target::Time);
    EXPECT_EQ(shown, "0.5");
}

} // namespace
