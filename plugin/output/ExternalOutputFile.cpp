/*
 * Runs an export through a plug-in's func_output and answers the plug-in's requests for frames and
 * sound meanwhile. save publishes the file in a thread-local pointer, fills an OUTPUT_INFO with
 * the scene's figures and the host function pointers, and makes one guarded call. Each host
 * function finds the file again through that pointer and forwards to the matching method. Pictures
 * and sound are returned as pointers into buffers the file owns and reuses, so an answer holds
 * only until the next request of its kind.
 */
#include "plugin/output/ExternalOutputFile.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "media/image/ImageBuffer.h"
#include "plugin/PluginGuard.h"
#include "plugin/output/ExternalOutputPlugin.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Plugin {

namespace {

constexpr const char* kSavePlace = "Plugin::ExternalOutputFile::save";
constexpr const char* kVideoPlace = "Plugin::ExternalOutputFile::getVideo";
constexpr const char* kAudioPlace = "Plugin::ExternalOutputFile::getAudio";
constexpr const char* kAbortPlace = "Plugin::ExternalOutputFile::isAborted";
constexpr const char* kProgressPlace = "Plugin::ExternalOutputFile::setProgress";
constexpr const char* kBufferPlace = "Plugin::ExternalOutputFile::setBufferSize";

// The export whose save runs on this thread: the host functions have no context of their own.
thread_local ExternalOutputFile* currentFile = nullptr;

// Publishes a file for the length of a scope. The earlier value is put back rather than null, so a
// save nested inside another on the same thread would hand the outer one its file again, and the
// destructor does so even when func_output's failure leaves as an exception.
class CurrentScope {
public:
    explicit CurrentScope(ExternalOutputFile* file) : outer_(currentFile) { currentFile = file; }
    ~CurrentScope() { currentFile = outer_; }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    ExternalOutputFile* outer_;
};

// The export a host function may serve: none once the user has confirmed a cancel.
ExternalOutputFile* serving() {
    ExternalOutputFile* file = currentFile;
    return file != nullptr && !file->abort.load() ? file : nullptr;
}

// Takes currentFile rather than serving(): after a cancel the plug-in still gets a zeroed picture
// from getVideo instead of null, so a plug-in that has not yet asked about the cancel can finish
// its frame.
const void* hostGetVideo(int32_t frame, uint32_t code) {
    return hostBoundary(
        kVideoPlace,
        [&]() -> const void* {
            ExternalOutputFile* file = currentFile;
            return file != nullptr ? file->getVideo(frame, code) : nullptr;
        },
        static_cast<const void*>(nullptr));
}

const void* hostGetAudio(int32_t start, int32_t length, int32_t* read, uint32_t format) {
    // Cleared before anything can fail. getAudio writes the count only at its end, so its early
    // returns rely on this zero to report that no samples came.
    if (read != nullptr)
        *read = 0;
    return hostBoundary(
        kAudioPlace,
        [&]() -> const void* {
            ExternalOutputFile* file = currentFile;
            return file != nullptr ? file->getAudio(start, length, read, format) : nullptr;
        },
        static_cast<const void*>(nullptr));
}

// Without a file to serve the answer is true, so a plug-in polling from another thread or after a
// cancel is told to stop.
bool hostIsAborted() {
    return hostBoundary(
        kAbortPlace, [] { return serving() == nullptr; }, true);
}

// Progress reported after a cancel, or from a thread without a save, is dropped without a word to
// the plug-in.
void hostSetProgress(int32_t current, int32_t total) {
    hostBoundary(kProgressPlace, [&] {
        if (ExternalOutputFile* file = serving())
            file->setProgress(current, total);
    });
}

void hostSetBufferSize(int32_t video, int32_t audio) {
    hostBoundary(kBufferPlace, [&] {
        if (ExternalOutputFile* file = serving())
            file->setBufferSize(video, audio);
    });
}

} // namespace

// The base has already taken the parameter by move, so the wide path is made from the member of
// the same name; reading the parameter here would give a moved-from string.
ExternalOutputFile::ExternalOutputFile(std::string fileName, const OutputScene& scene,
                                       const OutputSources& sources,
                                       std::shared_ptr<const OutputPluginLibrary> library)
    : OutputFile(std::move(fileName), true, scene, sources), library_(std::move(library)),
      path_(System::String::utf8ToWide(this->fileName)) {}

ExternalOutputFile::~ExternalOutputFile() = default;

ExternalOutputFile* ExternalOutputFile::current() {
    return currentFile;
}

uint32_t ExternalOutputFile::imageFormatOf(uint32_t code) {
    switch (code) {
    case OUTPUT_VIDEO_FORMAT_BGR24:
        return Media::PixelFormat::B8G8R8X8_UNORM;
    case OUTPUT_VIDEO_FORMAT_YUY2:
        return Media::PixelFormat::YUY2;
    case OUTPUT_VIDEO_FORMAT_PA64:
        return Media::PixelFormat::R16G16B16A16_UNORM;
    case OUTPUT_VIDEO_FORMAT_HF64:
        return Media::PixelFormat::R16G16B16A16_FLOAT;
    case OUTPUT_VIDEO_FORMAT_YC48:
        return Media::PixelFormat::R16G16B16A16_SNORM;
    default:
        return 0;
    }
}

