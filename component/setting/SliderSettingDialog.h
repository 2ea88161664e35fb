#pragma once

// The dialog of the slider drag step: its basis (a fixed amount, the value range over the screen width,
// the value range over the slider width) and its sensitivity in percent (1 to 1000).
//
// Main thread only.

#include "dialog/frame/DialogTemplate.h"

#include <cstdint>

namespace Dialog {

class SliderSettingDialog : public DialogTemplate {
public:
    SliderSettingDialog(int32_t moveMode, int32_t moveRatio);

    // Runs the dialog; on OK the two values are the ones accepted, on Cancel they stay.
    bool show();

    int32_t moveMode;
    int32_t moveRatio;

private:
    DialogItemListBox* modeRow_;
    DialogItemInteger* ratioRow_;
};

} // namespace Dialog
