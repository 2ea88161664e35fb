/*
 * Adapts an input plug-in, given as a table of C function pointers, to the InputPlugin and
 * InputFile interfaces. The table is copied into a Library record that the reader shares with its
 * open files, so the record and the module it owns outlive the reader while a file still needs
 * them. Opening a file runs func_open, the track choice, func_info_get, then takeVideo and
 * takeAudio, whose fields and flags later steer the reads. Calls into a file's functions run
 * through guardedCall under the library's lock, which is skipped for plug-ins marked concurrent. A
 * read takes the file's own mutex first and the library's lock second; keep that order, or two
 * threads can block each other.
 */
#include "plugin/ExternalInputPlugin.h"

#include "core/Buffer.h"
#include "core/file/File.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "media/audio/AudioBuffer.h"
#include "media/codec/AudioDecompressor.h"
#include "media/image/ImageBuffer.h"
#include "plugin/AudioOutput.h"
#include "plugin/GuardedBuffer.h"
#include "plugin/PluginGuard.h"
#include "plugin/PluginModule.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>

namespace Plugin {

namespace {

constexpr const char* kPlace = "Plugin::ExternalInputPlugin::ExternalInputPlugin";
constexpr const char* kUnloadPlace = "Plugin::ExternalInputPlugin::~ExternalInputPlugin";
constexpr const char* kInitializePlace = "Plugin::ExternalInputPlugin::initializeExternalInputPlugin";
constexpr const char* kOpenPlace = "Plugin::ExternalInputPlugin::ExternalInputFile::open";
constexpr const char* kReadVideoPlace = "Plugin::ExternalInputPlugin::ExternalInputFile::readVideo";
constexpr const char* kReadAudioPlace = "Plugin::ExternalInputPlugin::ExternalInputFile::readAudio";
constexpr const char* kTimeToFramePlace = "Plugin::ExternalInputPlugin::ExternalInputFile::timeToFrame";
constexpr const char* kClosePlace = "Plugin::ExternalInputPlugin::ExternalInputFile::~ExternalInputFile";
constexpr const char* kConfigPlace = "Plugin::ExternalInputPlugin::showSetting";

// At 8 bytes a pixel, 16384 x 16384 makes 2^31 bytes, which still fits an unsigned 32-bit image
// size.
constexpr int32_t kMaxSide = 16384;

// The plug-in's records are read into the host's own: the bytes must match.
static_assert(sizeof(BITMAPINFOHEADER) == sizeof(System::BitmapInfoHeader) &&
              offsetof(BITMAPINFOHEADER, biBitCount) == offsetof(System::BitmapInfoHeader, bitCount) &&
              offsetof(BITMAPINFOHEADER, biCompression) == offsetof(System::BitmapInfoHeader, compression) &&
              offsetof(BITMAPINFOHEADER, biSizeImage) == offsetof(System::BitmapInfoHeader, sizeImage));
static_assert(sizeof(WAVEFORMATEX) == sizeof(Media::WaveFormatEx) &&
              offsetof(WAVEFORMATEX, nSamplesPerSec) == offsetof(Media::WaveFormatEx, samplesPerSec) &&
              offsetof(WAVEFORMATEX, wBitsPerSample) == offsetof(Media::WaveFormatEx, bitsPerSample));

// Returns 0 for a format that cannot be taken, and takeVideo then refuses the file. Bit depth
// counts only for compression 0: 24 and 32 bits are accepted there, while 16 bits gives 0. For the
// FourCC formats the code alone decides.
uint32_t pixelFormatOf(const System::BitmapInfoHeader& header) {
    switch (header.compression) {
    case 0:
        return header.bitCount == 24   ? Media::PixelFormat::B8G8R8X8_UNORM
               : header.bitCount == 32 ? Media::PixelFormat::B8G8R8A8_UNORM
                                       : 0;
    case Media::makeFourCC("YUY2"):
        return Media::PixelFormat::YUY2;
    case Media::makeFourCC("PA64"):
        return Media::PixelFormat::R16G16B16A16_UNORM;
    case Media::makeFourCC("HF64"):
        return Media::PixelFormat::R16G16B16A16_FLOAT;
    case Media::makeFourCC("YC48"):
        return Media::PixelFormat::R16G16B16A16_SNORM;
    default:
        return 0;
    }
}

} // namespace

// Held by shared_ptr from the reader and from its files. The function pointers in the table point
// into the module, so a file must keep its share until func_close has run.
struct ExternalInputPlugin::Library {
    std::unique_ptr<PluginModule> module; // null for a table handed over by a general plug-in
    INPUT_PLUGIN_TABLE table{};
    std::mutex mutex;
    std::string name;
    std::string label; // the plug-in's information text: names it in failures of its file calls

