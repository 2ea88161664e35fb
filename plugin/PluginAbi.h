#pragma once

// The in-memory contract with plug-in shared objects, byte for byte (x86-64, little-endian, pointers of
// 8 bytes). Plug-in sources include this header. Text crosses the boundary as NUL-ended wchar_t.
//
// Exports a plug-in may have, looked up by name: "InitializeLogger" (void (LOG_HANDLE*)) and
// "InitializePlugin" (bool (uint32_t host version); false refuses the load), then its family's entry
// point, such as "GetInputPluginTable" (INPUT_PLUGIN_TABLE* ()); at unload "UninitializePlugin"
// (void ()). Declare them extern "C".

#include "core/BitmapInfoHeader.h"
#include "media/codec/AudioDecompressor.h"

#include <cstddef>
#include <cstdint>

namespace Plugin {

inline constexpr uint32_t kPluginHostVersion = 2002801;

// The logger a plug-in writes through: it passes its own handle first; the text is written as it is
// (no format). Whatever follows the five functions belongs to the host.
struct LOG_HANDLE {
    void (*log)(LOG_HANDLE* handle, const wchar_t* text);     // level "PLUGIN"
    void (*info)(LOG_HANDLE* handle, const wchar_t* text);    // "INFO"
    void (*warn)(LOG_HANDLE* handle, const wchar_t* text);    // "WARN"
    void (*error)(LOG_HANDLE* handle, const wchar_t* text);   // "ERROR"
    void (*verbose)(LOG_HANDLE* handle, const wchar_t* text); // "VERBOSE"
};

// Filled by an input plug-in's func_info_get; the host zeroes it first and keeps no pointer from it.
struct INPUT_INFO {
    static constexpr int32_t kVideo = 1;
    static constexpr int32_t kAudio = 2;
    static constexpr int32_t kTimeToFrame = 0x10; // frames of a time come from func_time_to_frame

    int32_t flag;
    int32_t frame_rate; // frames per second = frame_rate / frame_scale
    int32_t frame_scale;
    int32_t frame_num;
    System::BitmapInfoHeader* video_format; // the frames func_read_video writes
    int32_t video_format_size;              // not read
    int32_t sample_num;                     // audio sample frames
    Media::WaveFormatEx* wave_format;       // the samples func_read_audio writes
    int32_t wave_format_size;               // not read
};

using INPUT_HANDLE = void*;

// An input plug-in's table; the host copies it once and calls only the copy's functions.
struct INPUT_PLUGIN_TABLE {
    static constexpr int32_t kVideo = 1;
    static constexpr int32_t kAudio = 2;
    static constexpr int32_t kConcurrent = 0x10; // callable from several threads at once
    static constexpr int32_t kMultiTrack = 0x20; // func_set_track chooses tracks

    int32_t flag;
    const wchar_t* plugin_name;
    // Pairs of NUL-ended texts (a description, then patterns separated by ';'), ended by one more NUL.
    const wchar_t* file_filter;
    const wchar_t* plugin_info;
    INPUT_HANDLE (*func_open)(const wchar_t* file); // null: cannot open
    bool (*func_close)(INPUT_HANDLE handle);
    bool (*func_info_get)(INPUT_HANDLE handle, INPUT_INFO* info);
    int32_t (*func_read_video)(INPUT_HANDLE handle, int32_t frame, void* buffer);
    int32_t (*func_read_audio)(INPUT_HANDLE handle, int32_t start, int32_t length, void* buffer);
    bool (*func_config)(void* parentWindow, void* module); // optional settings dialog
    // Media type 0 video, 1 audio; index -1 asks for the number of tracks, another selects that track
    // and answers the index selected.
    int32_t (*func_set_track)(INPUT_HANDLE handle, int32_t type, int32_t index);
    int32_t (*func_time_to_frame)(INPUT_HANDLE handle, double time);
};

static_assert(sizeof(LOG_HANDLE) == 40);
static_assert(sizeof(INPUT_INFO) == 48 && offsetof(INPUT_INFO, sample_num) == 28 &&
              offsetof(INPUT_INFO, wave_format) == 32);
static_assert(sizeof(INPUT_PLUGIN_TABLE) == 96 && offsetof(INPUT_PLUGIN_TABLE, plugin_name) == 8 &&
              offsetof(INPUT_PLUGIN_TABLE, func_open) == 32 && offsetof(INPUT_PLUGIN_TABLE, func_config) == 72 &&
              offsetof(INPUT_PLUGIN_TABLE, func_time_to_frame) == 88);

} // namespace Plugin
