/*
 * Runs two small dialogs that edit a pair of numbers each, copying the rows into the caller's
 * variables only after OK.
 */
#include "dialog/edit/PreviewOptionDialogs.h"

#include "dialog/frame/DialogItems.h"

namespace Dialog {

bool GridCameraDialog::show(float& step, float& range) {
    DialogItemNumber* stepRow = addNumber("表示間隔", step, 1, 10000);
    DialogItemNumber* rangeRow = addNumber("表示範囲", range, 10, 100000);
    if (!create(0))
        return false;
    // The row works in double, so the entered number is narrowed to float.
    step = static_cast<float>(stepRow->value);
    range = static_cast<float>(rangeRow->value);
    return true;
}

bool LevelMeterDialog::show(int32_t& red, int32_t& yellow) {
    // Both ranges include negative values, so these boxes accept a minus sign.
    DialogItemInteger* redRow = addInteger("音量レベル(赤)のしきい値 [dB]", red, -60, 0);
    DialogItemInteger* yellowRow = addInteger("音量レベル(黄)のしきい値 [dB]", yellow, -60, 0);
    if (!create(0))
        return false;
    red = redRow->value;
    yellow = yellowRow->value;
    return true;
}

} // namespace Dialog
