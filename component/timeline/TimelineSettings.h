#pragma once

// The timeline's own options: a parameter set of its own on section "Edit" of the state file, beside the
// edit service's keys there. Loaded when made, written back when destroyed. Each is 0 or 1.
//
// Threads: main thread.

#include "core/app/Config.h"
#include "core/file/IniFile.h"

#include <cstdint>
#include <memory>

namespace Component {

class TimelineSettings {
public:
    // The settings service's state file; none: a file of its own, never saved.
    TimelineSettings();
    explicit TimelineSettings(std::shared_ptr<System::IniFile> stateFile);
    TimelineSettings(const TimelineSettings&) = delete;
    TimelineSettings& operator=(const TimelineSettings&) = delete;

    std::int32_t displayLayerRange = 0;
    std::int32_t tempoGrid = 0;
    std::int32_t showMoveObjectTime = 0;
    std::int32_t layerWheelMode = 0;
    std::int32_t displayObjectNameFromHead = 0;
    std::int32_t displayWaveform = 0;
    std::int32_t hideObjectNameWaveform = 0;
    std::int32_t displayAbsoluteWaveform = 0;
    std::int32_t displayScrollBarUp = 0;
    std::int32_t separateVideoAudio = 0;
    std::int32_t displayFrameCursorWide = 0;
    std::int32_t zoomFrameByCursorFrame = 0;

private:
    using Int = System::Config::Int;

    System::Config::ParameterSet set_{"Edit"};
    Int displayLayerRange_{set_, "DisplayLayerRange", &displayLayerRange, 1};
    Int tempoGrid_{set_, "TempoGrid", &tempoGrid, 0};
    Int showMoveObjectTime_{set_, "ShowMoveObjectTime", &showMoveObjectTime, 1};
    Int layerWheelMode_{set_, "LayerWheelMode", &layerWheelMode, 0};
    Int displayObjectNameFromHead_{set_, "DisplayObjectNameFromHead", &displayObjectNameFromHead, 0};
    Int displayWaveform_{set_, "DisplayWaveform", &displayWaveform, 1};
    Int hideObjectNameWaveform_{set_, "HideObjectNameWaveform", &hideObjectNameWaveform, 0};
    Int displayAbsoluteWaveform_{set_, "DisplayAbsoluteWaveform", &displayAbsoluteWaveform, 0};
    Int displayScrollBarUp_{set_, "displayScrollBarUp", &displayScrollBarUp, 0};
    Int separateVideoAudio_{set_, "SeparateVideoAudio", &separateVideoAudio, 0};
    Int displayFrameCursorWide_{set_, "DisplayFrameCursorWide", &displayFrameCursorWide, 1};
    Int zoomFrameByCursorFrame_{set_, "ZoomFrameByCursorFrame", &zoomFrameByCursorFrame, 1};
    // Last: loads now, saves before the members above go.
    System::Config::Binding binding_;
};

} // namespace Component
