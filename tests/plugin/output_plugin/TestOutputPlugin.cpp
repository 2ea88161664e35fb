// A small output plug-in for the tests, built in two forms (see the CMake file): "sample" says it
// writes video only (flag 1) and has a settings dialog and text; "bare" says video and audio and has
// neither. Words in the save path choose a case:
//   (none)    writes every frame it fetches (format 0) as raw BGR24, top row first, to the path, and the
//             sound in blocks of 1000 sample frames (format 1) as a WAV to "<path>.wav"; it stops at
//             the first func_is_aborted that answers true
//   "formats" writes frame 0 in each format code, and an unknown one, to "<path>.<code in hex>"
//   "lie"     asks for frames and sound outside the export and sizes outside the caches' range, and
//             calls the host functions from a thread of its own while func_output runs
//   "ahead"   as with no word, with caches of 8 frames and blocks: 4 are fetched ahead
//   "crash"   crashes in func_output
//   "ignore"  goes on after a cancel until TestReleaseOutput is called
// Every case writes "<path>.info", lines of "key=value": what OUTPUT_INFO said and what the calls gave.
// TestLateCalls calls the host functions of the last export after func_output has returned.

#include "plugin/PluginAbi.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

using Plugin::OUTPUT_INFO;
using Plugin::OUTPUT_PLUGIN_TABLE;

