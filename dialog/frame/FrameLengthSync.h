#pragma once

// The two linked fields of the frame length dialog, apart from any window: a count of frames and the
// same length in seconds at the scene's rate and scale (frames = seconds x rate / scale). Everything is
// computed in double; a result that is not finite or lies outside 0 .. 2,000,000,000 frames empties
// the other field, so that its row refuses on OK. A scene whose rate or scale is not positive links
// nothing.
//
// Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Dialog {

inline constexpr int32_t kMaxFrameLength = 2000000000;

// The seconds of kMaxFrameLength frames; 0 when rate or scale is not positive.
double frameLengthMaximumSeconds(int32_t rate, int32_t scale);
// The time text for a frame text (blanks at both ends ignored): scale x n / rate shortened as the
// number rows show it, or empty. None when nothing is linked.
std::optional<std::string> framesToTimeText(std::string_view frames, int32_t rate, int32_t scale);
// The frame text for a time text: round(rate x s / scale) in decimal, or empty. None when nothing is
// linked.
std::optional<std::string> timeToFramesText(std::string_view time, int32_t rate, int32_t scale);

// What one synchronisation does to the two texts: the one that changed since last time wins (frames
// when both did) and fills the other.
struct FrameLengthLink {
    std::string frameText; // as last synchronised
    std::string timeText;
    // The current texts of the two fields; the field to rewrite and its new text, if any.
    enum class Target { None, Frames, Time };
    Target synchronise(std::string_view frames, std::string_view time, int32_t rate, int32_t scale,
                       std::string& shown);
};

} // namespace Dialog
