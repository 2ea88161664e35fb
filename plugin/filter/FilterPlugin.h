#pragma once

// Filter plug-ins: a "*.tvf2" library, or a table a general plug-in hands over, that adds one effect of
// the registry (a video and/or audio filter, or an input effect making an object's content). The table
// and its item records are read once, at registration; every effect instance is built from that
// reading (FilterPluginEffect).
//
// One lock per plug-in keeps its calls apart: the host fills the plug-in's one set of item records
// before each call, so the video and the audio threads must not fill and call at once.
//
// Threads: registration and effect construction on the main thread; callLock from the render threads.
// Ownership: the service owns the plug-ins in registration order and outlives the effect registry, so
// every effect is gone before its plug-in is unloaded.

#include "core/app/Singleton.h"
#include "effect/FilterPluginList.h"
#include "plugin/PluginAbi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Plugin {

class PluginModule;

// One item record as registration read it.
struct FilterItemRecord {
    enum Kind : uint8_t { Track, Check, Color, Select, Text, String, File, Folder, Data, Group, Button };

    Kind kind = Track;
    void* record = nullptr; // the plug-in's record, written before every call
    std::string name;
    double number[4] = {}; // track: value, min, max, step
    int32_t integer = 0;   // check, color, select, group: the default; data: the size
    std::string text;      // text, string, file, folder: the default
    std::string filter;    // file: "label\0patterns\0...\0"
    std::vector<std::pair<int32_t, std::string>> options; // select
    std::vector<uint8_t> bytes;                           // data
    void (*callback)(EDIT_SECTION*) = nullptr;            // button
};

class FilterPlugin : public Effect::FilterPlugin {
public:
    // The load sequence, then "GetFilterPluginTable" and initializeFilterPlugin.
    explicit FilterPlugin(const std::string& path);
    // A table handed over: no library.
    explicit FilterPlugin(const FILTER_PLUGIN_TABLE* table);
    ~FilterPlugin() override;
    FilterPlugin(const FilterPlugin&) = delete;
    FilterPlugin& operator=(const FilterPlugin&) = delete;

    // Copies the table and reads its texts and item records through the guard. Throws "invalid filter
    // plugin flag" without the video and audio bits. Item records the host cannot use (unknown or
    // mis-cased type, null name, track step of 0 or below, file without filter, negative data size)
    // do not refuse the plug-in: every construction of its effect fails with "invalid item type".
    void initializeFilterPlugin(const FILTER_PLUGIN_TABLE* table);

    // ---- Effect::FilterPlugin ----
    std::string getName() const override { return name_; }
    std::shared_ptr<Effect::EffectBase> newEffect() override;
    std::string getTableLabel() const override { return label_; }
    int32_t getEffectKind() const override { return kind_; }

    const std::string& name() const { return name_; }
    const std::string& information() const { return information_; }
    uint8_t kind() const { return kind_; }
    uint8_t media() const { return media_; }
    const FILTER_PLUGIN_TABLE& table() const { return table_; }
    const std::vector<FilterItemRecord>& items() const { return items_; }
    // Empty when every record was usable.
    const std::string& itemError() const { return itemError_; }
    // The module handle, or null for a table handed over.
    void* moduleHandle() const;
    // Held from filling the item records to the end of the plug-in's call.
    std::mutex& callLock() { return callLock_; }

private:
    void readItems(const FILTER_PLUGIN_TABLE& table);

    std::unique_ptr<PluginModule> module_;
    FILTER_PLUGIN_TABLE table_{};
    std::string name_;
    std::string label_;
    std::string information_;
    uint8_t kind_ = 3;
    uint8_t media_ = 0;
    std::vector<FilterItemRecord> items_;
    std::string itemError_;
    std::mutex callLock_;
};

// Runs a button's callback as an edit section; installed by the general plug-in service.
using EditSectionCaller = std::function<void(void (*)(EDIT_SECTION*))>;
void setEditSectionCaller(EditSectionCaller caller);
// False when no caller is installed.
bool callEditSection(void (*callback)(EDIT_SECTION*));

class FilterPluginService : public Effect::FilterPluginList,
                            public System::SingletonAccess<FilterPluginService> {
public:
    static constexpr const char* kSingletonName = "Plugin::FilterPluginService";

    // Registers the trusted "*.tvf2" files of "%Plugin%" (or `folder`) and installs itself as the
    // registry's filter plug-in list.
    FilterPluginService();
    explicit FilterPluginService(const std::string& folder);
    ~FilterPluginService() override;
    FilterPluginService(const FilterPluginService&) = delete;
    FilterPluginService& operator=(const FilterPluginService&) = delete;

    // A failure is shown in an error box ("Failed to register filter plugin.\n\n%s") and nothing is
    // appended.
    void registerPlugin(const std::string& path);
    void registerPlugin(const FILTER_PLUGIN_TABLE* table);

    const std::vector<std::shared_ptr<FilterPlugin>>& getPluginList() const { return plugins_; }
    std::vector<std::shared_ptr<Effect::FilterPlugin>> getFilterPlugins() override;

private:
    void registerFiles(const std::string& folder);
    void add(const std::function<std::shared_ptr<FilterPlugin>()>& make);

    std::vector<std::shared_ptr<FilterPlugin>> plugins_;
};

} // namespace Plugin
