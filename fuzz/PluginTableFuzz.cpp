// An input plug-in that lies: the input is laid out as an INPUT_PLUGIN_TABLE (96 bytes) and an
// INPUT_INFO (48 bytes), followed by whatever the pointers point at. Each pointer field holds an offset
// into the input (odd: null), each function field chooses this target's function or null (odd), so
// texts without NUL, null functions, rate or scale 0, 0x7FFFFFFF frames and -1 tracks reach the table
// copy, the open and the reads. The input lies in memory that ends before a page that cannot be
// touched, as a plug-in's own memory would: a read past it is the plug-in's fault, caught by the guard.

#include "fuzz/FuzzInput.h"
#include "plugin/ExternalInputPlugin.h"
#include "plugin/GuardedBuffer.h"
#include "plugin/PluginAbi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

namespace {

using Plugin::INPUT_HANDLE;
using Plugin::INPUT_INFO;
using Plugin::INPUT_PLUGIN_TABLE;

constexpr std::size_t kTableBytes = sizeof(INPUT_PLUGIN_TABLE);
constexpr std::size_t kInfoBytes = sizeof(INPUT_INFO);

Plugin::GuardedBuffer arena;
char handleTarget;

// An offset field as a pointer into the arena, aligned for its type; odd values are null.
template <class T> T* pointerAt(uint64_t raw) {
    if ((raw & 1) != 0 || arena.size() == 0)
        return nullptr;
    std::size_t offset = static_cast<std::size_t>((raw >> 1) % arena.size());
    offset &= ~(alignof(T) - 1);
    return reinterpret_cast<T*>(static_cast<char*>(arena.data()) + offset);
}

template <class F> F chosen(uint64_t raw, F function) {
    return (raw & 1) != 0 ? nullptr : function;
}

INPUT_HANDLE fuzzOpen(const wchar_t*) {
    return &handleTarget;
}
bool fuzzClose(INPUT_HANDLE) {
    return true;
}
bool infoGet(INPUT_HANDLE, INPUT_INFO* info) {
    const char* bytes = static_cast<const char*>(arena.data()) + kTableBytes;
    std::memcpy(info, bytes, kInfoBytes);
    uint64_t video = 0;
    uint64_t wave = 0;
    std::memcpy(&video, bytes + offsetof(INPUT_INFO, video_format), 8);
    std::memcpy(&wave, bytes + offsetof(INPUT_INFO, wave_format), 8);
    info->video_format = pointerAt<Plugin::BITMAPINFOHEADER>(video);
    info->wave_format = pointerAt<Plugin::WAVEFORMATEX>(wave);
    return (info->flag & 0x100) == 0;
}
int32_t readVideo(INPUT_HANDLE, int32_t, void*) {
    return 0;
}
int32_t readAudio(INPUT_HANDLE, int32_t, int32_t length, void*) {
    return length;
}
int32_t setTrack(INPUT_HANDLE, int32_t type, int32_t index) {
    return index == -1 ? (type == 0 ? 0x7FFFFFFF : -1) : index;
}
int32_t timeToFrame(INPUT_HANDLE, double time) {
    return static_cast<int32_t>(time > 0 && time < 1e9 ? time : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A whole number of 16 bytes: the arena ends at a page boundary, so its start is aligned for every
    // field the offsets point at.
    const std::size_t total = (std::max(size, kTableBytes + kInfoBytes) + 15) & ~std::size_t{15};
    arena.resize(total);
    auto* bytes = static_cast<char*>(arena.data());
    std::memset(bytes, 0, total);
    std::memcpy(bytes, data, size);

    uint64_t raw[12];
    std::memcpy(raw, bytes, sizeof raw);
    INPUT_PLUGIN_TABLE table{};
    table.flag = static_cast<int32_t>(raw[0]);
    table.plugin_name = pointerAt<const wchar_t>(raw[1]);
    table.file_filter = pointerAt<const wchar_t>(raw[2]);
    table.plugin_info = pointerAt<const wchar_t>(raw[3]);
    table.func_open = chosen(raw[4], &fuzzOpen);
    table.func_close = chosen(raw[5], &fuzzClose);
    table.func_info_get = chosen(raw[6], &infoGet);
    table.func_read_video = chosen(raw[7], &readVideo);
    table.func_read_audio = chosen(raw[8], &readAudio);
    table.func_config = nullptr;
    table.func_set_track = chosen(raw[9], &setTrack);
    table.func_time_to_frame = chosen(raw[10], &timeToFrame);
    // The host reads the table where the plug-in keeps it.
    std::memcpy(bytes, &table, sizeof table);

    Fuzz::Input tail(reinterpret_cast<const uint8_t*>(&raw[11]), 8);
    const auto track = tail.number<int16_t>();
    const auto frame = tail.number<int32_t>();
    const auto block = tail.number<int16_t>();
    try {
        Plugin::ExternalInputPlugin reader(reinterpret_cast<const INPUT_PLUGIN_TABLE*>(bytes));
        std::shared_ptr<Plugin::InputFile> file = reader.openFile("fuzz.smp", track);
        if (!file)
            return 0;
        // Frames and blocks are read only at sizes a test run can afford (the host takes up to 64 MiB for
        // a second of sound, copied four times); the sizes themselves are the host's check.
        if (int64_t{file->width} * file->height <= (1 << 20))
            file->readVideo(frame);
        if (int64_t{file->audioChannelNum} * (file->audioBitNum / 8) * file->audioRate <= (1 << 20))
            file->readAudio(block);
        file->timeToFrame(frame / 7.0);
    } catch (const std::exception&) {
        // Refusals and the plug-in's faults are failures, never crashes.
    }
    return 0;
}
