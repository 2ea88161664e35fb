#pragma once

// The preview's volume button (speaker picture): a vertical drag or the context menu sets the player's
// "Volume" (0 to 100), which reaches the audio output at once.
//
// Main thread only. The player outlives the button; without one the value stays 100 and nothing is set.

#include "window/control/SliderInputControl.h"

#include <cstdint>
#include <string>

namespace Render {
class MoviePlayer;
}

namespace Component {

class VolulmeButtonControl : public SliderButtonControl {
public:
    // Laid out at (0, 0, w, 0), with the window's picture 142.
    VolulmeButtonControl(Render::MoviePlayer* player, Window::WindowControl& parent, int32_t w);

    int32_t getValue() const override;
    std::string getValueText() const override;
    // start + change, clamped to 0..100.
    void setValue(int32_t start, int32_t change) override;
    void procContextMenu(int32_t x, int32_t y) override;

    Render::MoviePlayer* player;
};

} // namespace Component
