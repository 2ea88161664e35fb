// A general plug-in for the tests (see the CMake file). Its RegisterPlugin registers an information
// text (empty in the HIDDEN form), the sample input reader linked beside it, a menu of every kind, a
// config entry, every handler and an edit handle, with names in buffers it frees before returning, and
// tries one registration from a thread of its own. Under X (SDL on x11) it also registers a window of
// its own X connection, unmapped and filled with kWindowColour. The WINDOW form registers only that
// window (under X) and a window id that is no window: no config entry.
// What its menus and handlers do is up to the test: each forwards to the hook the test installs. The
// test reaches the plug-in through the Test* exports.

#include "plugin/PluginAbi.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <thread>

#include <X11/Xlib.h>

using namespace Plugin;

extern "C" INPUT_PLUGIN_TABLE* GetInputPluginTable();
extern "C" Plugin::OUTPUT_PLUGIN_TABLE* GetOutputPluginTable();

namespace {

// kind: 0-4 the menus (import, export, layer, object, edit), 5 cache clear, 6 scene change.
using SectionHook = void (*)(int kind, EDIT_SECTION* edit);
// save: true for the save handler.
using ProjectHook = void (*)(bool save, PROJECT_FILE* project);
using ConfigHook = void (*)(void* window, void* module);

HOST_APP_TABLE* host = nullptr;
EDIT_HANDLE* handle = nullptr;
SectionHook sectionHook = nullptr;
ProjectHook projectHook = nullptr;
ConfigHook configHook = nullptr;

constexpr unsigned long kWindowColour = 0x3366cc;
Display* display = nullptr;
::Window window = 0;

void section(int kind, EDIT_SECTION* edit) {
    if (sectionHook != nullptr)
        sectionHook(kind, edit);
}
void importMenu(EDIT_SECTION* edit) { section(0, edit); }
void exportMenu(EDIT_SECTION* edit) { section(1, edit); }
void layerMenu(EDIT_SECTION* edit) { section(2, edit); }
void objectMenu(EDIT_SECTION* edit) { section(3, edit); }
void editMenu(EDIT_SECTION* edit) { section(4, edit); }
void clearCache(EDIT_SECTION* edit) { section(5, edit); }
void changeScene(EDIT_SECTION* edit) { section(6, edit); }
void projectLoad(PROJECT_FILE* project) {
    if (projectHook != nullptr)
        projectHook(false, project);
}
void projectSave(PROJECT_FILE* project) {
    if (projectHook != nullptr)
        projectHook(true, project);
}
void config(void* window, void* module) {
    if (configHook != nullptr)
        configHook(window, module);
}

// A name the host must copy: the buffer is overwritten and freed before RegisterPlugin returns.
wchar_t* lend(const wchar_t* text) {
    const std::size_t length = std::wcslen(text) + 1;
    auto* copy = static_cast<wchar_t*>(std::malloc(length * sizeof(wchar_t)));
    std::wmemcpy(copy, text, length);
    return copy;
}
void forget(wchar_t* text) {
    std::wmemset(text, L'#', std::wcslen(text));
    std::free(text);
}

// The plug-in's own X connection closes when the module goes (the window with it).
struct DisplayCloser {
    ~DisplayCloser() {
        if (display != nullptr)
            XCloseDisplay(display);
    }
} displayCloser;

// The plug-in's window when the test runs under X; 0 otherwise.
void makeWindow() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || std::strcmp(driver, "x11") != 0)
        return;
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, kWindowColour);
    XSync(display, False);
}

void registerWindow(HOST_APP_TABLE* table) {
    makeWindow();
    if (window == 0)
        return;
    wchar_t* name = lend(L"テストウィンドウ");
    table->register_window_client(name, reinterpret_cast<void*>(window));
    forget(name);
}

} // namespace

extern "C" {

#ifdef TEST_WINDOW
void RegisterPlugin(HOST_APP_TABLE* table) {
    host = table;
    registerWindow(table);
    // An id no client made; without X it is all there is.
    table->register_window_client(L"無効ウィンドウ", reinterpret_cast<void*>(uintptr_t{0x1ffffff0}));
}
#else
void RegisterPlugin(HOST_APP_TABLE* table) {
    host = table;
    wchar_t* names[] = {lend(L"読み込みテスト"), lend(L"書き出しテスト"), lend(L"レイヤーテスト"),
                        lend(L"オブジェクトテスト"), lend(L"編集テスト"), lend(L"設定テスト"),
#ifdef TEST_HIDDEN
                        lend(L"")};
#else
                        lend(L"一般テストプラグイン")};
#endif
    table->set_plugin_information(names[6]);
    table->register_input_plugin(GetInputPluginTable());
    table->register_output_plugin(GetOutputPluginTable());
    table->register_import_menu(names[0], importMenu);
    table->register_export_menu(names[1], exportMenu);
    table->register_layer_menu(names[2], layerMenu);
    table->register_object_menu(names[3], objectMenu);
    table->register_edit_menu(names[4], editMenu);
    table->register_config_menu(names[5], config);
    table->register_clear_cache_handler(clearCache);
    table->register_change_scene_handler(changeScene);
    table->register_project_load_handler(projectLoad);
    table->register_project_save_handler(projectSave);
    handle = table->create_edit_handle();
    // A registration from a thread of the plug-in's own is refused even now.
    std::thread([table] { table->register_edit_menu(L"スレッド", editMenu); }).join();
    registerWindow(table);
    for (wchar_t* name : names)
        forget(name);
}
#endif

uint64_t TestWindow() {
    return window;
}
uint32_t TestWindowColour() {
    return kWindowColour;
}
// The plug-in's window goes, as a plug-in closing it behind the host's back.
void TestDestroyWindow() {
    if (window != 0)
        XDestroyWindow(display, window);
    XSync(display, False);
}

HOST_APP_TABLE* TestHost() {
    return host;
}
EDIT_HANDLE* TestHandle() {
    return handle;
}
void TestSetHooks(SectionHook sections, ProjectHook projects, ConfigHook configs) {
    sectionHook = sections;
    projectHook = projects;
    configHook = configs;
}

// Runs the hook's section work, then faults: the changes before the fault must stay one undo step.
__attribute__((no_sanitize("undefined"))) void TestCrashingSection(EDIT_SECTION* edit) {
    section(7, edit);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

} // extern "C"