    // The plug-in's lock, unless it may be called from several threads at once.
    std::unique_lock<std::mutex> lock() {
        // The empty lock owns no mutex, so callers hold the result the same way in both cases.
        if ((table.flag & INPUT_PLUGIN_TABLE::kConcurrent) != 0)
            return {};
        return std::unique_lock(mutex);
    }
};

// One open file of the plug-in. open must succeed before anything is read, because it sets the
// handle, the flags and the formats that the reads rely on.
class ExternalInputPlugin::ExternalInputFile : public InputFile {
public:
    explicit ExternalInputFile(std::shared_ptr<Library> library) : library_(std::move(library)) {}
    ~ExternalInputFile() override;

    bool open(const std::string& path, int32_t track);
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override;
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t block) override;
    int32_t timeToFrame(double seconds) override;

private:
    // Runs a plug-in function under the guard, with the plug-in's label attached, and hands back
    // its result. It takes no lock itself: the caller must already hold the library's lock.
    template <class F> auto call(const char* text, const char* place, F&& function) {
        return guardedCall(std::forward<F>(function), text, place, library_->label);
    }
    bool selectTracks(int32_t track);
    bool takeVideo(const INPUT_INFO& info);
    bool takeAudio(const INPUT_INFO& info);

    std::shared_ptr<Library> library_;
    INPUT_HANDLE handle_ = nullptr;
    std::mutex videoMutex_; // the file's own buffers: one read at a time
    System::BitmapInfoHeader frameHeader_;
    GuardedBuffer frameBuffer_;
    std::shared_ptr<Media::ImageBuffer> keptImage_;
    // Separate from videoMutex_, so a concurrent plug-in can read video and audio of one file at
    // once. For others the library's lock still puts the two calls one after the other.
    std::mutex audioMutex_;
    Media::DecodedAudioBlock audioBlock_;
    GuardedBuffer audioBuffer_;
};

// ---- the reader

ExternalInputPlugin::ExternalInputPlugin(const std::string& path)
    : InputPlugin({}, {}, 0), library_(std::make_shared<Library>()) {
    // The module comes first because the table is fetched from it. Its handle is later passed to
    // the settings dialog.
    library_->module = std::make_unique<PluginModule>(path, kPlace, kUnloadPlace);
    initializeExternalInputPlugin(static_cast<const INPUT_PLUGIN_TABLE*>(
        library_->module->callEntryPoint("GetInputPluginTable", "(INPUT_PLUGIN_TABLE* (*)())proc")));
}

// The module stays null here, so nothing in this class keeps the table's functions loaded: whoever
// hands the table over must keep them valid while the reader or one of its files lives.
ExternalInputPlugin::ExternalInputPlugin(const INPUT_PLUGIN_TABLE* table)
    : InputPlugin({}, {}, 0), library_(std::make_shared<Library>()) {
    initializeExternalInputPlugin(table);
}

// Gives up the reader's share of the Library; files still open keep theirs.
ExternalInputPlugin::~ExternalInputPlugin() = default;

