// Inputs starting with "FLT2" are filter plug-in tables instead (below). Otherwise: an input plug-in
// that lies: the input is laid out as an INPUT_PLUGIN_TABLE (96 bytes) and an
// INPUT_INFO (48 bytes), followed by whatever the pointers point at. Each pointer field holds an offset
// into the input (odd: null), each function field chooses this target's function or null (odd), so
// texts without NUL, null functions, rate or scale 0, 0x7FFFFFFF frames and -1 tracks reach the table
// copy, the open and the reads. The input lies in memory that ends before a page that cannot be
// touched, as a plug-in's own memory would: a read past it is the plug-in's fault, caught by the guard.
// An input that starts with "OUT:" is an output plug-in instead (see fuzzOutputTable).

#include "effect/output/RenderTarget.h"
#include "fuzz/FuzzInput.h"
#include "plugin/ExternalInputPlugin.h"
#include "plugin/GuardedBuffer.h"
#include "plugin/PluginAbi.h"
#include "plugin/filter/FilterPlugin.h"
#include "plugin/filter/FilterPluginEffect.h"
#include "plugin/output/ExternalOutputFile.h"
#include "plugin/output/ExternalOutputPlugin.h"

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

// The input at the arena's start, zero-filled to at least `least` bytes. A whole number of 16 bytes:
// the arena ends at a page boundary, so its start is aligned for every field the offsets point at.
char* placeInArena(const uint8_t* data, std::size_t size, std::size_t least) {
    const std::size_t total = (std::max(size, least) + 15) & ~std::size_t{15};
    arena.resize(total);
    auto* bytes = static_cast<char*>(arena.data());
    std::memset(bytes, 0, total);
    std::memcpy(bytes, data, size);
    return bytes;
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

// ---- filter plug-in tables: inputs that start with "FLT2"
//
// After the magic: a 16-byte header (flag, item count, selectors of the three texts, the processing
// functions), 8 item records of 48 bytes, 16 select entries of 16 bytes, then texts. In memory the
// texts come before the select entries, which end at the page that cannot be touched: a list without
// its null entry, or a text without NUL, runs into it. Pointer fields hold offsets into the texts (odd:
// null); a record's type field either names one of the known types, mis-cased and cut ones among them,
// or points at a text. Only fields the chosen type makes pointers are turned into pointers.

namespace filter {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kRecords = 8;
constexpr std::size_t kRecordBytes = 48;
constexpr std::size_t kEntries = 16;
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kFixed = kHeader + kRecords * kRecordBytes;

Plugin::GuardedBuffer arena;
void* items[kRecords + 1];

const wchar_t* const kTypes[] = {L"track",  L"check", L"color", L"select", L"text",  L"string", L"file",
                                 L"folder", L"data",  L"group", L"button", L"Track", L"trac",   L""};

bool proc(Plugin::FILTER_PROC_VIDEO*) {
    return true;
}

struct Layout {
    char* base;
    std::size_t textOffset, textSize, listOffset;

    template <class T> T* text(uint64_t raw) const {
        if ((raw & 1) != 0 || textSize < sizeof(T))
            return nullptr;
        const std::size_t offset = static_cast<std::size_t>((raw >> 1) % textSize) & ~std::size_t{3};
        return reinterpret_cast<T*>(base + textOffset + offset);
    }
    void* entries(uint64_t raw) const {
        if ((raw & 1) != 0)
            return nullptr;
        return base + listOffset + static_cast<std::size_t>((raw >> 1) % kEntries) * kEntryBytes;
    }
    uint64_t& field(char* record, std::size_t at) const { return *reinterpret_cast<uint64_t*>(record + at); }
};

void run(const uint8_t* data, std::size_t size) {
    const std::size_t listBytes = kEntries * kEntryBytes;
    const std::size_t fixedIn = std::min(size, kFixed + listBytes);
    const std::size_t textSize =
        ((size > kFixed + listBytes ? size - kFixed - listBytes : 0) + 15) & ~std::size_t{15};
    const std::size_t total = kFixed + textSize + listBytes;
    arena.resize(total);
    auto* base = static_cast<char*>(arena.data());
    std::memset(base, 0, total);
    std::memcpy(base, data, std::min(fixedIn, kFixed));
    if (fixedIn > kFixed)
        std::memcpy(base + kFixed + textSize, data + kFixed, fixedIn - kFixed);
    if (size > kFixed + listBytes)
        std::memcpy(base + kFixed, data + kFixed + listBytes, size - kFixed - listBytes);
    const Layout layout{base, kFixed, textSize, kFixed + textSize};

    // Select entries: their names become texts.
    for (std::size_t i = 0; i < kEntries; ++i) {
        char* entry = base + layout.listOffset + i * kEntryBytes;
        layout.field(entry, 0) =
            reinterpret_cast<uint64_t>(layout.text<const wchar_t>(layout.field(entry, 0)));
    }
    const auto count = static_cast<std::size_t>(static_cast<uint8_t>(base[4]) % (kRecords + 1));
    for (std::size_t i = 0; i < count; ++i) {
        char* record = base + kHeader + i * kRecordBytes;
        items[i] = record;
        const uint64_t type = layout.field(record, 0);
        int kind = -1;
        if ((type & 1) != 0)
            layout.field(record, 0) = 0;
        else if ((type & 2) != 0) {
            kind = static_cast<int>((type >> 2) % std::size(kTypes));
            layout.field(record, 0) = reinterpret_cast<uint64_t>(kTypes[kind]);
        } else
            layout.field(record, 0) = reinterpret_cast<uint64_t>(layout.text<const wchar_t>(type));
        layout.field(record, 8) =
            reinterpret_cast<uint64_t>(layout.text<const wchar_t>(layout.field(record, 8)));
        switch (kind) {
        case 3: // select
            layout.field(record, 24) = reinterpret_cast<uint64_t>(layout.entries(layout.field(record, 24)));
            break;
        case 4:
        case 5:
        case 7: // text, string, folder
        case 8: // data: its bytes
            layout.field(record, 16) =
                reinterpret_cast<uint64_t>(layout.text<const wchar_t>(layout.field(record, 16)));
            break;
        case 6: // file
            layout.field(record, 16) =
                reinterpret_cast<uint64_t>(layout.text<const wchar_t>(layout.field(record, 16)));
            layout.field(record, 24) =
                reinterpret_cast<uint64_t>(layout.text<const wchar_t>(layout.field(record, 24)));
            break;
        case 10: // button: never pressed here
            layout.field(record, 16) = 0;
            break;
        default:
            break;
        }
    }
    items[count] = nullptr;

    Plugin::FILTER_PLUGIN_TABLE table{};
    std::memcpy(&table.flag, base, 4);
    uint8_t selectors[4];
    std::memcpy(selectors, base + 5, 4);
    auto textOf = [&](uint8_t selector) {
        return layout.text<const wchar_t>(uint64_t{selector} * 2 + (selector == 0xFF ? 1 : 0));
    };
    table.plugin_name = textOf(selectors[0]);
    table.label = textOf(selectors[1]);
    table.plugin_info = textOf(selectors[2]);
    table.items = (selectors[3] & 1) != 0 ? nullptr : items;
    table.func_proc_video = (selectors[3] & 2) != 0 ? &proc : nullptr;
    try {
        Plugin::FilterPlugin plugin(&table);
        auto effect = std::dynamic_pointer_cast<Plugin::FilterPluginEffect>(plugin.newEffect());
        Render::RenderVideoTarget target;
        effect->updateTableItems(target);
        effect->canDropFile(nullptr, "fuzz.png");
    } catch (const std::exception&) {
        // Refusals and the plug-in's faults are failures, never crashes.
    }
}

} // namespace filter

// ---- Output plug-ins -------------------------------------------------------------------------------
// After "OUT:": an OUTPUT_PLUGIN_TABLE (56 bytes: pointer fields as offsets, function fields choices as
// above), the offset of the settings text, eight bytes of scene (sides, rates, length, selection), then
// calls of the host functions, 10 bytes each, that func_output makes in turn: any frame, format code,
// start, length and buffer size reaches them.

Fuzz::Input outputScript(nullptr, 0);
uint64_t configTextAt = 1;

const wchar_t* fuzzConfigText() {
    return pointerAt<const wchar_t>(configTextAt);
}

bool fuzzOutput(Plugin::OUTPUT_INFO* info) {
    static constexpr uint32_t kCodes[] = {OUTPUT_VIDEO_FORMAT_BGR24, OUTPUT_VIDEO_FORMAT_YUY2,
                                          OUTPUT_VIDEO_FORMAT_PA64,  OUTPUT_VIDEO_FORMAT_HF64,
                                          OUTPUT_VIDEO_FORMAT_YC48};
    for (int calls = 0; calls < 64 && outputScript.left() >= 10; ++calls) {
        const auto op = outputScript.number<uint8_t>();
        const auto a = outputScript.number<int32_t>();
        const auto b = outputScript.number<int32_t>();
        const auto format = outputScript.number<uint8_t>();
        switch (op % 5) {
        case 0: {
            const uint32_t code = format < 5 ? kCodes[format] : static_cast<uint32_t>(b);
            const bool known = std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
            // A known code's frame is read for its smallest format (2 bytes a pixel); an unknown one's
            // whole, for the widest a plug-in may have meant (8 bytes a pixel).
            const std::size_t size = std::size_t(info->width) * info->height * (known ? 2 : 8);
            const auto* bytes = static_cast<const volatile uint8_t*>(info->func_get_video(a, code));
            if (bytes != nullptr && size > 0) {
                for (std::size_t i = 0; i < size; i += 4096)
                    (void)bytes[i];
                (void)bytes[size - 1];
            }
            break;
        }
        case 1: {
            int32_t read = -1;
            const auto* bytes = static_cast<const volatile uint8_t*>(
                info->func_get_audio(a, static_cast<int16_t>(b), &read, format % 4));
            if (read > 0)
                (void)bytes[std::size_t(read) * (format % 4 == 3 ? 8 : 4) - 1];
            break;
        }
        case 2:
            info->func_is_aborted();
            break;
        case 3:
            info->func_set_progress(a, b);
            break;
        default:
            info->func_set_buffer_size(a, b);
            break;
        }
    }
    return true;
}

int fuzzOutputTable(const uint8_t* data, std::size_t size) {
    constexpr std::size_t kTableBytes = sizeof(Plugin::OUTPUT_PLUGIN_TABLE);
    char* bytes = placeInArena(data, size, kTableBytes + 16);
    const std::size_t total = arena.size();

    uint64_t raw[8];
    std::memcpy(raw, bytes, sizeof raw);
    Plugin::OUTPUT_PLUGIN_TABLE table{};
    table.flag = static_cast<int32_t>(raw[0]);
    table.plugin_name = pointerAt<const wchar_t>(raw[1]);
    table.file_filter = pointerAt<const wchar_t>(raw[2]);
    table.plugin_info = pointerAt<const wchar_t>(raw[3]);
    table.func_output = chosen(raw[4], &fuzzOutput);
    table.func_config = nullptr; // a dialog
    table.func_get_config_text = chosen(raw[6], &fuzzConfigText);
    configTextAt = raw[7];
    std::memcpy(bytes, &table, sizeof table);

    Fuzz::Input scene(reinterpret_cast<const uint8_t*>(bytes) + 64, std::min<std::size_t>(8, total - 64));
    Plugin::OutputScene outputScene;
    outputScene.width = 1 + scene.number<uint8_t>() % 64;
    outputScene.height = 1 + scene.number<uint8_t>() % 64;
    outputScene.rate = 1 + scene.number<uint8_t>();
    outputScene.scale = 1 + scene.number<uint8_t>() % 4;
    outputScene.audioRate = 8000 * (1 + scene.number<uint8_t>() % 6);
    outputScene.lastFrame = scene.number<uint8_t>();
    outputScene.selectStart = scene.number<int8_t>();
    outputScene.selectEnd = scene.number<int8_t>();
    outputScript = size > 72 ? Fuzz::Input(data + 72, size - 72) : Fuzz::Input(nullptr, 0);
    try {
        Plugin::ExternalOutputPlugin writer(reinterpret_cast<const Plugin::OUTPUT_PLUGIN_TABLE*>(bytes));
        writer.getSettingText();
        writer.getInfoText(outputScene);
        // No render workers: every frame is one that could not be had, every sound block silence.
        Plugin::ExternalOutputFile file("fuzz.raw", outputScene, {}, writer.library());
        file.save();
    } catch (const std::exception&) {
        // Refusals and the plug-in's faults are failures, never crashes.
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "FLT2", 4) == 0) {
        filter::run(data + 4, size - 4);
        return 0;
    }
    if (size >= 4 && std::memcmp(data, "OUT:", 4) == 0)
        return fuzzOutputTable(data + 4, size - 4);
    char* bytes = placeInArena(data, size, kTableBytes + kInfoBytes);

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
