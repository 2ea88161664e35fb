#pragma once

// The frame length question the section and cursor commands ask: a modal dialog with a title and two
// linked fields, seconds and frames, converted with the scene's rate and scale. The dialog belongs to
// the window layer, which installs it; tests install a scripted one. Without one every question is
// answered with Cancel.
//
// Threads: main thread only.

#include <cstdint>
#include <optional>
#include <string>

namespace Edit {

class Scene;

class FrameLengthAccess {
public:
    // The largest frame count the dialog lets the user enter.
    static constexpr std::int32_t kMaxFrames = 2000000000;

    // The largest number of seconds the dialog lets the user enter for a scene of rate / scale:
    // kMaxFrames x scale / rate, and 0 for a rate or scale that is not positive.
    static double maxSeconds(std::int32_t rate, std::int32_t scale) {
        return rate > 0 && scale > 0 ? static_cast<double>(kMaxFrames) * scale / rate : 0.0;
    }

    virtual ~FrameLengthAccess() = default;
    // Shows the dialog titled `title` for `scene` with `frames` filled in; the entered frame count
    // (0 .. kMaxFrames) for OK, none for Cancel.
    virtual std::optional<std::int32_t> askFrameLength(const std::string& title, const Scene& scene,
                                                       std::int32_t frames) = 0;
};

// Install (null removes); the caller keeps it alive while installed.
void setFrameLengthAccess(FrameLengthAccess* access);
FrameLengthAccess* getFrameLengthAccess();

} // namespace Edit
