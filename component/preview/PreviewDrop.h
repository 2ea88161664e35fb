#pragma once

// Files dropped onto the edit preview: what a drag over it offers, and the drop itself. The files become
// objects as on the timeline (component/timeline/DroppedFile.h).
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace Edit {
class Scene;
}

namespace Component {

enum class PreviewDropKind {
    None,     // refused
    Language, // one "tvl2" file
    Install,  // plug-in and script files
    Project,  // the first file a "tvp2"
    Layer,    // media or object alias files onto layers
};

// What a drop of `files` would do; None for an empty list.
PreviewDropKind classifyPreviewDrop(const std::vector<std::string>& files);
// The drag's tooltip for a kind; null for None.
const char* previewDropToolTip(PreviewDropKind kind);

// The first layer from the timeline's first shown layer on that no object covers at `frame`; every
// layer past the last used one is free.
int32_t findDropLayer(const Edit::Scene& scene, int32_t frame);

// The whole drop onto the edit preview; `separateAudio` is the timeline's "SeparateVideoAudio". True when
// taken.
bool dropOnPreview(const std::vector<std::string>& files, bool separateAudio);

} // namespace Component
