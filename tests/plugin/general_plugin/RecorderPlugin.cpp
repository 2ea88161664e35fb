// A general plug-in for the editor-process tests: it registers a layer menu entry, an object menu entry
// and a script module, and writes what each is called with as one line to the file named by
// TAVRIN2_TEST_RECORD (nothing when it is unset), so a test outside the editor can read it:
//   "layer <cursor layer>"                               the layer entry, from the edit section's info
//   "object <selected count> <layer> <start> <end>"      the object entry, on the first selected object
//   "module <argument 1>"                                the module function "mark", which returns "marked"

#include "plugin/PluginAbi.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Plugin;

namespace {

void record(const std::string& line) {
    const char* path = std::getenv("TAVRIN2_TEST_RECORD");
    if (path == nullptr)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

void layerMenu(EDIT_SECTION* edit) {
    record("layer " + std::to_string(edit->info->cursor_layer));
}

void objectMenu(EDIT_SECTION* edit) {
    const int32_t count = edit->get_selected_object_num();
    std::string line = "object " + std::to_string(count);
    if (count > 0) {
        const OBJECT_LAYER_FRAME place = edit->get_object_layer_frame(edit->get_selected_object(0));
        line += " " + std::to_string(place.layer) + " " + std::to_string(place.start) + " " +
                std::to_string(place.end);
    }
    record(line);
}

void mark(SCRIPT_MODULE_HOST_TABLE* host) {
    const char* text = host->getParamString(0);
    record(std::string("module ") + (text != nullptr ? text : ""));
    host->pushResultString("marked");
}

SCRIPT_MODULE_ENTRY functions[] = {{L"mark", mark}, {nullptr, nullptr}};
SCRIPT_MODULE_TABLE module = {L"recorder module", functions};

} // namespace

extern "C" __attribute__((visibility("default"))) void RegisterPlugin(HOST_APP_TABLE* host) {
    host->register_layer_menu(L"レイヤーを記録", layerMenu);
    host->register_object_menu(L"オブジェクトを記録", objectMenu);
    host->register_script_module(&module);
}