void ExternalInputPlugin::initializeExternalInputPlugin(const INPUT_PLUGIN_TABLE* table) {
    if (table == nullptr)
        throw System::Exception::fromMessage(kInitializePlace, "no input plugin table.");
    Library& library = *library_;
    // The table and its texts are the plug-in's memory, so a bad pointer is met inside the guard.
    // The label is not known yet, so a failure is named by the module's path, or "unknown" without
    // a module.
    guardedCall(
        [&] {
            std::memcpy(&library.table, table, sizeof(library.table));
            library.name = readPluginText(library.table.plugin_name);
            fileFilter = readPluginFilter(library.table.file_filter);
            infoText = readPluginText(library.table.plugin_info);
        },
        "memcpy", kInitializePlace, library.module ? library.module->path() : std::string("unknown"));
    // The other functions may be null and are tested where they are needed: a missing func_close
    // skips the closing, a missing func_read_video refuses a file that announces video.
    const INPUT_PLUGIN_TABLE& copy = library.table;
    // Without these every open would fail inside the plug-in: refused here, with the plug-in named.
    if (copy.plugin_name == nullptr || copy.func_open == nullptr || copy.func_info_get == nullptr)
        throw System::Exception::fromMessage(kInitializePlace, "invalid input plugin table.",
                                             library.name.c_str());
    name = library.name;
    library.label = infoText;
    // Translates the plug-in's bits into the host's. kSetting comes from the presence of
    // func_config, not from a table bit; the concurrent and multi-track bits are not carried over
    // and are read from the table itself.
    flag = ((copy.flag & INPUT_PLUGIN_TABLE::kVideo) != 0 ? kVideo : 0) |
           ((copy.flag & INPUT_PLUGIN_TABLE::kAudio) != 0 ? kAudio : 0) |
           (copy.func_config != nullptr ? kSetting : 0);
    System::Log::verbose(kInitializePlace, "[%s] INPUT_PLUGIN_TABLE.flag=%d video=%d audio=%d", name.c_str(),
                         copy.flag, (copy.flag & INPUT_PLUGIN_TABLE::kVideo) != 0 ? 1 : 0,
                         (copy.flag & INPUT_PLUGIN_TABLE::kAudio) != 0 ? 1 : 0);
}

// When open refuses, the file is destroyed on return and its destructor closes any handle it got.
// By then open has released the library's lock, which the destructor takes again.
std::shared_ptr<InputFile> ExternalInputPlugin::openFile(const std::string& path, int32_t track) {
    auto file = std::make_shared<ExternalInputFile>(library_);
    return file->open(path, track) ? file : nullptr;
}

void ExternalInputPlugin::showSetting(void* parent) {
    Library& library = *library_;
    if (library.table.func_config == nullptr)
        return;
    void* module = library.module ? library.module->handle() : nullptr;
    // Held until the dialog closes, so unless the plug-in is concurrent, reads of its files wait
    // meanwhile.
    auto lock = library.lock();
    // A dialog waits for the user: not watched.
    guardedCall([&] { return library.table.func_config(parent, module); }, "table.func_config", kConfigPlace,
                library.label, Watch::No);
}

// ---- a file

ExternalInputPlugin::ExternalInputFile::~ExternalInputFile() {
    // The handle is null when func_open gave none or failed, and then there is nothing to close.
    if (handle_ == nullptr || library_->table.func_close == nullptr)
        return;
    // An exception leaving a destructor would end the process. Locking can throw too, so it sits
    // inside the try.
    try {
        auto lock = library_->lock();
        call("table.func_close", kClosePlace, [&] { return library_->table.func_close(handle_); });
    } catch (const std::exception&) {
        // The guard has logged the failure; a file going away cannot report it further.
    }
}

