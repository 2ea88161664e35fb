// Where a dialog built from rows puts its window, controls and bottom line, for the cases that decide
// the OK button, the centring, Enter and the clamps. Pure geometry: no window is made.

#include "dialog/frame/DialogLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Dialog::LayoutInput;
using Dialog::LayoutRect;
using Dialog::LayoutResult;

constexpr int32_t H = 20;
// The owner fills (100, 100)-(900, 700); the pointer rests at (300, 200); a 1920 x 1080 screen.
LayoutInput base() {
    LayoutInput in;
    in.lineHeight = H;
    in.owner = {100, 100, 800, 600};
    in.anchorX = 300;
    in.anchorY = 200;
    in.screen = {0, 0, 1920, 1080};
    return in;
}

LayoutInput::Row line(int32_t labelWidth = 40) {
    return {0, 0, labelWidth};
}

struct Case {
    const char* name;
    LayoutInput input;
    bool showOk;
    bool centred;
    bool enterIgnored;
};

std::vector<Case> cases() {
    std::vector<Case> list;
    auto add = [&](const char* name, auto change, bool ok, bool centred, bool ignored) {
        LayoutInput in = base();
        change(in);
        list.push_back({name, in, ok, centred, ignored});
    };
    add(
        "one line row", [](LayoutInput& in) { in.rows = {line()}; }, false, false, false);
    add(
        "one line row, Enter setting on",
        [](LayoutInput& in) {
            in.rows = {line()};
            in.enterSubmit = true;
        },
        false, false, false);
    add(
        "two rows",
        [](LayoutInput& in) {
            in.rows = {line(), line()};
        },
        true, true, true);
    add(
        "two rows, Enter setting on",
        [](LayoutInput& in) {
            in.rows = {line(), line()};
            in.enterSubmit = true;
        },
        true, true, false);
    add(
        "a row with its own height",
        [](LayoutInput& in) {
            in.rows = {{0, 50, -1}};
        },
        true, true, true);
    add(
        "okMode 1 on one row",
        [](LayoutInput& in) {
            in.rows = {line()};
            in.okMode = 1;
        },
        true, true, true);
    add(
        "okMode 2 on many rows",
        [](LayoutInput& in) {
            in.rows = {line(), line(), line()};
            in.okMode = 2;
        },
        false, false, false);
    add(
        "okMode 3",
        [](LayoutInput& in) {
            in.rows = {line(), line()};
            in.okMode = 3;
            in.enterSubmit = true;
        },
        false, true, true);
    return list;
}

TEST(DialogLayoutTest, OkButtonCentringAndEnterFollowTheRows) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const LayoutResult out = Dialog::layoutDialog(c.input);
        EXPECT_EQ(out.showOk, c.showOk);
        EXPECT_EQ(out.centred, c.centred);
        EXPECT_EQ(out.enterIgnored, c.enterIgnored);
        EXPECT_EQ(out.ok.width != 0, c.showOk);
        if (c.centred) {
            EXPECT_EQ(out.window.x, (100 + 900 - out.window.width) / 2);
            EXPECT_EQ(out.window.y, (100 + 700 - out.window.height) / 2);
        } else {
            EXPECT_EQ(out.window.x, 300);
            EXPECT_EQ(out.window.y, 200);
        }
    }
}

TEST(DialogLayoutTest, SizesColumnsAndBottomLine) {
    LayoutInput in = base();
    in.rows = {line(40), line(-1), {500, 60, 70}};
    in.buttons = {{true, 0}, {false, 0}, {true, 30}};
    in.noteWidth = 50;
    in.minimumWidth = 700;
    const LayoutResult out = Dialog::layoutDialog(in);
    // Control width 500 (the widest ask), label column 70 + 8; the minimum width wins.
    EXPECT_EQ(out.labelColumn, 78);
    EXPECT_EQ(out.width, 700);
    const int32_t rowsEnd = 18 + (H + 6) + (H + 6) + (60 + 6);
    EXPECT_EQ(out.height, rowsEnd + 12 + H);
    EXPECT_EQ(out.rows[0].label, (LayoutRect{12, 12, 78, H}));
    EXPECT_EQ(out.rows[0].control, (LayoutRect{12 + 78, 12, 700 - 78 - 24, H}));
    // An unlabelled row starts at the margin and spans the width.
    EXPECT_EQ(out.rows[1].control, (LayoutRect{12, 12 + H + 6, 700 - 24, H}));
    EXPECT_EQ(out.rows[2].control.height, 60);
    const int32_t yb = 12 + (H + 6) * 2 + 66 + 6;
    EXPECT_EQ(out.note, (LayoutRect{12, yb, 50, H}));
    EXPECT_EQ(out.buttons[0], (LayoutRect{74, yb, 4 * H, H}));
    // The unlabelled entry takes no place; the next follows the first.
    EXPECT_EQ(out.buttons[1], LayoutRect{});
    EXPECT_EQ(out.buttons[2], (LayoutRect{74 + 4 * H + 12, yb, 30, H}));
    EXPECT_EQ(out.ok, (LayoutRect{700 - 4 * H - 12, yb, 4 * H, H}));
}

TEST(DialogLayoutTest, NoteWithoutOkKeepsTheBottomLine) {
    LayoutInput in = base();
    in.rows = {line()};
    in.noteWidth = 30;
    const LayoutResult out = Dialog::layoutDialog(in);
    EXPECT_FALSE(out.showOk);
    EXPECT_EQ(out.height, 18 + H + 6 + 12 + H);
    LayoutInput plain = base();
    plain.rows = {line()};
    EXPECT_EQ(Dialog::layoutDialog(plain).height, 18 + H + 6);
}

TEST(DialogLayoutTest, AnchorMovesLeftAndTheScreenClampsWhatFits) {
    LayoutInput in = base();
    in.rows = {line()};
    in.anchorX = 850;
    in.anchorY = 690;
    LayoutResult out = Dialog::layoutDialog(in);
    // Right and bottom edges meet the owner's.
    EXPECT_EQ(out.window.x + out.window.width, 900);
    EXPECT_EQ(out.window.y + out.window.height, 700);

    // Wider than the owner: the rule alone would put it left of the screen; it fits, so it stays on.
    in.owner = {0, 0, 200, 100};
    in.anchorX = 150;
    out = Dialog::layoutDialog(in);
    EXPECT_EQ(out.window.x, 0);
    EXPECT_EQ(out.window.y, 100 - out.window.height);

    // A dialog wider than the screen keeps the rule's place.
    in.minimumWidth = 3000;
    out = Dialog::layoutDialog(in);
    EXPECT_EQ(out.window.x, 200 - 3000);
}

} // namespace
