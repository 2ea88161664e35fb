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

/*
 * General plug-ins (".tvx2") export "RegisterPlugin", void (HOST_APP_TABLE*), called once at start-up on
 * the main thread; everything a general plug-in registers is registered there. The host copies every
 * text it is given. A window is an X11 window id in a pointer-sized slot; a module handle the dlopen one.
 */
struct FILTER_PLUGIN_TABLE;
struct OUTPUT_PLUGIN_TABLE;
typedef void* OBJECT_HANDLE;

/* The current scene, as an edit section starts or get_edit_info reads it. */
typedef struct EDIT_INFO {
    int32_t width;
    int32_t height;
    int32_t rate;
    int32_t scale;
    int32_t sample_rate;
    int32_t cursor_frame;
    int32_t cursor_layer;
    int32_t last_frame; /* frame count - 1 */
    int32_t last_layer;
    int32_t view_frame;
    int32_t view_layer;
    int32_t view_frame_count;
    int32_t view_layer_count;
    int32_t selection_start; /* -1: no frame selection */
    int32_t selection_end;
    float tempo_bpm;
    int32_t tempo_beat;
    float tempo_offset;
    int32_t scene_index;
} EDIT_INFO;

typedef struct OBJECT_LAYER_FRAME {
    int32_t layer;
    int32_t start;
    int32_t end; /* last frame */
} OBJECT_LAYER_FRAME;

typedef struct MEDIA_INFO {
    int32_t video_track_num;
    int32_t audio_track_num;
    double total_time; /* seconds */
    int32_t width;
    int32_t height;
} MEDIA_INFO;

/* A plug-in's named values in the project file, UTF-8. Main thread, inside handlers and sections. */
typedef struct PROJECT_FILE {
    const char* (*get_param_string)(const char* key);
    void (*set_param_string)(const char* key, const char* value);
    bool (*get_param_binary)(const char* key, void* data, int32_t size);
    void (*set_param_binary)(const char* key, const void* data, int32_t size); /* size at most 4096 */
    void (*clear_params)(void);
    const wchar_t* (*get_project_file_path)(void);
} PROJECT_FILE;

struct EDIT_HANDLE;

/*
 * The functions of one edit section: valid only inside the callback, on the main thread. An object
 * handle counts only while it names an object of the section's scene. Bad handles and arguments give
 * null, false or -1 and a log line, never a crash.
 */
typedef struct EDIT_SECTION {
    EDIT_INFO* info;
    OBJECT_HANDLE (*create_object_from_alias)(const char* alias, int32_t layer, int32_t frame, int32_t length);
    OBJECT_HANDLE (*find_object)(int32_t layer, int32_t frame);
    int32_t (*count_object_effect)(OBJECT_HANDLE object, const wchar_t* effect);
    OBJECT_LAYER_FRAME (*get_object_layer_frame)(OBJECT_HANDLE object);
    const char* (*get_object_alias)(OBJECT_HANDLE object);
    const char* (*get_object_item_value)(OBJECT_HANDLE object, const wchar_t* effect, const wchar_t* item);
    bool (*set_object_item_value)(OBJECT_HANDLE object, const wchar_t* effect, const wchar_t* item,
                                  const char* value);
    bool (*move_object)(OBJECT_HANDLE object, int32_t layer, int32_t frame);
    void (*delete_object)(OBJECT_HANDLE object);
    OBJECT_HANDLE (*get_focus_object)(void);
    void (*set_focus_object)(OBJECT_HANDLE object);
    PROJECT_FILE* (*get_project_file)(struct EDIT_HANDLE* handle);
    OBJECT_HANDLE (*get_selected_object)(int32_t index);
    int32_t (*get_selected_object_num)(void);
    bool (*get_mouse_layer_frame)(int32_t* layer, int32_t* frame);
    bool (*pos_to_layer_frame)(int32_t x, int32_t y, int32_t* layer, int32_t* frame);
    bool (*is_support_media_file)(const wchar_t* file, bool strict);
    bool (*get_media_info)(const wchar_t* file, MEDIA_INFO* info, int32_t size);
    OBJECT_HANDLE (*create_object_from_media_file)(const wchar_t* file, int32_t layer, int32_t frame,
                                                   int32_t length);
    OBJECT_HANDLE (*create_object)(const wchar_t* effect, int32_t layer, int32_t frame, int32_t length);
    void (*set_cursor_layer_frame)(int32_t layer, int32_t frame);
    void (*set_display_layer_frame)(int32_t layer, int32_t frame);
    void (*set_select_range)(int32_t start, int32_t end);
    void (*set_grid_bpm)(float bpm, int32_t beat, float offset);
    const wchar_t* (*get_object_name)(OBJECT_HANDLE object);
    void (*set_object_name)(OBJECT_HANDLE object, const wchar_t* name);
} EDIT_SECTION;