bool ExternalInputPlugin::ExternalInputFile::open(const std::string& path, int32_t track) {
    Library& library = *library_;
    const INPUT_PLUGIN_TABLE& table = library.table;
    const std::wstring file = System::String::utf8ToWide(System::FileName(path).str());
    // Held to the end of open, so the helpers below must not lock again: the mutex is not
    // recursive. It also keeps other locked calls out while the formats that info points to are
    // copied.
    auto lock = library.lock();
    // A failed open keeps the handle, so that the destructor still closes it.
    handle_ = call("table.func_open", kOpenPlace, [&] { return table.func_open(file.c_str()); });
    if (handle_ == nullptr)
        return false;
    // Tracks are chosen before func_info_get, so that the information is asked for with the choice
    // already in place.
    if ((table.flag & INPUT_PLUGIN_TABLE::kMultiTrack) != 0 && !selectTracks(track))
        return false;
    // Zeroed, so a field the plug-in leaves alone reads as 0 or null.
    INPUT_INFO info{};
    if (!call("table.func_info_get", kOpenPlace, [&] { return table.func_info_get(handle_, &info); }))
        return false;
    // An announced stream that cannot be used refuses the entire file, not just that stream.
    if ((info.flag & INPUT_INFO::kVideo) != 0 && !takeVideo(info))
        return false;
    if ((info.flag & INPUT_INFO::kAudio) != 0 && !takeAudio(info))
        return false;
    // The flag is set only when the function exists, which lets timeToFrame call it without a null
    // test.
    if ((info.flag & INPUT_INFO::kTimeToFrame) != 0 && table.func_time_to_frame != nullptr)
        flag |= kOwnTimeToFrame;
    const bool multiTrack = (flag & kMultiTrack) != 0;
    const int32_t videoTracks = (flag & kVideo) == 0 ? 0 : multiTrack ? videoTrackNum : 1;
    const int32_t audioTracks = (flag & kAudio) == 0 ? 0 : multiTrack ? audioTrackNum : 1;
    System::Log::verbose(kOpenPlace, "[%s] INPUT_INFO.flag=%d video=%d audio=%d multitrack=%d time2frame=%d",
                         library.name.c_str(), info.flag, videoTracks, audioTracks, multiTrack ? 1 : 0,
                         (flag & kOwnTimeToFrame) != 0 ? 1 : 0);
    return true;
}

// Applies the one requested track number to both video and audio, and records how many tracks
// there are of both types. A false result refuses the file.
bool ExternalInputPlugin::ExternalInputFile::selectTracks(int32_t track) {
    const INPUT_PLUGIN_TABLE& table = library_->table;
    if (table.func_set_track == nullptr)
        return false;
    flag |= kMultiTrack;
    auto setTrack = [&](int32_t type, int32_t index) {
        return call("table.func_set_track", kOpenPlace,
                    [&] { return table.func_set_track(handle_, type, index); });
    };
    // Index -1 asks for the number of tracks instead of selecting one; type 0 is video and 1 is
    // audio.
    videoTrackNum = setTrack(0, -1);
    audioTrackNum = setTrack(1, -1);
    // A type without tracks is skipped. With 3 tracks, request 1 selects 1 and request 7 selects
    // 2; request -1 becomes 4294967295 as an unsigned number and also selects 2.
    for (const auto& [type, count] : {std::pair{0, videoTrackNum}, std::pair{1, audioTrackNum}}) {
        if (count == 0)
            continue;
        // Compared as unsigned numbers: a track past the last selects the last.
        const auto chosen =
            static_cast<int32_t>(std::min(static_cast<uint32_t>(count) - 1, static_cast<uint32_t>(track)));
        // The plug-in confirms a choice by returning the same index; another answer counts as a
        // refusal.
        if (setTrack(type, chosen) != chosen)
            return false;
    }
    return true;
}

