#pragma once

// What the media caches use of the input side: the open media files and the multi-track path form.
//
// The input service proper (readers, plug-in readers, its file cache) lives with the plug-in host;
// until then the caches talk to this interface, and tests give it small fakes. Any thread may call
// getFile and the readers: the caches read on their own workers.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Media {
class AudioBlockBuffer;
class ImageBuffer;
} // namespace Media

namespace Plugin {

// An open media file as the caches read it.
class InputFile {
public:
    virtual ~InputFile() = default;

    // The frame `frame`, or empty.
    virtual std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) = 0;
    // One second of audio from `block` x sample rate (silence past the end of the file), or empty when
    // the file has no audio. Readers of plug-ins may give shorter blocks.
    virtual std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t block) = 0;
    virtual int32_t timeToFrame(double seconds) = 0;

    int64_t audioSampleCount = 0;
    uint32_t audioSampleRate = 0;
    // The video stream: frame count and frame rate (rate / scale frames per second).
    int32_t videoFrameNum = 0;
    uint32_t rate = 0;
    uint32_t scale = 0;
};

class InputService {
public:
    enum Kind : int32_t { Video = 1, Audio = 2 };

    virtual ~InputService() = default;

    // The open file of `path` (possibly with the multi-track prefix) for `kind`, or empty when it
    // cannot be opened or has no stream of that kind. Never throws.
    virtual std::shared_ptr<InputFile> getFile(const std::string& path, int32_t kind) = 0;

    // Closes the files kept open (the discard-cache command).
    virtual void clearFileCache() {}

    // True when a reader opens files of this lower-case extension (no dot) as video. None does until
    // the readers exist.
    virtual bool isVideoExtension(std::string_view extension) const { return (void)extension, false; }

    // Track 0 is the path itself; tracks 1 to 50 prefix ":" and the character 48 + track. Another
    // track (a negative one too) throws "invalid track index".
    static std::string MakeMultiTrackFileName(const std::string& path, int32_t track);
    // The same into `name`, reusing its memory.
    static void MakeMultiTrackFileName(const std::string& path, int32_t track, std::string& name);
};

} // namespace Plugin