/*
 * Obtained during registration; usable from any thread afterwards. call_edit_section runs the callback
 * on the main thread as one undo step and waits for it; false while an export runs, from a thread that
 * holds the edit lock (a render thread), or when the editor is closing.
 */
typedef struct EDIT_HANDLE {
    bool (*call_edit_section)(void (*callback)(EDIT_SECTION* edit));
    bool (*call_edit_section_param)(void* param, void (*callback)(void* param, EDIT_SECTION* edit));
    void (*get_edit_info)(EDIT_INFO* info, int32_t size);
    void (*restart_host_app)(void);
    /* type 1 filter, 2 input, 3 scene change; flag 1 video, 2 audio, 3 both, +4 filter object */
    void (*enum_effect_name)(void* param,
                             void (*callback)(void* param, const wchar_t* name, int32_t type, int32_t flag));
    void* host; /* the host's own */
} EDIT_HANDLE;

typedef struct HOST_APP_TABLE {
    void (*set_plugin_information)(const wchar_t* information);
    void (*register_input_plugin)(INPUT_PLUGIN_TABLE* table);
    void (*register_output_plugin)(struct OUTPUT_PLUGIN_TABLE* table);
    void (*register_filter_plugin)(struct FILTER_PLUGIN_TABLE* table);
    void (*register_script_module)(SCRIPT_MODULE_TABLE* table);
    void (*register_import_menu)(const wchar_t* name, void (*function)(EDIT_SECTION* edit));
    void (*register_export_menu)(const wchar_t* name, void (*function)(EDIT_SECTION* edit));
    void (*register_window_client)(const wchar_t* name, void* window);
    EDIT_HANDLE* (*create_edit_handle)(void);
    void (*register_project_load_handler)(void (*function)(PROJECT_FILE* project));
    void (*register_project_save_handler)(void (*function)(PROJECT_FILE* project));
    void (*register_layer_menu)(const wchar_t* name, void (*function)(EDIT_SECTION* edit));
    void (*register_object_menu)(const wchar_t* name, void (*function)(EDIT_SECTION* edit));
    void (*register_config_menu)(const wchar_t* name, void (*function)(void* window, void* module));
    void (*register_edit_menu)(const wchar_t* name, void (*function)(EDIT_SECTION* edit));
    void (*register_clear_cache_handler)(void (*function)(EDIT_SECTION* edit));
    void (*register_change_scene_handler)(void (*function)(EDIT_SECTION* edit));
} HOST_APP_TABLE;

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
TAVRIN2_ABI_ASSERT(sizeof(EDIT_INFO) == 76);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_INFO, cursor_frame) == 20);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_INFO, selection_start) == 52);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_INFO, tempo_bpm) == 60);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_INFO, tempo_offset) == 68);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_INFO, scene_index) == 72);
TAVRIN2_ABI_ASSERT(sizeof(OBJECT_LAYER_FRAME) == 12);
TAVRIN2_ABI_ASSERT(sizeof(MEDIA_INFO) == 24);
TAVRIN2_ABI_ASSERT(offsetof(MEDIA_INFO, total_time) == 8);
TAVRIN2_ABI_ASSERT(offsetof(MEDIA_INFO, height) == 20);
TAVRIN2_ABI_ASSERT(sizeof(PROJECT_FILE) == 48);
TAVRIN2_ABI_ASSERT(offsetof(PROJECT_FILE, get_param_binary) == 16);
TAVRIN2_ABI_ASSERT(offsetof(PROJECT_FILE, get_project_file_path) == 40);
TAVRIN2_ABI_ASSERT(sizeof(EDIT_SECTION) == 216);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_SECTION, create_object_from_alias) == 8);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_SECTION, get_project_file) == 96);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_SECTION, is_support_media_file) == 136);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_SECTION, create_object) == 160);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_SECTION, set_grid_bpm) == 192);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_SECTION, set_object_name) == 208);
TAVRIN2_ABI_ASSERT(sizeof(EDIT_HANDLE) == 48);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_HANDLE, get_edit_info) == 16);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_HANDLE, enum_effect_name) == 32);
TAVRIN2_ABI_ASSERT(offsetof(EDIT_HANDLE, host) == 40);
TAVRIN2_ABI_ASSERT(sizeof(HOST_APP_TABLE) == 136);
TAVRIN2_ABI_ASSERT(offsetof(HOST_APP_TABLE, register_import_menu) == 40);
TAVRIN2_ABI_ASSERT(offsetof(HOST_APP_TABLE, create_edit_handle) == 64);
TAVRIN2_ABI_ASSERT(offsetof(HOST_APP_TABLE, register_config_menu) == 104);
TAVRIN2_ABI_ASSERT(offsetof(HOST_APP_TABLE, register_change_scene_handler) == 128);
/* ---- filter plug-ins (".tvf2": "GetFilterPluginTable", FILTER_PLUGIN_TABLE* (void)) ---- */