bool ExternalInputPlugin::ExternalInputFile::takeVideo(const INPUT_INFO& info) {
    if (info.video_format == nullptr || library_->table.func_read_video == nullptr)
        return false;
    System::BitmapInfoHeader header;
    call("memcpy", kOpenPlace,
         [&] { std::memcpy(static_cast<void*>(&header), info.video_format, sizeof(header)); });
    flag |= kVideo;
    videoFrameNum = info.frame_num;
    rate = static_cast<uint32_t>(info.frame_rate);
    scale = static_cast<uint32_t>(info.frame_scale);
    width = header.width;
    // A negative height, the mark of a top-down bitmap, is refused below.
    height = header.height;
    pixelFormat = static_cast<int32_t>(pixelFormatOf(header));
    // Frames are read into a buffer sized from these: sides the images cannot have are refused.
    if (pixelFormat == 0 || width <= 0 || width > kMaxSide || height <= 0 || height > kMaxSide)
        return false;
    // Built from the accepted format and sides instead of copied from the plug-in's header, so the
    // plug-in's biSizeImage has no say in the size of the read buffer.
    Media::ImageBuffer::getBitmapInfoHeader(frameHeader_, static_cast<uint32_t>(pixelFormat),
                                            static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    return true;
}

bool ExternalInputPlugin::ExternalInputFile::takeAudio(const INPUT_INFO& info) {
    if (info.wave_format == nullptr || library_->table.func_read_audio == nullptr)
        return false;
    Media::WaveFormatEx wave;
    // The first 16 bytes end with wBitsPerSample. The cbSize field after them is left out, since a
    // plain PCM format record may stop there.
    call("memcpy", kOpenPlace, [&] { std::memcpy(static_cast<void*>(&wave), info.wave_format, 16); });
    flag |= kAudio;
    audioSampleNum = info.sample_num;
    audioFormat = wave.formatTag;
    // A rate above 2147483647 is held at that value instead of turning negative; the format check
    // below still sees the original rate.
    audioRate = static_cast<int32_t>(std::min<uint32_t>(wave.samplesPerSec, INT32_MAX));
    audioBitNum = wave.bitsPerSample;
    audioChannelNum = wave.channels;
    // A second of audio is read into a block sized from these: only the forms the blocks carry.
    return isBlockFormat(wave.formatTag, wave.bitsPerSample, wave.channels, wave.samplesPerSec);
}

std::shared_ptr<Media::ImageBuffer> ExternalInputPlugin::ExternalInputFile::readVideo(int32_t frame) {
    if ((flag & kVideo) == 0)
        return nullptr;
    // Held until the image is filled, since frameBuffer_ and keptImage_ are shared by this file's
    // video reads.
    std::lock_guard read(videoMutex_);
    // Zeroed when made: a plug-in that writes nothing shows black. A write past the frame faults.
    frameBuffer_.resize(frameHeader_.sizeImage);
    {
        // The library's lock covers just the plug-in's call, so other files need not wait for the
        // conversion that follows. The frame number is passed on unclamped.
        auto lock = library_->lock();
        call("table.func_read_video", kReadVideoPlace,
             [&] { return library_->table.func_read_video(handle_, frame, frameBuffer_.data()); });
    }
    auto image = Media::reuseImageBuffer(keptImage_, static_cast<uint32_t>(pixelFormat),
                                         static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    image->convertFrom(frameHeader_, static_cast<const uint8_t*>(frameBuffer_.data()));
    return image;
}

std::shared_ptr<Media::AudioBlockBuffer> ExternalInputPlugin::ExternalInputFile::readAudio(int32_t block) {
    if ((flag & kAudio) == 0)
        return nullptr;
    std::lock_guard read(audioMutex_);
    // The block starts out silent, which is also the result when the plug-in is not called.
    prepareSilentBlock(*this, audioBlock_);
    // A block is one second long, so its number times the rate is its first sample. In 64 bits the
    // product cannot overflow: at 48000 Hz block 44739 starts at 2147472000 and is read, while
    // block 44740 would start at 2147520000, past INT32_MAX, and stays silent.
    const int64_t start = int64_t{block} * audioRate;
    // Blocks before the start, or past what the plug-in can count, are silence.
    if (block >= 0 && start <= INT32_MAX) {
        auto lock = library_->lock();
        // The plug-in writes into a buffer that ends with the block: a longer write faults.
        audioBuffer_.resize(audioBlock_.bytes.size());
        // Carries the silence into the guarded buffer, so samples the plug-in does not write, such
        // as those after the end of the audio, stay silent when the buffer is copied back.
        std::memcpy(audioBuffer_.data(), audioBlock_.bytes.data(), audioBlock_.bytes.size());
        call("table.func_read_audio", kReadAudioPlace, [&] {
            return library_->table.func_read_audio(handle_, static_cast<int32_t>(start), audioRate,
                                                   audioBuffer_.data());
        });
        std::memcpy(audioBlock_.bytes.data(), audioBuffer_.data(), audioBlock_.bytes.size());
    }
    return std::make_shared<Media::AudioBlockBuffer>(audioBlock_);
}

// Uses the plug-in's own conversion when open found one, and the base class's otherwise. It
// touches none of the file's buffers, so the library's lock is enough.
int32_t ExternalInputPlugin::ExternalInputFile::timeToFrame(double seconds) {
    if ((flag & kOwnTimeToFrame) == 0)
        return InputFile::timeToFrame(seconds);
    auto lock = library_->lock();
    return call("table.func_time_to_frame", kTimeToFramePlace,
                [&] { return library_->table.func_time_to_frame(handle_, seconds); });
}

} // namespace Plugin
