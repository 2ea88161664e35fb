#pragma once

// Files dropped on the editor's windows that become objects: which files qualify, and making the object
// of the input effect that reads one. Kept apart from the windows so every drop place makes the same
// object.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Edit {
class Object;
class Scene;
} // namespace Edit

namespace Component {

// An object alias file ("object", any case) or a file an input effect reads; never a folder or a file
// that cannot be opened for reading.
bool isDroppableFile(const std::string& path);
// A readable regular file.
bool isReadableFile(const std::string& path);

// A new object of the input effect that reads `path` at `layer` and `frame`, holding the file; it
// becomes the focus. With `separateAudio` its sound goes onto a layer of its own when it has any.
// Null when no input reads the file or there is no room before the last frame number; the effect
// registry's failure ("not found effect.") passes on. One undo step, and one more for the separation.
std::shared_ptr<Edit::Object> createDroppedFileObject(const std::string& path, std::int32_t layer,
                                                      std::int32_t frame, bool separateAudio);

// Places the files at `frame`, the first on `layer` and each next one a layer further down: an "object"
// file through the alias loader, any other through createDroppedFileObject. Stops at the first file that
// cannot be read, that no input reads or that would land past the last layer ("このファイルには対応して
// いません" posted), or whose placing fails (its error posted): false, and the files placed before stay.
// True when every file was placed.
bool placeDroppedFiles(const std::vector<std::string>& files, std::int32_t layer, std::int32_t frame,
                       bool separateAudio);

// The scene is as new: no frames, nothing past the first layer, nothing on it. A single file dropped on
// it may set the scene's size and rate ("AdjustSceneByDropFile").
bool isEmptyScene(const Edit::Scene& scene);

} // namespace Component