/* The scene of the running call. */
typedef struct SCENE_INFO {
    int32_t width;
    int32_t height;
    int32_t rate; /* frames per second = rate / scale */
    int32_t scale;
    int32_t sample_rate;
} SCENE_INFO;

/* The object of the running call; frames and times count from the object's first frame. */
typedef struct OBJECT_INFO {
    int64_t id;
    int32_t frame;
    int32_t frame_total;
    double time; /* seconds */
    double time_total;
    int32_t width; /* video: the current image, 0 without one */
    int32_t height;
    int64_t sample_index; /* audio: the block's first sample within the object */
    int64_t sample_total;
    int32_t sample_num; /* audio: samples per channel of the block */
    int32_t channel_num;
    int64_t effect_id;
    int32_t flag; /* 1 while a filter object applies the effect to the whole frame */
} OBJECT_INFO;

/*
 * Host functions of a video call, valid during func_proc_video only, on its thread. Pixels are 8-bit
 * R, G, B, A with straight alpha, rows top-down without padding. The texture functions answer the GL
 * name of a GL_TEXTURE_2D (premultiplied alpha, the device's render format) in a pointer-sized slot, for
 * use on the calling thread, whose context shares objects with the host's; null without an image.
 */
typedef struct FILTER_PROC_VIDEO {
    SCENE_INFO* scene;
    OBJECT_INFO* object;
    void (*get_image_data)(void* buffer);
    void (*set_image_data)(const void* buffer, int32_t width, int32_t height);
    void* (*get_image_texture2d)(void);
    void* (*get_framebuffer_texture2d)(void);
} FILTER_PROC_VIDEO;

/* Host functions of an audio call: sample_num floats of one channel (0 left, any other right). */
typedef struct FILTER_PROC_AUDIO {
    SCENE_INFO* scene;
    OBJECT_INFO* object;
    void (*get_sample_data)(float* buffer, int32_t channel);
    void (*set_sample_data)(const float* buffer, int32_t channel);
} FILTER_PROC_AUDIO;

