#pragma once

// Where a dialog built from rows puts everything, apart from any window: the sizes of the rows,
// labels, note and buttons go in, the client size, the window's place on the screen and one
// rectangle per control come out. DialogTemplate measures, calls this, then makes the controls.
// Pure; any thread.

#include <cstdint>
#include <vector>

namespace Dialog {

struct LayoutRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const LayoutRect&) const = default;
};

struct LayoutInput {
    struct Row {
        int32_t width = 0;      // the control area it asks for; 0 asks nothing
        int32_t height = 0;     // 0: one line
        int32_t labelWidth = 0; // the translated label's extent; negative: no label
    };
    struct Button {
        bool labelled = true;
        int32_t width = 0; // 0: four lines
    };
    int32_t lineHeight = 0; // H
    std::vector<Row> rows;
    std::vector<Button> buttons;
    int32_t noteWidth = -1; // negative: no note
    int32_t okMode = 0;
    bool enterSubmit = false; // the "EnableEnterSubmit" setting
    int32_t minimumWidth = 0;
    int32_t minimumHeight = 0;
    // The frame the window manager adds around the client area: left, top, right, bottom.
    int32_t frameLeft = 0;
    int32_t frameTop = 0;
    int32_t frameRight = 0;
    int32_t frameBottom = 0;
    LayoutRect owner;    // the owner's window rectangle on the screen
    int32_t anchorX = 0; // the popup-menu point, else the pointer
    int32_t anchorY = 0;
    LayoutRect screen; // the virtual screen; empty: no clamp
};

struct LayoutResult {
    int32_t width = 0; // client
    int32_t height = 0;
    bool showOk = false;
    bool enterIgnored = false;
    bool centred = false;
    int32_t labelColumn = 0;
    LayoutRect window; // outer, on the screen
    struct Row {
        LayoutRect label; // zero size without a label
        LayoutRect control;
    };
    std::vector<Row> rows;
    LayoutRect note;
    std::vector<LayoutRect> buttons; // zero size for an unlabelled entry
    LayoutRect ok;                   // zero size without OK
};

LayoutResult layoutDialog(const LayoutInput& input);

} // namespace Dialog
