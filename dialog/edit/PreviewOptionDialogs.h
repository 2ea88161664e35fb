#pragma once

// The edit preview's option dialogs beside the XY grid: the camera grid's spacing and extent, and the
// level meter's colour thresholds. Each shows the values it is given and writes them back only on OK;
// the preview stores and applies them. A value outside its row's range keeps the dialog open with the
// range hint.
//
// Main thread only; each dialog lives on the stack of the function that shows it.

#include "dialog/frame/DialogTemplate.h"

#include <cstdint>

namespace Dialog {

class GridCameraDialog : public DialogTemplate {
public:
    GridCameraDialog() : DialogTemplate("グリッド(カメラ制御)の設定") {}
    // "表示間隔" 1 .. 10000 and "表示範囲" 10 .. 100000; true for OK.
    bool show(float& step, float& range);
};

class LevelMeterDialog : public DialogTemplate {
public:
    LevelMeterDialog() : DialogTemplate("音量レベルメーターの設定") {}
    // The levels in dB from which the bar turns red and yellow, each -60 .. 0; true for OK.
    bool show(int32_t& red, int32_t& yellow);
};

} // namespace Dialog
