#pragma once

// The filter plug-in service's loaded plug-ins as the registry sees them. The plug-in host installs the
// list; until it does, and after it ends, there are no filter plug-ins.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Effect {

class EffectBase;

class FilterPlugin {
public:
    // The effect kinds a plug-in reports.
    static constexpr int32_t kObjectSource = 1;
    static constexpr int32_t kFilter = 3;

    virtual ~FilterPlugin() = default;
    // The plug-in's name: the effect's display name.
    virtual std::string getName() const = 0;
    // A new effect instance built from the plug-in; may throw.
    virtual std::shared_ptr<EffectBase> newEffect() = 0;
    // The label text of its plug-in table; empty when the table gives none.
    virtual std::string getTableLabel() const = 0;
    virtual int32_t getEffectKind() const = 0;
};

class FilterPluginList {
public:
    virtual ~FilterPluginList() = default;
    // The loaded plug-ins in the service's order.
    virtual std::vector<std::shared_ptr<FilterPlugin>> getFilterPlugins() = 0;
};

// Install (null removes); the caller keeps it alive while installed.
void setFilterPluginList(FilterPluginList* list);
FilterPluginList* getFilterPluginList();

} // namespace Effect
