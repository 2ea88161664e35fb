/*
 * Gives open media files their default behaviour, keeps the process-wide pointer to the file
 * source, and builds multi-track names. A reader's file that does not override a read throws from
 * it, while the default time conversion needs only the rate, scale and frame count.
 */
#include "media/cache/InputFile.h"

#include "core/log/Exception.h"

#include <atomic>
#include <cmath>

namespace Plugin {

std::shared_ptr<Media::ImageBuffer> InputFile::readVideo(int32_t) {
    throw System::Exception::fromMessage("Plugin::InputFile::readVideo", "not implement.");
}

std::shared_ptr<Media::AudioBlockBuffer> InputFile::readAudio(int32_t) {
    throw System::Exception::fromMessage("Plugin::InputFile::readAudio", "not implement.");
}

int32_t InputFile::timeToFrame(double seconds) {
    // Rate 30000, scale 1001 and 2 seconds give 59.94, so frame 60; a file of 50 frames gives 49.
    double frame = scale != 0 ? std::round(static_cast<double>(rate) * seconds / scale) : 0.0;
    // Must come before the cast: converting a double outside the int32_t range is undefined.
    if (!std::isfinite(frame) || frame < INT32_MIN || frame > INT32_MAX)
        frame = 0.0;
    const auto result = static_cast<int32_t>(frame);
    if (result > videoFrameNum - 1)
        return videoFrameNum - 1 < 0 ? 0 : videoFrameNum - 1;
    return result < 0 ? 0 : result;
}

} // namespace Plugin

namespace Cache {

namespace {
std::atomic<FileSource*> published{nullptr};
}

FileSource::FileSource() {
    FileSource* none = nullptr;
    published.compare_exchange_strong(none, this);
}

FileSource::~FileSource() {
    // The exchange fails for a source that was never the published one, leaving the pointer alone.
    FileSource* self = this;
    published.compare_exchange_strong(self, nullptr);
}

FileSource* FileSource::current() {
    return published.load();
}

std::string FileSource::MakeMultiTrackFileName(const std::string& path, int32_t track) {
    std::string name;
    MakeMultiTrackFileName(path, track, name);
    return name;
}

void FileSource::MakeMultiTrackFileName(const std::string& path, int32_t track, std::string& name) {
    const auto index = static_cast<uint32_t>(track);
    if (index > 50)
        // Named after the input service, which callers know as the owner of multi-track names.
        throw System::Exception::fromMessage("Plugin::InputService::MakeMultiTrackFileName",
                                             "invalid track index");
    if (index == 0) {
        name.assign(path);
        return;
    }
    // name must not be the same string as path, since this overwrites it before path is appended.
    name.assign(1, ':');
    name += static_cast<char>('0' + index);
    name += path;
}

} // namespace Cache
