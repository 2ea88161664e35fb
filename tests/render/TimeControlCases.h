/*
 * Holds a table of time control settings with the times that chosen frames must map to. A test
 * creates a control with makeTimeControl, places it over the case's start and end, applies `set`
 * to it and renders the listed frames. The control must be new for each case, since `set` changes
 * just the items the case is about and relies on defaults for the rest.
 */
#pragma once

// The time control cases the video and the audio worker tests share: both sides must map each
// rendered frame to the same time, except that sound is never frame-dropped.

#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/control/TimeControl.h"

#include <functional>
#include <memory>
#include <vector>

namespace TimeControlKit {

struct MappedFrame {
    int32_t frame;
    // Differs from `audio` where frames are dropped: with a drop of 3 from frame 10, frame 26
    // shows 25 but sounds as 26.
    double video;
    double audio;
};

struct Case {
    const char* name;
    int32_t start, end;
    std::function<void(Effect::TimeControl&)> set;
    std::vector<MappedFrame> frames;
};

// As the editor places one: the registered instance's values.
inline std::shared_ptr<Effect::TimeControl> makeTimeControl() {
    Effect::EffectDefine& define = Effect::EffectService::Get()->findEffect(Effect::TimeControl::kName);
    auto control = std::dynamic_pointer_cast<Effect::TimeControl>(define.createEffect());
    // Without this copy the cases would not start from the registered defaults that they build on.
    control->setItemData(*define.prototype);
    return control;
}

inline const std::vector<Case>& cases() {
    // With repeat 2 over 10..40, frame 26 is 16 frames in: 32 wraps at 31 to 1, so time 11. In the
    // 64-bit case 100 x 1999999999 wraps at 2000000001 to 1999999801.
    static const std::vector<Case> list{
        {"default items play unchanged", 10, 40, [](auto&) {}, {{10, 10, 10}, {25, 25, 25}, {40, 40, 40}}},
        {"位置 held at 0 freezes at the start",
         10,
         40,
         [](auto& c) { c.position.setMovement(nullptr); },
         {{10, 10, 10}, {25, 10, 10}, {40, 10, 10}}},
        {"keys 100 to 0 play backwards",
         10,
         40,
         [](auto& c) {
             // Value first, then key index. At frame 16, 6 of 30 frames have passed, so the
             // position is 80 and the time 10 + 0.8 x 30 = 34.
             c.position.setValue(100, 0);
             c.position.setValue(0, 1);
         },
         {{10, 40, 40}, {16, 34, 34}, {25, 25, 25}, {40, 10, 10}}},
        {"コマ落ち 3 holds each frame three frames, not the sound",
         10,
         40,
         [](auto& c) { c.frameDrop.value = 3; },
         {{10, 10, 10}, {11, 10, 11}, {12, 10, 12}, {13, 13, 13}, {26, 25, 26}}},
        {"繰り返し 2 plays twice as fast and wraps at L + 1",
         10,
         40,
         [](auto& c) { c.repeat.value = 2; },
         {{10, 10, 10}, {20, 30, 30}, {25, 40, 40}, {26, 11, 11}, {40, 39, 39}}},
        {"a fraction of a frame keeps its fraction in the time",
         0,
         3,
         [](auto& c) {
             // Frame 1 is a third of the way from 0 to 50, and that share of 3 frames is 0.5.
             c.position.setValue(0, 0);
             c.position.setValue(50, 1);
         },
         {{1, 0.5, 0.5}, {3, 1.5, 1.5}}},
        {"a one-frame time control", 10, 10, [](auto&) {}, {{10, 10, 10}}},
        {"values outside the items' ranges from a file",
         10,
         40,
         [](auto& c) {
             // Both must act like 1, so frame 25 stays at 25.
             c.repeat.value = -3;
             c.frameDrop.value = 0;
         },
         {{25, 25, 25}}},
        // 100 x (F - S) overflows 32 bits here.
        {"繰り返し times the frames since the start in 64 bits",
         0,
         2000000000,
         [](auto& c) { c.repeat.value = 100; },
         {{1999999999, 1999999801, 1999999801}}},
    };
    return list;
}

} // namespace TimeControlKit
