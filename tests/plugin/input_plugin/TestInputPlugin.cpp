// A small input plug-in for the tests, built in several forms (see the CMake file). It opens files
// whose text begins with "SMP" (or "RIFF", so that it competes with the WAV reader), or "MTK" in its
// multi-track form. Words after the tag choose a case: "rgb16" describes frames the host does not read,
// "crash" crashes in func_read_video, "time" converts times itself, "wrong" selects another track than
// asked, "overrun" writes past the frame and the samples it declared, "hang" takes 12 s for a frame. Frame
// f's pixel in stored row r, column c is {B f, G r, R c, A 255}; the multi-track form writes the selected
// track into B and the number of audio selections into G. Sample i is i.

#include "plugin/PluginAbi.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using Plugin::INPUT_HANDLE;
using Plugin::INPUT_INFO;
using Plugin::INPUT_PLUGIN_TABLE;

namespace {

#ifdef TEST_HD
constexpr int kWidth = 1920, kHeight = 1080; // the benchmark's frames
#else
constexpr int kWidth = 8, kHeight = 4;
#endif
constexpr int kFrames = 10, kSampleRate = 100, kSamples = 250;

struct File {
    std::string words;
    int track = 0;
    int audioSelects = 0;
    Plugin::BITMAPINFOHEADER header{};
    Plugin::WAVEFORMATEX wave{};
};

std::atomic<int> openHandles{0};
std::atomic<int> uninitialized{0};
std::atomic<int> configCalls{0};
std::atomic<void*> configModule{nullptr};
Plugin::LOG_HANDLE* logger = nullptr;

bool has(const File& file, const char* word) {
    return file.words.find(word) != std::string::npos;
}

INPUT_HANDLE open(const wchar_t* name) {
    std::string path;
    for (const wchar_t* c = name; *c != 0; ++c)
        path += static_cast<char>(*c); // the tests' paths are ASCII
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr)
        return nullptr;
    char text[64] = {};
    std::fread(text, 1, sizeof(text) - 1, stream);
    std::fclose(stream);
#ifdef TEST_MULTITRACK
    const bool ours = std::strncmp(text, "MTK", 3) == 0;
#else
    const bool ours = std::strncmp(text, "SMP", 3) == 0 || std::strncmp(text, "RIFF", 4) == 0;
#endif
    if (!ours)
        return nullptr;
    ++openHandles;
    auto* file = new File;
    file->words = text;
    return file;
}

bool close(INPUT_HANDLE handle) {
    delete static_cast<File*>(handle);
    --openHandles;
    return true;
}

bool infoGet(INPUT_HANDLE handle, INPUT_INFO* info) {
    File& file = *static_cast<File*>(handle);
    file.header.biSize = sizeof(file.header);
    file.header.biWidth = kWidth;
    file.header.biHeight = kHeight;
    file.header.biPlanes = 1;
    file.header.biBitCount = has(file, "rgb16") ? 16 : 32;
    info->flag = INPUT_INFO::kVideo | (has(file, "time") ? INPUT_INFO::kTimeToFrame : 0);
    info->frame_rate = 30;
    info->frame_scale = 1;
    info->frame_num = kFrames;
    info->video_format = &file.header;
#ifndef TEST_MULTITRACK
    file.wave.wFormatTag = 1;
    file.wave.nChannels = 1;
    file.wave.nSamplesPerSec = kSampleRate;
    file.wave.wBitsPerSample = 16;
    file.wave.nBlockAlign = 2;
    file.wave.nAvgBytesPerSec = 2 * kSampleRate;
    info->flag |= INPUT_INFO::kAudio;
    info->sample_num = kSamples;
    info->wave_format = &file.wave;
#endif
    return true;
}

// Faults on purpose: the undefined-behaviour sanitizer would stop the test before the signal that the
// host's guard is there to catch.
__attribute__((no_sanitize("undefined"))) void writeThrough(volatile int* pointer) {
    *pointer = 1;
}

