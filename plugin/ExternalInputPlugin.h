#pragma once

// Input plug-ins: a reader for each plug-in shared object "%Plugin%/*.tvi2" (or for the table a general
// plug-in hands over), which the input service tries in its priority order like the built-in readers.
// The host copies the plug-in's INPUT_PLUGIN_TABLE once and calls only the copy's functions, each
// through the crash guard; a crash becomes a failure naming the call and the plug-in.
//
// Threads: one mutex per plug-in serialises every call into it (opens, reads, closes, settings) unless
// its table says it may be called from several threads at once; reads of one file are serialised
// always, as its image buffer is its own. Ownership: the reader and its files share the loaded library
// and the table copy, so a file that outlives its reader still closes through a loaded library.

#include "plugin/InputPlugin.h"
#include "plugin/PluginAbi.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Plugin {

class PluginModule;

class ExternalInputPlugin : public InputPlugin {
public:
    static constexpr const char* kClassName = "class Plugin::ExternalInputPlugin";

    // Loads the plug-in file and copies its table; throws when it does not load, lacks
    // "GetInputPluginTable" or gives no usable table.
    explicit ExternalInputPlugin(const std::string& path);
    // A table a general plug-in hands over: no library is loaded.
    explicit ExternalInputPlugin(const INPUT_PLUGIN_TABLE* table);
    ~ExternalInputPlugin() override;

    // Empty when the plug-in cannot open the file or describes it in a form the host does not read.
    std::shared_ptr<InputFile> openFile(const std::string& path, int32_t track) override;
    // The plug-in's own dialog; nothing when it has none.
    void showSetting(void* parent) override;

    class ExternalInputFile;
    struct Library;

private:
    void initializeExternalInputPlugin(const INPUT_PLUGIN_TABLE* table);

    std::shared_ptr<Library> library_;
};

} // namespace Plugin
