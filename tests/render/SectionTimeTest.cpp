/*
 * Runs getSectionTime on a bare object for each row of a table and compares the result field by
 * field. The mid-points are offsets from the object's start, and the frame and the time are passed
 * separately, so a time may lie between frames.
 */
#include "render/SectionTime.h"

#include "edit/model/Object.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
    int32_t start, end;
    std::vector<int32_t> mids;
    int32_t frame;
    double time;
    // In the order section index, section count, time since the section began, section length,
    // ratio over the whole object. For 100..200 with a mid-point at 50, time 150.5 is 0.5 into
    // section 1, which began at 150, and the ratio is 50.5 / 100 = 0.505.
    Render::SectionTime expected;
};

TEST(SectionTime, FindsTheSectionAndMeasuresFromItsStart) {
    const Case cases[] = {
        {10, 20, {}, 15, 15.0, {0, 1, 5.0, 10, 0.5}},
        // A mid-point's frame starts the next section.
        {0, 60, {10, 30}, 10, 10.0, {1, 3, 0.0, 20, 10.0 / 60}},
        {0, 60, {10, 30}, 9, 9.5, {0, 3, 9.5, 10, 9.5 / 60}},
        {0, 60, {10, 30}, 45, 45.0, {2, 3, 15.0, 30, 0.75}},
        {0, 60, {10, 30}, 60, 60.0, {2, 3, 30.0, 30, 1.0}},
        // One frame: length 1 and no division by zero.
        {7, 7, {}, 7, 7.25, {0, 1, 0.25, 1, 0.25}},
        // Sub-frame time in a later section, and times before the start.
        {100, 200, {50}, 150, 150.5, {1, 2, 0.5, 50, 0.505}},
        {100, 200, {50}, 90, 90.0, {0, 2, -10.0, 50, -0.1}},
    };
    for (const Case& c : cases) {
        Edit::Object object(nullptr);
        object.start = c.start;
        object.end = c.end;
        object.boundaries = c.mids;
        Render::SectionTime out;
        Render::getSectionTime(out, object, c.frame, c.time);
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " frame " << c.frame);
        EXPECT_EQ(out.sectionIndex, c.expected.sectionIndex);
        EXPECT_EQ(out.sectionCount, c.expected.sectionCount);
        EXPECT_DOUBLE_EQ(out.sectionTime, c.expected.sectionTime);
        EXPECT_EQ(out.sectionLength, c.expected.sectionLength);
        EXPECT_DOUBLE_EQ(out.objectRatio, c.expected.objectRatio);
    }
}

} // namespace
