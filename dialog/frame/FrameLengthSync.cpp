/*
 * Keeps a frame count and a time text in step through the ratio rate / scale, the frames per
 * second. synchronise compares both texts with those of its last call, converts the one that
 * changed and says which field must show the result. No value means there is no usable rate and
 * the other field is left alone, while an empty text clears it.
 */
#include "dialog/frame/FrameLengthSync.h"

#include "dialog/frame/DialogValue.h"

#include <cfloat>
#include <cmath>

namespace Dialog {
namespace {

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

bool linked(int32_t rate, int32_t scale) {
    return rate > 0 && scale > 0;
}

} // namespace

double frameLengthMaximumSeconds(int32_t rate, int32_t scale) {
    if (!linked(rate, scale))
        return 0.0;
    return static_cast<double>(scale) * kMaxFrameLength / static_cast<double>(rate);
}

std::optional<std::string> framesToTimeText(std::string_view frames, int32_t rate, int32_t scale) {
    if (!linked(rate, scale))
        return std::nullopt;
    int value = 0;
    // A refusal means text that is no number or is out of range. At rate 30 and scale 1, "75"
    // gives "2.5".
    if (integerRule(trimBlanks(frames), value, 0, kMaxFrameLength))
        return std::string();
    const double seconds = static_cast<double>(scale) * value / static_cast<double>(rate);
    if (!std::isfinite(seconds))
        return std::string();
    return formatNumberText(seconds);
}

std::optional<std::string> timeToFramesText(std::string_view time, int32_t rate, int32_t scale) {
    if (!linked(rate, scale))
        return std::nullopt;
    double seconds = 0.0;
    if (numberRule(time, seconds, -DBL_MAX, DBL_MAX))
        return std::string();
    // Rounds to the nearest frame, halves upwards: 0.25 seconds at 30 / 1 is 7.5 and gives "8".
    // The range is tested before the cast to an integer.
    const double frames = std::round(static_cast<double>(rate) * seconds / static_cast<double>(scale));
    if (!std::isfinite(frames) || frames < 0.0 || frames > kMaxFrameLength)
        return std::string();
    return std::to_string(static_cast<int64_t>(frames));
}

FrameLengthLink::Target FrameLengthLink::synchronise(std::string_view frames, std::string_view time,
                                                     int32_t rate, int32_t scale, std::string& shown) {
    frames = trimBlanks(frames);
    time = trimBlanks(time);
    const bool framesChanged = frames != frameText;
    const bool timeChanged = time != timeText;
    // Stored even when no conversion follows, so the same edit is not reported again.
    frameText.assign(frames);
    timeText.assign(time);
    // Frames win when both texts changed.
    if (framesChanged) {
        const std::optional<std::string> converted = framesToTimeText(frames, rate, scale);
        if (!converted)
            return Target::None;
        shown = *converted;
        // Remembering the converted text keeps the next call from taking it for an edit and
        // converting it back.
        timeText = shown;
        return Target::Time;
    }
    if (timeChanged) {
        const std::optional<std::string> converted = timeToFramesText(time, rate, scale);
        if (!converted)
            return Target::None;
        shown = *converted;
        frameText = shown;
        return Target::Frames;
    }
    return Target::None;
}

} // namespace Dialog
