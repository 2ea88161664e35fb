#pragma once

// Output plug-ins: a writer for each plug-in shared object "%Plugin%/*.tvo2" (or for the table a general
// plug-in hands over), listed after the built-in writers. The host copies the plug-in's
// OUTPUT_PLUGIN_TABLE and its texts once and calls only the copy's functions, each through the crash
// guard; the export itself is the plug-in's func_output, which pulls frames and sound through the host
// functions of ExternalOutputFile.
//
// Threads: construction, the settings dialog and the settings text on the main thread; the export on
// "OutputFileWorker". Ownership: the writer and its output files share the loaded library and the table
// copy, so an export the plug-in will not end keeps its code mapped after the writer has gone.

#include "plugin/PluginAbi.h"
#include "plugin/output/OutputPlugin.h"

#include <memory>
#include <string>

namespace Plugin {

class PluginModule;

// A plug-in's library and the host's copy of its table, shared by the writer and its exports.
struct OutputPluginLibrary {
    OutputPluginLibrary();
    ~OutputPluginLibrary();
    OutputPluginLibrary(const OutputPluginLibrary&) = delete;
    OutputPluginLibrary& operator=(const OutputPluginLibrary&) = delete;

    std::unique_ptr<PluginModule> module; // null for a table handed over by a general plug-in
    OUTPUT_PLUGIN_TABLE table{};
    std::string name;
    std::string filter; // NUL-separated pairs with the closing NUL
    std::string info;   // labels the plug-in in failures of the calls into it
    int32_t flag = 0;   // the writer's flag
};

class ExternalOutputPlugin : public OutputPlugin {
public:
    static constexpr const char* kClassName = "class Plugin::ExternalOutputPlugin";

    // Loads the plug-in file and copies its table; throws when it does not load, lacks
    // "GetOutputPluginTable" or gives no usable table.
    explicit ExternalOutputPlugin(const std::string& path);
    // A table a general plug-in hands over: no library is loaded. Throws for a null table or texts.
    explicit ExternalOutputPlugin(const OUTPUT_PLUGIN_TABLE* table);
    ~ExternalOutputPlugin() override;

    // The save picker (with the settings bar when the plug-in has a dialog), then the export's file.
    std::shared_ptr<OutputFile> createOutputFile(const OutputScene& scene,
                                                 const OutputSources& sources) override;
    // The plug-in's own dialog over the picker; nothing when it has none.
    void showSetting() override;
    // The plug-in's description of its settings; empty when it gives none.
    std::string getSettingText() override;

    std::shared_ptr<const OutputPluginLibrary> library() const { return library_; }

    // Copies `table` into `library` and sets the texts and the flag; throws for a null table or texts.
    static void initializeExternalOutputPlugin(OutputPluginLibrary& library,
                                               const OUTPUT_PLUGIN_TABLE* table);

private:
    explicit ExternalOutputPlugin(std::shared_ptr<OutputPluginLibrary> library);

    std::shared_ptr<OutputPluginLibrary> library_;
};

} // namespace Plugin