#define FILTER_PLUGIN_FLAG_VIDEO 1
#define FILTER_PLUGIN_FLAG_AUDIO 2
#define FILTER_PLUGIN_FLAG_INPUT 4  /* makes the object's content instead of filtering it */
#define FILTER_PLUGIN_FLAG_FILTER 8 /* a filter that a filter object applies to the whole frame */

/*
 * The table, copied by the host; the item records and texts it points at stay valid while the editor
 * runs. `items` is an array of pointers to item records ended by null. Every record starts with its
 * type text (one of "track", "check", "color", "select", "text", "string", "file", "folder", "data",
 * "group", "button", compared exactly) and its name; `value` at offset 16 is the default, read once at
 * registration, and what the host writes before every processing call. Strings and buffers the host
 * writes there are valid during that call only.
 */
typedef struct FILTER_PLUGIN_TABLE {
#ifdef __cplusplus
    static constexpr int32_t kVideo = FILTER_PLUGIN_FLAG_VIDEO;
    static constexpr int32_t kAudio = FILTER_PLUGIN_FLAG_AUDIO;
    static constexpr int32_t kInput = FILTER_PLUGIN_FLAG_INPUT;
    static constexpr int32_t kFilter = FILTER_PLUGIN_FLAG_FILTER;
#endif
    int32_t flag;
    const wchar_t* plugin_name;
    const wchar_t* label; /* the menu category, or null for the default one */
    const wchar_t* plugin_info;
    void** items;
    bool (*func_proc_video)(FILTER_PROC_VIDEO* video);
    bool (*func_proc_audio)(FILTER_PROC_AUDIO* audio);
} FILTER_PLUGIN_TABLE;

typedef struct FILTER_ITEM_TRACK {
    const wchar_t* type; /* "track" */
    const wchar_t* name;
    double value; /* the value at the object's time, rounded to single precision */
    double min;
    double max;
    double step; /* above 0 */
} FILTER_ITEM_TRACK;

/* "check" and "group" (value true: the group starts unfolded). */
typedef struct FILTER_ITEM_CHECK {
    const wchar_t* type;
    const wchar_t* name;
    bool value;
} FILTER_ITEM_CHECK;
typedef FILTER_ITEM_CHECK FILTER_ITEM_GROUP;

typedef struct FILTER_ITEM_COLOR {
    const wchar_t* type; /* "color" */
    const wchar_t* name;
    int32_t value; /* 0x00RRGGBB */
} FILTER_ITEM_COLOR;

typedef struct FILTER_ITEM_SELECT_ITEM {
    const wchar_t* name; /* null ends the list */
    int32_t value;
} FILTER_ITEM_SELECT_ITEM;

typedef struct FILTER_ITEM_SELECT {
    const wchar_t* type; /* "select" */
    const wchar_t* name;
    int32_t value;
    FILTER_ITEM_SELECT_ITEM* list;
} FILTER_ITEM_SELECT;

/* "text", "string" and "folder": the host writes a pointer to its own text. */
typedef struct FILTER_ITEM_TEXT {
    const wchar_t* type;
    const wchar_t* name;
    const wchar_t* value;
} FILTER_ITEM_TEXT;
typedef FILTER_ITEM_TEXT FILTER_ITEM_STRING;
typedef FILTER_ITEM_TEXT FILTER_ITEM_FOLDER;

typedef struct FILTER_ITEM_FILE {
    const wchar_t* type; /* "file" */
    const wchar_t* name;
    const wchar_t* value;
    const wchar_t* filter; /* label, NUL, patterns, NUL, ..., ended by two NULs */
} FILTER_ITEM_FILE;

