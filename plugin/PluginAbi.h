#ifndef TAVRIN2_PLUGIN_ABI_H
#define TAVRIN2_PLUGIN_ABI_H

/*
 * The in-memory contract with plug-in shared objects, byte for byte (x86-64, little-endian, pointers of
 * 8 bytes). Plug-in sources include this header alone; it compiles as C11 and as C++20 (where the
 * records live in namespace Plugin). Text crosses the boundary as NUL-ended wchar_t, a DWORD is
 * uint32_t, bool is one byte, a module handle is the dlopen handle and a window is an X11 window id
 * in a pointer-sized slot (null without X).
 *
 * Exports a plug-in may have, looked up by name in this order, all extern "C":
 *   "InitializeLogger"  void (LOG_HANDLE*)        right after the library is loaded
 *   "InitializePlugin"  bool (uint32_t version)   false refuses the load
 *   the family's entry point, such as "GetInputPluginTable" (INPUT_PLUGIN_TABLE* (void))
 *   "UninitializePlugin" void (void)              at unload, before the library is freed
 * Every call into a plug-in runs under the host's guard: a crash, a C++ exception leaving the plug-in or
 * a value the host cannot use is reported as a failure of that plug-in, never ends the editor.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
#define TAVRIN2_ABI_ASSERT(condition) static_assert(condition, #condition)
namespace Plugin {
#else
#define TAVRIN2_ABI_ASSERT(condition) _Static_assert(condition, #condition)
#endif

#define TAVRIN2_PLUGIN_HOST_VERSION 2002801u

/* The 40-byte header of an uncompressed or FourCC-coded frame. */
typedef struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight; /* positive: rows bottom-up */
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression; /* 0: RGB, else a FourCC */
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BITMAPINFOHEADER;

/* The 18-byte sample format, packed. */
#pragma pack(push, 1)
typedef struct WAVEFORMATEX {
    uint16_t wFormatTag; /* 1 PCM, 3 IEEE float */
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
} WAVEFORMATEX;
#pragma pack(pop)

/*
 * The logger a plug-in writes through: it passes its own handle first; the text is written as it is
 * (no format). Any thread. Whatever follows the five functions belongs to the host.
 */
typedef struct LOG_HANDLE {
    void (*log)(struct LOG_HANDLE* handle, const wchar_t* text);     /* level "PLUGIN" */
    void (*info)(struct LOG_HANDLE* handle, const wchar_t* text);    /* "INFO" */
    void (*warn)(struct LOG_HANDLE* handle, const wchar_t* text);    /* "WARN" */
    void (*error)(struct LOG_HANDLE* handle, const wchar_t* text);   /* "ERROR" */
    void (*verbose)(struct LOG_HANDLE* handle, const wchar_t* text); /* "VERBOSE" */
} LOG_HANDLE;

#define INPUT_INFO_FLAG_VIDEO 1
#define INPUT_INFO_FLAG_AUDIO 2
#define INPUT_INFO_FLAG_TIME_TO_FRAME 0x10 /* frames of a time come from func_time_to_frame */

/* Filled by an input plug-in's func_info_get; the host zeroes it first and keeps no pointer from it. */
typedef struct INPUT_INFO {
#ifdef __cplusplus
    static constexpr int32_t kVideo = INPUT_INFO_FLAG_VIDEO;
    static constexpr int32_t kAudio = INPUT_INFO_FLAG_AUDIO;
    static constexpr int32_t kTimeToFrame = INPUT_INFO_FLAG_TIME_TO_FRAME;
#endif
    int32_t flag;
    int32_t frame_rate; /* frames per second = frame_rate / frame_scale */
    int32_t frame_scale;
    int32_t frame_num;
    BITMAPINFOHEADER* video_format; /* the frames func_read_video writes */
    int32_t video_format_size;      /* not read */
    int32_t sample_num;             /* audio sample frames */
    WAVEFORMATEX* wave_format;      /* the samples func_read_audio writes */
    int32_t wave_format_size;       /* not read */
} INPUT_INFO;

typedef void* INPUT_HANDLE;

