// A general plug-in for the tests (see the CMake file). Its RegisterPlugin registers an information
// text (empty in the HIDDEN form), the sample input reader linked beside it, a menu of every kind, a
// config entry, every handler and an edit handle, with names in buffers it frees before returning, and
// tries one registration from a thread of its own.
// What its menus and handlers do is up to the test: each forwards to the hook the test installs. The
// test reaches the plug-in through the Test* exports.

#include "plugin/PluginAbi.h"

#include <cstdlib>
#include <cwchar>
#include <thread>

using namespace Plugin;

extern "C" INPUT_PLUGIN_TABLE* GetInputPluginTable();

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

} // namespace

extern "C" {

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
    for (wchar_t* name : names)
        forget(name);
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
