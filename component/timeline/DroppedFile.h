#pragma once

// Files dropped on the editor's windows that become objects: which files qualify, and making the object
// of the input effect that reads one. Kept apart from the windows so every drop place makes the same
// object.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace Edit {
class Object;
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

} // namespace Component
