#pragma once

// Files dropped onto the edit preview: what a drag over it offers, and the drop itself. The placement of
// media files on consecutive layers (placeDroppedFiles) serves any window that drops files onto the
// current scene.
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

// Places the files at `frame`, the first on `layer` and each next one a layer further down: an "object"
// file through the alias loader, any other file as an object of the input that loads it (its audio split
// off with `separateAudio` where that can be done). Stops at the first file no input loads ("このファイル
// には対応していません" posted), or that would land past the last layer or whose placing fails (its error
// posted): false, and the files placed before stay. True when every file was placed.
bool placeDroppedFiles(const std::vector<std::string>& files, int32_t layer, int32_t frame,
                       bool separateAudio);

// The whole drop onto the edit preview; `separateAudio` is the timeline's "SeparateVideoAudio". True when
// taken.
bool dropOnPreview(const std::vector<std::string>& files, bool separateAudio);

} // namespace Component