#define INPUT_PLUGIN_FLAG_VIDEO 1
#define INPUT_PLUGIN_FLAG_AUDIO 2
#define INPUT_PLUGIN_FLAG_CONCURRENT 0x10 /* callable from several threads at once */
#define INPUT_PLUGIN_FLAG_MULTITRACK 0x20 /* func_set_track chooses tracks */

/*
 * An input plug-in's table; the host copies it and its texts once and calls only the copy's functions,
 * on the threads that read media (one at a time per plug-in unless it says it is concurrent). A frame
 * or sample read must not write past the size its INPUT_INFO declared: the host's buffer ends there.
 */
typedef struct INPUT_PLUGIN_TABLE {
#ifdef __cplusplus
    static constexpr int32_t kVideo = INPUT_PLUGIN_FLAG_VIDEO;
    static constexpr int32_t kAudio = INPUT_PLUGIN_FLAG_AUDIO;
    static constexpr int32_t kConcurrent = INPUT_PLUGIN_FLAG_CONCURRENT;
    static constexpr int32_t kMultiTrack = INPUT_PLUGIN_FLAG_MULTITRACK;
#endif
    int32_t flag;
    const wchar_t* plugin_name;
    /* Pairs of NUL-ended texts (a description, then patterns separated by ';'), ended by one more NUL. */
    const wchar_t* file_filter;
    const wchar_t* plugin_info;
    INPUT_HANDLE (*func_open)(const wchar_t* file); /* null: cannot open */
    bool (*func_close)(INPUT_HANDLE handle);
    bool (*func_info_get)(INPUT_HANDLE handle, INPUT_INFO* info);
    int32_t (*func_read_video)(INPUT_HANDLE handle, int32_t frame, void* buffer);
    int32_t (*func_read_audio)(INPUT_HANDLE handle, int32_t start, int32_t length, void* buffer);
    bool (*func_config)(void* parentWindow, void* module); /* optional settings dialog, main thread */
    /*
     * Media type 0 video, 1 audio; index -1 asks for the number of tracks, another selects that track
     * and answers the index selected.
     */
    int32_t (*func_set_track)(INPUT_HANDLE handle, int32_t type, int32_t index);
    int32_t (*func_time_to_frame)(INPUT_HANDLE handle, double time);
} INPUT_PLUGIN_TABLE;

/*
 * Script modules (".mod2"): "GetScriptModuleTable" returns the module's table. A module function reads
 * the Lua call's arguments and gives its results only through the host table it is handed; "index" is
 * the 0-based argument number, and readers answer 0, null or false for an index outside the call or a
 * value of another type. Strings are UTF-8 and stay valid while the call runs.
 */
struct SCRIPT_MODULE_HOST_TABLE;
typedef struct SCRIPT_MODULE_ENTRY {
    const wchar_t* name; /* null ends the list */
    void (*func)(struct SCRIPT_MODULE_HOST_TABLE* host);
} SCRIPT_MODULE_ENTRY;

typedef struct SCRIPT_MODULE_TABLE {
    const wchar_t* information;
    SCRIPT_MODULE_ENTRY* functions;
} SCRIPT_MODULE_TABLE;

typedef struct SCRIPT_MODULE_HOST_TABLE {
    int32_t (*getParamCount)(void);
    int32_t (*getParamInt)(int32_t index);
    double (*getParamDouble)(int32_t index);
    const char* (*getParamString)(int32_t index);
    void* (*getParamData)(int32_t index);
    int32_t (*getParamTableInt)(int32_t index, const char* key);
    double (*getParamTableDouble)(int32_t index, const char* key);
    const char* (*getParamTableString)(int32_t index, const char* key);
    int32_t (*getParamArrayCount)(int32_t index);
    int32_t (*getParamArrayInt)(int32_t index, int32_t element);
    double (*getParamArrayDouble)(int32_t index, int32_t element);
    const char* (*getParamArrayString)(int32_t index, int32_t element);
    void (*pushResultInt)(int32_t value);
    void (*pushResultDouble)(double value);
    void (*pushResultString)(const char* value);
    void (*pushResultData)(void* value);
    void (*pushResultTableInt)(const char** keys, int32_t* values, int32_t count);
    void (*pushResultTableDouble)(const char** keys, double* values, int32_t count);
    void (*pushResultTableString)(const char** keys, const char** values, int32_t count);
    void (*pushResultArrayInt)(int32_t* values, int32_t count);
    void (*pushResultArrayDouble)(double* values, int32_t count);
    void (*pushResultArrayString)(const char** values, int32_t count);
    void (*setError)(const char* message);
    bool (*getParamBoolean)(int32_t index);
    void (*pushResultBoolean)(bool value);
    bool (*getParamTableBoolean)(int32_t index, const char* key);
} SCRIPT_MODULE_HOST_TABLE;