int32_t readVideo(INPUT_HANDLE handle, [[maybe_unused]] int32_t frame, void* buffer) {
    File& file = *static_cast<File*>(handle);
    if (has(file, "crash"))
        writeThrough(nullptr);
    if (has(file, "hang"))
        std::this_thread::sleep_for(std::chrono::seconds(12));
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (has(file, "overrun"))
        std::memset(bytes, 1, kWidth * kHeight * 4 + 64);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) {
            uint8_t* pixel = bytes + (r * kWidth + c) * 4;
#ifdef TEST_MULTITRACK
            pixel[0] = static_cast<uint8_t>(file.track);
            pixel[1] = static_cast<uint8_t>(file.audioSelects);
#else
            pixel[0] = static_cast<uint8_t>(frame);
            pixel[1] = static_cast<uint8_t>(r);
#endif
            pixel[2] = static_cast<uint8_t>(c);
            pixel[3] = 255;
        }
    return kWidth * kHeight * 4;
}

int32_t readAudio(INPUT_HANDLE handle, int32_t start, int32_t length, void* buffer) {
    auto* samples = static_cast<int16_t*>(buffer);
    if (has(*static_cast<File*>(handle), "overrun"))
        std::memset(samples, 1, (std::size_t(length) + 64) * 2);
    int32_t n = 0;
    for (; n < length && start + n < kSamples; ++n)
        samples[n] = static_cast<int16_t>(start + n);
    return n;
}

[[maybe_unused]] bool config(void*, void* module) {
    ++configCalls;
    configModule = module;
    return true;
}

int32_t setTrack(INPUT_HANDLE handle, int32_t type, int32_t index) {
    File& file = *static_cast<File*>(handle);
    if (index == -1)
        return type == 0 ? 3 : 0;
    if (type == 1)
        ++file.audioSelects;
    else
        file.track = index;
    return has(file, "wrong") ? index - 1 : index;
}

int32_t timeToFrame(INPUT_HANDLE, double time) {
    return 1000 + static_cast<int32_t>(time);
}

#ifdef TEST_MULTITRACK
[[maybe_unused]] INPUT_PLUGIN_TABLE table = {INPUT_PLUGIN_TABLE::kVideo | INPUT_PLUGIN_TABLE::kMultiTrack,
                                             L"Multi Track Reader",
                                             L"MultiTrack (*.mtk)\0*.mtk\0",
                                             L"multi-track test reader",
                                             open,
                                             close,
                                             infoGet,
                                             readVideo,
                                             readAudio,
                                             nullptr,
                                             setTrack,
                                             timeToFrame};
#else
[[maybe_unused]] INPUT_PLUGIN_TABLE table = {INPUT_PLUGIN_TABLE::kVideo | INPUT_PLUGIN_TABLE::kAudio,
                                             L"Sample Reader",
                                             L"SampleFile (*.smp)\0*.smp\0Wave (*.wav)\0*.wav\0",
                                             L"sample test reader",
                                             open,
                                             close,
                                             infoGet,
                                             readVideo,
                                             readAudio,
                                             config,
                                             setTrack,
                                             timeToFrame};
#endif

} // namespace

extern "C" {

void InitializeLogger(Plugin::LOG_HANDLE* handle) {
    logger = handle;
}

bool InitializePlugin([[maybe_unused]] uint32_t version) {
#ifdef TEST_REFUSE
    return false;
#else
    if (logger != nullptr)
        logger->info(logger, L"ready %s");
    return version == Plugin::kPluginHostVersion;
#endif
}

void UninitializePlugin() {
    ++uninitialized;
}

#ifndef TEST_NOTABLE
INPUT_PLUGIN_TABLE* GetInputPluginTable() {
#ifdef TEST_NULLTABLE
    return nullptr;
#else
    return &table;
#endif
}
#endif

// What the tests look at.
int TestOpenHandles() {
    return openHandles;
}
int TestUninitialized() {
    return uninitialized;
}
int TestConfigCalls() {
    return configCalls;
}
void* TestConfigModule() {
    return configModule;
}

} // extern "C"