typedef struct FILTER_ITEM_DATA {
    const wchar_t* type; /* "data" */
    const wchar_t* name;
    void* value; /* default bytes (may be null); then the item's own bytes */
    int32_t size; /* 0 ... 1024 */
} FILTER_ITEM_DATA;

typedef struct FILTER_ITEM_BUTTON {
    const wchar_t* type; /* "button" */
    const wchar_t* name;
    void (*callback)(EDIT_SECTION* edit); /* runs as an edit section on the main thread */
} FILTER_ITEM_BUTTON;

TAVRIN2_ABI_ASSERT(sizeof(SCENE_INFO) == 20);
TAVRIN2_ABI_ASSERT(offsetof(SCENE_INFO, sample_rate) == 16);
TAVRIN2_ABI_ASSERT(sizeof(OBJECT_INFO) == 80);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, frame) == 8);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, frame_total) == 12);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, time) == 16);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, time_total) == 24);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, width) == 32);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, height) == 36);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, sample_index) == 40);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, sample_total) == 48);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, sample_num) == 56);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, channel_num) == 60);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, effect_id) == 64);
TAVRIN2_ABI_ASSERT(offsetof(OBJECT_INFO, flag) == 72);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_PROC_VIDEO) == 48);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PROC_VIDEO, object) == 8);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PROC_VIDEO, get_image_data) == 16);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PROC_VIDEO, set_image_data) == 24);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PROC_VIDEO, get_image_texture2d) == 32);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PROC_VIDEO, get_framebuffer_texture2d) == 40);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_PROC_AUDIO) == 32);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PROC_AUDIO, get_sample_data) == 16);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PROC_AUDIO, set_sample_data) == 24);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_PLUGIN_TABLE) == 56);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PLUGIN_TABLE, plugin_name) == 8);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PLUGIN_TABLE, label) == 16);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PLUGIN_TABLE, plugin_info) == 24);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PLUGIN_TABLE, items) == 32);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PLUGIN_TABLE, func_proc_video) == 40);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_PLUGIN_TABLE, func_proc_audio) == 48);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_ITEM_TRACK) == 48);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_TRACK, value) == 16);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_TRACK, min) == 24);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_TRACK, max) == 32);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_TRACK, step) == 40);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_ITEM_CHECK) == 24);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_CHECK, value) == 16);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_ITEM_COLOR) == 24);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_COLOR, value) == 16);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_ITEM_SELECT_ITEM) == 16);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_SELECT_ITEM, value) == 8);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_ITEM_SELECT) == 32);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_SELECT, value) == 16);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_SELECT, list) == 24);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_ITEM_TEXT) == 24);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_TEXT, value) == 16);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_ITEM_FILE) == 32);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_FILE, value) == 16);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_FILE, filter) == 24);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_ITEM_DATA) == 32);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_DATA, value) == 16);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_DATA, size) == 24);
TAVRIN2_ABI_ASSERT(sizeof(FILTER_ITEM_BUTTON) == 24);
TAVRIN2_ABI_ASSERT(offsetof(FILTER_ITEM_BUTTON, callback) == 16);
/* ---- end of filter plug-ins ---- */

/* ---- Output plug-ins ---------------------------------------------------------------------------- */

/*
 * What the host hands an output plug-in's func_output: the export's size, rates and lengths, the path to
 * write and the host functions that give its frames and sound. Valid only while func_output runs, and
 * the host functions answer only on the thread that runs it. Every answer is the host's memory, valid
 * until the next call of the same function. Once the user has confirmed a cancel they answer "aborted",
 * frames of zeros and no samples; on another thread, or after func_output has returned, "aborted", null
 * and no samples.
 */
