// Cursors on SDL's offscreen driver, which has none: each cursor is a record of what would show, made
// once, and the program's own cursors exist only for the pictures the program carries.

#include "platform/Cursor.h"
#include "platform/Video.h"

#include <gtest/gtest.h>

namespace {

using Platform::CursorSet;
using Platform::SystemCursor;

TEST(CursorTest, RecordsAreMadeOnceAndTheShownOneIsKept) {
    Platform::Video video;
    const Platform::CursorHandle arrow = CursorSet::loadSystem(SystemCursor::Arrow);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(CursorSet::loadSystem(SystemCursor::Arrow), arrow);
    EXPECT_NE(CursorSet::loadSystem(SystemCursor::Hand), arrow);
    for (int32_t id : {129, 130, 143, 32652, 32653})
        EXPECT_NE(CursorSet::loadProgram(id), nullptr) << id;
    EXPECT_EQ(CursorSet::loadProgram(107), nullptr); // a picture, not a cursor
    EXPECT_EQ(CursorSet::loadProgram(131), nullptr);
    CursorSet::show(CursorSet::loadProgram(130));
    EXPECT_EQ(CursorSet::shownCursor(), CursorSet::loadProgram(130));
    CursorSet::show(nullptr);
    EXPECT_EQ(CursorSet::shownCursor(), nullptr);
}

} // namespace
