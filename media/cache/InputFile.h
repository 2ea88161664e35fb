#pragma once

// An open media file, the base of every reader's file, and what the media caches ask of the service
// that opens them.
//
// The readers and the input service (Plugin::InputService) sit above media; the caches reach the
// service through Cache::FileSource, which the service implements and publishes while it lives.
//
// Threads: a file's reads may come from any thread; each reader serialises the reads of one file.
// Ownership: files are shared; a reader's file never outlives the service that made its reader.

#include <cstdint>
#include <memory>
#include <string>

namespace Media {
class AudioBlockBuffer;
class ImageBuffer;
} // namespace Media

namespace Plugin {

class InputPlugin;

class InputFile {
public:
    // Bits of `flag`.
    static constexpr int32_t kVideo = 1;
    static constexpr int32_t kAudio = 2;
    static constexpr int32_t kMultiTrack = 4;
    static constexpr int32_t kOwnTimeToFrame = 8;

    InputFile() = default;
    virtual ~InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The frame as an image of pixelFormat, width x height. The base throws "not implement.".
    virtual std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame);
    // One second of audio from sample frame block x audioRate, zeros past the end of the stream. The
    // base throws "not implement.".
    virtual std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t block);
    // rate x seconds / scale rounded half away from zero (0 when not finite or out of range), clamped
    // to 0 .. videoFrameNum - 1.
    virtual int32_t timeToFrame(double seconds);

    InputPlugin* plugin = nullptr; // the reader that opened the file, set by the service
    int32_t flag = 0;
    int32_t videoFrameNum = 0;
    int32_t pixelFormat = 0; // DXGI number of the images readVideo gives
    int32_t width = 0;
    int32_t height = 0;
    uint32_t rate = 0;
    uint32_t scale = 0;
    int32_t videoTrackNum = 0;
    int64_t audioSampleNum = 0;
    int32_t audioFormat = 0; // 1 integer PCM, 3 IEEE float
    int32_t audioBitNum = 0;
    int32_t audioChannelNum = 0;
    int32_t audioRate = 0;
    int32_t audioTrackNum = 0;
};

} // namespace Plugin

namespace Cache {

// The input service as the caches see it.
class FileSource {
public:
    enum Kind : int32_t { Video = 1, Audio = 2 };

    // The open file of `name` (possibly with the multi-track prefix) for `kind`, or empty when it
    // cannot be opened or lacks that kind. Never throws.
    virtual std::shared_ptr<Plugin::InputFile> getFile(const std::string& name, int32_t kind) = 0;
    // Drops the files kept open (the discard-cache command).
    virtual void clearFileCache() = 0;
    // True when a reader is registered for the file's extension as video.
    virtual bool isVideoFile(const std::string& name) const = 0;

    // The source published while it lives (the first one built), or null.
    static FileSource* current();

    // Track 0 is the path itself; tracks 1 to 50 prefix ":" and the character '0' + track. Another
    // track (a negative one too) throws "invalid track index".
    static std::string MakeMultiTrackFileName(const std::string& path, int32_t track);
    // The same into `name`, reusing its memory.
    static void MakeMultiTrackFileName(const std::string& path, int32_t track, std::string& name);

protected:
    FileSource();
    virtual ~FileSource();
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
};

} // namespace Cache
