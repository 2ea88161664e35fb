// The frame length dialog's synchronisation on any text, rate and scale: no undefined conversion
// (the sanitizer build watches), and every text it writes is empty, or a count of frames in
// 0 .. 2,000,000,000, or a time that reads back as a finite number.
// Input: 4 bytes rate, 4 bytes scale (little-endian), one byte choosing the field, then the text.

#include "dialog/frame/FrameLengthSync.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "frame length check failed: %s\n", what);
        std::abort();
    }
}

int32_t readInt(const uint8_t* data) {
    uint32_t value = 0;
    std::memcpy(&value, data, 4);
    return static_cast<int32_t>(value);
}

void checkFrames(const std::string& text) {
    if (text.empty())
        return;
    char* end = nullptr;
    errno = 0;
    const long long frames = std::strtoll(text.c_str(), &end, 10);
    check(errno == 0 && *end == '\0', "a frame text is a whole number");
    check(frames >= 0 && frames <= Dialog::kMaxFrameLength, "frames in range");
}

void checkTime(const std::string& text) {
    if (text.empty())
        return;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    check(*end == '\0' && std::isfinite(seconds) && seconds >= 0.0, "a time text is a finite number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9)
        return 0;
    const int32_t rate = readInt(data);
    const int32_t scale = readInt(data + 4);
    const bool frames = (data[8] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 9), size - 9);
    const double maximum = Dialog::frameLengthMaximumSeconds(rate, scale);
    check(std::isfinite(maximum) && maximum >= 0.0, "the maximum is finite");
    if (frames) {
        if (const auto time = Dialog::framesToTimeText(text, rate, scale))
            checkTime(*time);
    } else if (const auto count = Dialog::timeToFramesText(text, rate, scale)) {
        checkFrames(*count);
    }
    Dialog::FrameLengthLink link;
    std::string shown;
    switch (link.synchronise(frames ? text : "", frames ? "" : text, rate, scale, shown)) {
    case Dialog::FrameLengthLink::Target::Time:
        checkTime(shown);
        break;
    case Dialog::FrameLengthLink::Target::Frames:
        checkFrames(shown);
        break;
    case Dialog::FrameLengthLink::Target::None:
        break;
    }
    return 0;
}