#define OUTPUT_VIDEO_FORMAT_BGR24 0u           /* rows from the bottom, padded to 4 bytes */
#define OUTPUT_VIDEO_FORMAT_YUY2 0x32595559u   /* "YUY2", rows from the top */
#define OUTPUT_VIDEO_FORMAT_PA64 0x34364150u   /* "PA64": 16-bit R, G, B, A */
#define OUTPUT_VIDEO_FORMAT_HF64 0x34364648u   /* "HF64": half-float R, G, B, A */
#define OUTPUT_VIDEO_FORMAT_YC48 0x38344359u   /* "YC48" */
#define OUTPUT_AUDIO_FORMAT_PCM16 1u           /* 16-bit integer, interleaved stereo */
#define OUTPUT_AUDIO_FORMAT_FLOAT 3u           /* 32-bit float, interleaved stereo */

typedef struct OUTPUT_INFO {
    int32_t flag; /* always 3: video and audio are present */
    int32_t width;
    int32_t height;
    int32_t frame_rate;
    int32_t frame_scale;
    int32_t frame_num;
    int32_t audio_rate;
    int32_t audio_channel; /* always 2 */
    int32_t sample_num;
    const wchar_t* save_file;
    /* Frame 0 is the export's first. An unknown format answers a zero frame of 8 bytes a pixel. */
    const void* (*func_get_video)(int32_t frame, uint32_t format);
    /* *read gets the sample frames answered: fewer at the end, none for a length of 0 or below. */
    const void* (*func_get_audio)(int32_t start, int32_t length, int32_t* read, uint32_t format);
    bool (*func_is_aborted)(void);
    void (*func_set_progress)(int32_t current, int32_t total);
    /* Frames and sound blocks the host keeps ready, each 1 to 64; half of them are fetched ahead. */
    void (*func_set_buffer_size)(int32_t video, int32_t audio);
} OUTPUT_INFO;

#define OUTPUT_PLUGIN_FLAG_VIDEO 1
#define OUTPUT_PLUGIN_FLAG_AUDIO 2

/*
 * An output plug-in's table ("GetOutputPluginTable", or handed over by a general plug-in). The host
 * copies it and its texts once; the name, the filter and the information text must not be null.
 * func_output runs on the export's worker thread; func_config and func_get_config_text on the main
 * thread.
 */
typedef struct OUTPUT_PLUGIN_TABLE {
    int32_t flag;
    const wchar_t* plugin_name;
    /* Pairs of NUL-ended texts (a description, then patterns separated by ';'), ended by one more NUL. */
    const wchar_t* file_filter;
    const wchar_t* plugin_info;
    bool (*func_output)(OUTPUT_INFO* info);
    bool (*func_config)(void* parentWindow, void* module); /* optional */
    const wchar_t* (*func_get_config_text)(void);           /* optional */
} OUTPUT_PLUGIN_TABLE;

TAVRIN2_ABI_ASSERT(sizeof(OUTPUT_INFO) == 88);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, width) == 4);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, height) == 8);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, frame_rate) == 12);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, frame_scale) == 16);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, frame_num) == 20);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, audio_rate) == 24);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, audio_channel) == 28);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, sample_num) == 32);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, save_file) == 40);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, func_get_video) == 48);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, func_get_audio) == 56);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, func_is_aborted) == 64);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, func_set_progress) == 72);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_INFO, func_set_buffer_size) == 80);
TAVRIN2_ABI_ASSERT(sizeof(OUTPUT_PLUGIN_TABLE) == 56);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_PLUGIN_TABLE, plugin_name) == 8);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_PLUGIN_TABLE, file_filter) == 16);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_PLUGIN_TABLE, plugin_info) == 24);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_PLUGIN_TABLE, func_output) == 32);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_PLUGIN_TABLE, func_config) == 40);
TAVRIN2_ABI_ASSERT(offsetof(OUTPUT_PLUGIN_TABLE, func_get_config_text) == 48);

#ifdef __cplusplus
inline constexpr uint32_t kPluginHostVersion = TAVRIN2_PLUGIN_HOST_VERSION;
} /* namespace Plugin */
#endif

#undef TAVRIN2_ABI_ASSERT

#endif