// Starts from a cleared struct, so a field not set below is zero. The struct borrows path_'s
// characters and must not be used after this file has gone.
void ExternalOutputFile::fillInfo(OUTPUT_INFO& info) const {
    info = OUTPUT_INFO{};
    // Video and sound are always there, whatever the table's flag says.
    info.flag = 3;
    info.width = scene.width;
    info.height = scene.height;
    info.frame_rate = scene.rate;
    info.frame_scale = scene.scale;
    info.frame_num = frameCount;
    info.audio_rate = scene.audioRate;
    info.audio_channel = 2;
    info.sample_num = static_cast<int32_t>(static_cast<uint32_t>(audioLength));
    info.save_file = path_.c_str();
    info.func_get_video = &hostGetVideo;
    info.func_get_audio = &hostGetAudio;
    info.func_is_aborted = &hostIsAborted;
    info.func_set_progress = &hostSetProgress;
    info.func_set_buffer_size = &hostSetBufferSize;
}

bool ExternalOutputFile::save() {
    CurrentScope scope(this);
    // Starting cache sizes, set before the plug-in runs so that its own func_set_buffer_size call,
    // if it makes one, has the last word.
    setVideoBufferSize(4);
    setAudioBufferSize(4);
    OUTPUT_INFO info;
    fillInfo(info);
    const OUTPUT_PLUGIN_TABLE& table = library_->table;
    // An export runs as long as the scene is: not watched. A plug-in that ignores a cancel is named by
    // the output service instead.
    return guardedCall([&] { return table.func_output(&info); }, "table.func_output", kSavePlace,
                       library_->info, Watch::No);
}

// Always answers with frame_'s memory, whatever goes wrong: a failure is logged and the picture
// zeroed, because an exception must not travel through the plug-in's code. The buffer is sized for
// the requested format before the cancel check, so even a cancelled request gets a picture of the
// right size.
const void* ExternalOutputFile::getVideo(int32_t frame, uint32_t code) {
    const uint32_t format = imageFormatOf(code);
    // A negative scene size would turn into a huge unsigned one, so it is held at 0.
    const auto width = static_cast<uint32_t>(std::max(scene.width, 0));
    const auto height = static_cast<uint32_t>(std::max(scene.height, 0));
    if (format == 0) {
        // The size is computed in std::size_t: 1920 x 1080 at 8 bytes makes 16,588,800 bytes.
        System::Log::error(kVideoPlace, "invalid video format.");
        // Room for the widest format the plug-in may have meant.
        frame_.allocMemory(std::size_t{width} * height * 8);
        std::memset(frame_.data(), 0, frame_.size());
        return frame_.data();
    }
    Media::ImageBuffer::getBitmapInfoHeader(header_, format, width, height);
    frame_.allocMemory(header_.sizeImage);
    bool done = false;
    if (!abort.load()) {
        try {
            // Added in 64 bits, as startFrame plus a large frame number could overflow 32. With
            // startFrame 100, frame 20 fetches 120, while frame -150 gives -50 and is held at 0.
            const int64_t wanted = int64_t{startFrame} + frame;
            const auto clamped =
                static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, std::numeric_limits<int32_t>::max()));
            std::shared_ptr<Media::ImageBuffer> image = getVideoFrame(clamped, format, true);
            if (image == nullptr)
                throw System::Exception::fromMessage(kVideoPlace, "getVideo() failed.");
            image->convertTo(header_, frame_.data());
            done = true;
        } catch (const std::exception& exception) {
            System::Log::error(kVideoPlace, "%s", exception.what());
        }
    }
    // The buffer is reused, so without this a failed or cancelled request would show the previous
    // picture or a half-converted one.
    if (!done)
        std::memset(frame_.data(), 0, frame_.size());
    return frame_.data();
}

const void* ExternalOutputFile::getAudio(int32_t start, int32_t length, int32_t* read, uint32_t format) {
    // Forgets the previous request's count, while the bytes stay allocated for reuse.
    sound_.samples = 0;
    if (abort.load())
        return sound_.bytes.data();
    if (format != kAudioFormatPcm && format != kAudioFormatFloat) {
        System::Log::error(kAudioPlace, "invalid audio format. (%u)", format);
        return sound_.bytes.data();
    }
    const int64_t first = audioStart + start;
    const int64_t end = audioStart + audioLength;
    // Cuts the request at the export's end. With audioStart 48000, audioLength 96000, start 95000
    // and length 2000, first is 143000 and end 144000, so 1000 samples are read. A start at or
    // past the end gives 0 or less and ends below.
    const int64_t count = std::min<int64_t>(length, end - first);
    if (count <= 0)
        return sound_.bytes.data();
    try {
        readAudio(sound_, first, static_cast<uint32_t>(count), format);
    } catch (const std::exception& exception) {
        System::Log::error(kAudioPlace, "%s", exception.what());
        // A read that failed midway may have set a count already; it must not be reported as
        // sound.
        sound_.samples = 0;
    }
    if (read != nullptr)
        *read = static_cast<int32_t>(sound_.samples);
    return sound_.bytes.data();
}

void ExternalOutputFile::setBufferSize(int32_t video, int32_t audio) {
    setVideoBufferSize(video);
    setAudioBufferSize(audio);
}

} // namespace Plugin
