/*
 * Turns an output plug-in's function table into a writer of the host. Construction gets the table,
 * from a loaded module or from the caller, copies it with its texts into a shared
 * OutputPluginLibrary, checks it and only then sets up the base writer from the result. Later
 * calls go through that copy: the settings dialog and text from here, func_output from the
 * ExternalOutputFile that createOutputFile makes. Both sides hold the library by shared pointer,
 * which decides when the module is let go.
 */
#include "plugin/output/ExternalOutputPlugin.h"

#include "core/file/File.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "dialog/frame/DialogTemplate.h"
#include "plugin/PluginGuard.h"
#include "plugin/PluginModule.h"
#include "plugin/output/ExternalOutputFile.h"
#include "window/WindowHandle.h"

#include <cstring>

namespace Platform {
// From platform/X11Connection.h, whose X11 names clash with the window layer's.
class NativeWindow;
uint64_t xWindowOf(NativeWindow& window);
} // namespace Platform

namespace Plugin {

namespace {

constexpr const char* kPlace = "Plugin::ExternalOutputPlugin::ExternalOutputPlugin";
constexpr const char* kUnloadPlace = "Plugin::ExternalOutputPlugin::~ExternalOutputPlugin";
constexpr const char* kInitializePlace = "Plugin::ExternalOutputPlugin::initializeExternalOutputPlugin";
constexpr const char* kConfigPlace = "Plugin::ExternalOutputPlugin::showSetting";
constexpr const char* kConfigTextPlace = "Plugin::ExternalOutputPlugin::getSettingText";

// The module is stored before the table is read, because initializeExternalOutputPlugin takes the
// failure label from its path. If the entry point or the table is refused, the exception drops the
// only reference, and the module goes with it.
std::shared_ptr<OutputPluginLibrary> loadLibrary(const std::string& path) {
    auto library = std::make_shared<OutputPluginLibrary>();
    library->module = std::make_unique<PluginModule>(path, kPlace, kUnloadPlace);
    ExternalOutputPlugin::initializeExternalOutputPlugin(
        *library, static_cast<const OUTPUT_PLUGIN_TABLE*>(library->module->callEntryPoint(
                      "GetOutputPluginTable", "(OUTPUT_PLUGIN_TABLE * (*)())proc")));
    return library;
}

// Leaves module null, so failures before the name is known are labelled "unknown" and the settings
// dialog is given a null module handle.
std::shared_ptr<OutputPluginLibrary> copyTable(const OUTPUT_PLUGIN_TABLE* table) {
    auto library = std::make_shared<OutputPluginLibrary>();
    ExternalOutputPlugin::initializeExternalOutputPlugin(*library, table);
    return library;
}

} // namespace

// Defined here because the header only forward-declares PluginModule, and a std::unique_ptr needs
// the complete type to destroy it.
OutputPluginLibrary::OutputPluginLibrary() = default;
OutputPluginLibrary::~OutputPluginLibrary() = default;

// Loading runs in the delegation's argument, as the base constructor needs the name, filter and
// flag out of the table. A failure thrown there leaves no half-built writer.
ExternalOutputPlugin::ExternalOutputPlugin(const std::string& path)
    : ExternalOutputPlugin(loadLibrary(path)) {}

ExternalOutputPlugin::ExternalOutputPlugin(const OUTPUT_PLUGIN_TABLE* table)
    : ExternalOutputPlugin(copyTable(table)) {}

// The base is initialised before library_, so it reads the texts while the parameter still owns
// the library; the move comes last.
ExternalOutputPlugin::ExternalOutputPlugin(std::shared_ptr<OutputPluginLibrary> library)
    : OutputPlugin(library->name, System::FileName::parseFilter(library->filter), library->flag,
                   library->info),
      library_(std::move(library)) {}

// The library goes with the last export that holds it; the settings are saved by the base afterwards.
ExternalOutputPlugin::~ExternalOutputPlugin() = default;

void ExternalOutputPlugin::initializeExternalOutputPlugin(OutputPluginLibrary& library,
                                                          const OUTPUT_PLUGIN_TABLE* table) {
    const std::string label = library.module ? library.module->path() : std::string("unknown");
    if (table == nullptr)
        throw System::Exception::fromMessage(kInitializePlace, "no output plugin table.");
    // The table and its texts lie in the plug-in's memory, so a bad pointer shows up while they
    // are being read. All of it happens inside the guard, which blames the plug-in by its label.
    guardedCall(
        [&] {
            std::memcpy(&library.table, table, sizeof(library.table));
            library.name = readPluginText(library.table.plugin_name);
            library.filter = readPluginFilter(library.table.file_filter);
            library.info = readPluginText(library.table.plugin_info);
        },
        "memcpy", kInitializePlace, label);
    const OUTPUT_PLUGIN_TABLE& copy = library.table;
    // The texts name the writer in the menu, the picker and every failure; without func_output there is
    // no export. Refused here, with the plug-in named.
    if (copy.plugin_name == nullptr || copy.file_filter == nullptr || copy.plugin_info == nullptr ||
        copy.func_output == nullptr || library.name.empty())
        throw System::Exception::fromMessage(kInitializePlace, "invalid output plugin table.",
                                             library.name.empty() ? label.c_str() : library.name.c_str());
    // The settings flag follows from func_config being there, not from the table's flag. A table
    // with only the video bit and a func_config gives kFlagVideo | kFlagSetting.
    library.flag = ((copy.flag & OUTPUT_PLUGIN_FLAG_VIDEO) != 0 ? kFlagVideo : 0) |
                   ((copy.flag & OUTPUT_PLUGIN_FLAG_AUDIO) != 0 ? kFlagAudio : 0) |
                   (copy.func_config != nullptr ? kFlagSetting : 0);
    System::Log::verbose(kInitializePlace, "[%s] OUTPUT_PLUGIN_TABLE.flag=%d", library.name.c_str(),
                         copy.flag);
}

std::shared_ptr<OutputFile> ExternalOutputPlugin::createOutputFile(const OutputScene& scene,
                                                                   const OutputSources& sources) {
    // No path means that nothing was picked; the null result then stands for "no export", not for
    // a failure.
    const std::optional<std::string> path = pickSaveFile(scene, std::string(), true, true);
    if (!path)
        return nullptr;
    // Passing library_ on makes the export an owner too, so it may outlive this writer.
    return std::make_shared<ExternalOutputFile>(*path, scene, sources, library_);
}

void ExternalOutputPlugin::showSetting() {
    const OutputPluginLibrary& library = *library_;
    // A plug-in may leave func_config out; initializeExternalOutputPlugin accepts such a table.
    if (library.table.func_config == nullptr)
        return;
    // The picker's window, as an X11 window id, when the bar is showing.
    uint64_t parent = 0;
    // Both the dialog and its window may be missing, and the parent then stays 0. The id travels
    // in a pointer-sized argument as a plain number; the plug-in must not dereference it.
    if (fileDialog != nullptr && fileDialog->window() != nullptr)
        parent = Platform::xWindowOf(fileDialog->window()->native());
    void* module = library.module ? library.module->handle() : nullptr;
    // A dialog waits for the user: not watched.
    guardedCall([&] { return library.table.func_config(reinterpret_cast<void*>(parent), module); },
                "table.func_config", kConfigPlace, library.info, Watch::No);
}

std::string ExternalOutputPlugin::getSettingText() {
    const OutputPluginLibrary& library = *library_;
    // Optional as well: no function gives an empty text and no call into the plug-in.
    if (library.table.func_get_config_text == nullptr)
        return {};
    // Read at once, inside the guard: the text is the plug-in's.
    return guardedCall([&] { return readPluginText(library.table.func_get_config_text()); },
                       "table.func_get_config_text", kConfigTextPlace, library.info);
}

} // namespace Plugin