TAVRIN2_ABI_ASSERT(sizeof(bool) == 1);
TAVRIN2_ABI_ASSERT(sizeof(void*) == 8);
TAVRIN2_ABI_ASSERT(sizeof(BITMAPINFOHEADER) == 40);
TAVRIN2_ABI_ASSERT(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
TAVRIN2_ABI_ASSERT(offsetof(BITMAPINFOHEADER, biCompression) == 16);
TAVRIN2_ABI_ASSERT(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);
TAVRIN2_ABI_ASSERT(sizeof(WAVEFORMATEX) == 18);
TAVRIN2_ABI_ASSERT(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4);
TAVRIN2_ABI_ASSERT(offsetof(WAVEFORMATEX, wBitsPerSample) == 14);
TAVRIN2_ABI_ASSERT(sizeof(LOG_HANDLE) == 40);
TAVRIN2_ABI_ASSERT(offsetof(LOG_HANDLE, warn) == 16);
TAVRIN2_ABI_ASSERT(offsetof(LOG_HANDLE, verbose) == 32);
TAVRIN2_ABI_ASSERT(sizeof(INPUT_INFO) == 48);
TAVRIN2_ABI_ASSERT(offsetof(INPUT_INFO, video_format) == 16);
TAVRIN2_ABI_ASSERT(offsetof(INPUT_INFO, sample_num) == 28);
TAVRIN2_ABI_ASSERT(offsetof(INPUT_INFO, wave_format) == 32);
TAVRIN2_ABI_ASSERT(offsetof(INPUT_INFO, wave_format_size) == 40);
TAVRIN2_ABI_ASSERT(sizeof(INPUT_PLUGIN_TABLE) == 96);
TAVRIN2_ABI_ASSERT(offsetof(INPUT_PLUGIN_TABLE, plugin_name) == 8);
TAVRIN2_ABI_ASSERT(offsetof(INPUT_PLUGIN_TABLE, func_open) == 32);
TAVRIN2_ABI_ASSERT(offsetof(INPUT_PLUGIN_TABLE, func_read_video) == 56);
TAVRIN2_ABI_ASSERT(offsetof(INPUT_PLUGIN_TABLE, func_config) == 72);
TAVRIN2_ABI_ASSERT(offsetof(INPUT_PLUGIN_TABLE, func_time_to_frame) == 88);

TAVRIN2_ABI_ASSERT(sizeof(SCRIPT_MODULE_ENTRY) == 16);
TAVRIN2_ABI_ASSERT(sizeof(SCRIPT_MODULE_TABLE) == 16);
TAVRIN2_ABI_ASSERT(offsetof(SCRIPT_MODULE_TABLE, functions) == 8);
TAVRIN2_ABI_ASSERT(sizeof(SCRIPT_MODULE_HOST_TABLE) == 208);
TAVRIN2_ABI_ASSERT(offsetof(SCRIPT_MODULE_HOST_TABLE, pushResultInt) == 96);
TAVRIN2_ABI_ASSERT(offsetof(SCRIPT_MODULE_HOST_TABLE, getParamTableBoolean) == 200);
#ifdef __cplusplus
inline constexpr uint32_t kPluginHostVersion = TAVRIN2_PLUGIN_HOST_VERSION;
} /* namespace Plugin */
#endif

#undef TAVRIN2_ABI_ASSERT

#endif