namespace {

std::atomic<bool> released{false};
std::atomic<int> configCalls{0};
OUTPUT_INFO lastInfo{};

std::string narrow(const wchar_t* text) {
    std::string out;
    for (const wchar_t* c = text; *c != 0; ++c)
        out += static_cast<char>(*c); // the tests' paths are ASCII
    return out;
}

struct Info {
    std::string text;
    void add(const char* key, long long value) {
        text += std::string(key) + "=" + std::to_string(value) + "\n";
    }
    void save(const std::string& path) const {
        if (FILE* out = std::fopen((path + ".info").c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
    }
};

std::size_t dibSize(int width, int height, int bits) {
    return static_cast<std::size_t>((width * bits + 31) / 32 * 4) * static_cast<std::size_t>(height);
}

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

bool writeAll(OUTPUT_INFO* info, const std::string& path, Info& notes) {
    FILE* video = std::fopen(path.c_str(), "wb");
    if (video == nullptr)
        return false;
    const std::size_t row = static_cast<std::size_t>(info->width) * 3;
    const std::size_t stride = (row + 3) / 4 * 4;
    int frames = 0;
    bool aborted = false;
    for (int f = 0; f < info->frame_num; ++f) {
        if (info->func_is_aborted()) {
            aborted = true;
            break;
        }
        const auto* bytes = static_cast<const uint8_t*>(info->func_get_video(f, OUTPUT_VIDEO_FORMAT_BGR24));
        for (int y = info->height - 1; y >= 0; --y)
            std::fwrite(bytes + static_cast<std::size_t>(y) * stride, 1, row, video);
        ++frames;
        info->func_set_progress(f + 1, info->frame_num);
    }
    std::fclose(video);
    notes.add("frames_written", frames);
    notes.add("aborted", aborted ? 1 : 0);

    std::vector<uint8_t> samples;
    int32_t position = 0;
    while (!aborted && position < info->sample_num) {
        int32_t read = 0;
        const auto* bytes = static_cast<const uint8_t*>(
            info->func_get_audio(position, 1000, &read, OUTPUT_AUDIO_FORMAT_PCM16));
        if (read <= 0)
            break;
        samples.insert(samples.end(), bytes, bytes + static_cast<std::size_t>(read) * 4);
        position += read;
    }
    std::vector<uint8_t> wav;
    const auto data = static_cast<uint32_t>(samples.size());
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    put32(wav, 36 + data);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 2);
    put32(wav, static_cast<uint32_t>(info->audio_rate));
    put32(wav, static_cast<uint32_t>(info->audio_rate) * 4);
    put16(wav, 4);
    put16(wav, 16);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put32(wav, data);
    wav.insert(wav.end(), samples.begin(), samples.end());
    if (FILE* out = std::fopen((path + ".wav").c_str(), "wb")) {
        std::fwrite(wav.data(), 1, wav.size(), out);
        std::fclose(out);
    }
    notes.add("samples_written", position);
    return true;
}

void writeFormats(OUTPUT_INFO* info, const std::string& path) {
    const struct {
        uint32_t code;
        int bits;
    } formats[] = {{OUTPUT_VIDEO_FORMAT_BGR24, 24}, {OUTPUT_VIDEO_FORMAT_YUY2, 16},
                   {OUTPUT_VIDEO_FORMAT_PA64, 64},  {OUTPUT_VIDEO_FORMAT_HF64, 64},
                   {OUTPUT_VIDEO_FORMAT_YC48, 48},  {0x31323334u, 64}};
    for (const auto& format : formats) {
        // Every byte of the size the code stands for is read: a shorter answer faults.
        const void* bytes = info->func_get_video(0, format.code);
        char name[32];
        std::snprintf(name, sizeof name, ".%08x", format.code);
        if (FILE* out = std::fopen((path + name).c_str(), "wb")) {
            std::fwrite(bytes, 1, dibSize(info->width, info->height, format.bits), out);
            std::fclose(out);
        }
    }
}

// Compares the frame a call gives with frame `frame`: 1 when the bytes match.
int sameFrame(OUTPUT_INFO* info, const void* bytes, int frame) {
    const std::size_t size = dibSize(info->width, info->height, 24);
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return std::memcmp(copy.data(), info->func_get_video(frame, 0), size) == 0 ? 1 : 0;
}

void lie(OUTPUT_INFO* info, Info& notes) {
    notes.add("before_first_is_first", sameFrame(info, info->func_get_video(-1, 0), 0));
    notes.add("past_end_is_last",
              sameFrame(info, info->func_get_video(info->frame_num + 10, 0), info->frame_num - 1));
    int32_t read = -7;
    info->func_get_audio(-100, 400, &read, OUTPUT_AUDIO_FORMAT_PCM16);
    notes.add("read_before_start", read);
    // The same frames in the other format: the sound itself, not silence.
    const auto* floats =
        static_cast<const float*>(info->func_get_audio(100, 1000, &read, OUTPUT_AUDIO_FORMAT_FLOAT));
    int sounding = 0;
    for (int32_t i = 0; i < read * 2; ++i)
        sounding += floats[i] != 0.0f ? 1 : 0;
    notes.add("float_after_pcm_sounds", sounding > 0 ? 1 : 0);
    read = -7;
    info->func_get_audio(0, -1, &read, OUTPUT_AUDIO_FORMAT_PCM16);
    notes.add("read_negative_length", read);
    read = -7;
    info->func_get_audio(info->sample_num - 10, 1000, &read, OUTPUT_AUDIO_FORMAT_FLOAT);
    notes.add("read_past_end", read);
    read = -7;
    info->func_get_audio(0, 100, &read, 7);
    notes.add("read_unknown_format", read);
    info->func_set_buffer_size(100000, -1);
    // Another thread is not the export's: it is told the export was aborted.
    bool otherAborted = false;
    const void* otherFrame = &otherAborted;
    std::thread other([&] {
        otherAborted = info->func_is_aborted();
        otherFrame = info->func_get_video(0, 0);
    });
    other.join();
    notes.add("other_thread_aborted", otherAborted ? 1 : 0);
    notes.add("other_thread_frame_null", otherFrame == nullptr ? 1 : 0);
    notes.add("aborted", info->func_is_aborted() ? 1 : 0);
}

// Faults on purpose: the undefined-behaviour sanitizer would stop the test before the signal that the
// host's guard is there to catch.
__attribute__((no_sanitize("undefined"))) void writeThrough(volatile int* pointer) {
    *pointer = 1;
}

bool output(OUTPUT_INFO* info) {
    lastInfo = *info;
    // Before anything of this frame owns memory: the host's guard leaves the frame at the fault.
    if (std::wcsstr(info->save_file, L"crash") != nullptr)
        writeThrough(nullptr);
    const std::string path = narrow(info->save_file);
    Info notes;
    notes.add("flag", info->flag);
    notes.add("width", info->width);
    notes.add("height", info->height);
    notes.add("frame_rate", info->frame_rate);
    notes.add("frame_scale", info->frame_scale);
    notes.add("frame_num", info->frame_num);
    notes.add("audio_rate", info->audio_rate);
    notes.add("audio_channel", info->audio_channel);
    notes.add("sample_num", info->sample_num);
    bool ok = true;
    if (path.find("formats") != std::string::npos) {
        writeFormats(info, path);
    } else if (path.find("lie") != std::string::npos) {
        lie(info, notes);
    } else if (path.find("ignore") != std::string::npos) {
        bool sawAbort = false;
        while (!released.load()) {
            sawAbort = sawAbort || info->func_is_aborted();
            info->func_get_video(0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        notes.add("aborted", sawAbort ? 1 : 0);
    } else {
        if (path.find("ahead") != std::string::npos)
            info->func_set_buffer_size(8, 8);
        ok = writeAll(info, path, notes);
    }
    notes.save(path);
    return ok;
}

#ifdef TEST_SAMPLE
bool config(void*, void*) {
    ++configCalls;
    return true;
}

const wchar_t* configText() {
    return configCalls.load() == 0 ? L"quality: default" : L"quality: chosen";
}

OUTPUT_PLUGIN_TABLE table = {
    OUTPUT_PLUGIN_FLAG_VIDEO,
    L"Raw frames",
    L"Raw BGR24 (*.bgr)\0*.bgr\0",
    L"Raw frames 1.0",
    &output,
    &config,
    &configText,
};
#else
OUTPUT_PLUGIN_TABLE table = {
    OUTPUT_PLUGIN_FLAG_VIDEO | OUTPUT_PLUGIN_FLAG_AUDIO,
    L"Bare raw frames",
    L"Raw (*.raw;*.bin)\0*.raw;*.bin\0All (*.*)\0*.*\0",
    L"Bare raw frames 1.0",
    &output,
    nullptr,
    nullptr,
};
#endif

} // namespace

extern "C" {

__attribute__((visibility("default"))) OUTPUT_PLUGIN_TABLE* GetOutputPluginTable() {
    return &table;
}

__attribute__((visibility("default"))) void TestReleaseOutput() {
    released.store(true);
}

__attribute__((visibility("default"))) int TestOutputConfigCalls() {
    return configCalls.load();
}

// After the export: 1 when every host function answers "aborted" and empty.
__attribute__((visibility("default"))) int TestLateCalls() {
    int32_t read = -7;
    const bool aborted = lastInfo.func_is_aborted();
    const void* frame = lastInfo.func_get_video(0, 0);
    lastInfo.func_get_audio(0, 100, &read, 1);
    lastInfo.func_set_progress(1, 1);
    lastInfo.func_set_buffer_size(2, 2);
    return aborted && frame == nullptr && read == 0 ? 1 : 0;
}
}
