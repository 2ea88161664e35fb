#pragma once

// One general plug-in ("*.tvx2"): its library, loaded by the shared sequence, its name and information
// text, its config entry, and the project and scene listeners it registered, which go with it.
//
// Threads: main thread only (start-up, the listeners, shutdown).
// Ownership: held by the general plug-in service, shared; the module stays loaded until it goes.

#include "core/app/EventService.h"
#include "plugin/PluginAbi.h"
#include "plugin/PluginModule.h"

#include <string>

namespace Plugin {

class CommonPlugin : public Event::EventInstance {
public:
    // Runs the load sequence; throws as PluginModule does.
    explicit CommonPlugin(const std::string& path);
    ~CommonPlugin();

    // The file name without folder and last extension: "a/b.c.tvx2" gives "b.c".
    static std::string nameOf(const std::string& path);

    // Each calls the function with the service's PROJECT_FILE under this plug-in's project-data key.
    void registerProjectLoadHandler(void (*function)(PROJECT_FILE*));
    void registerProjectSaveHandler(void (*function)(PROJECT_FILE*));
    // The function runs as an edit section whenever the current scene changes.
    void registerChangeSceneHandler(void (*function)(EDIT_SECTION*));

    void* moduleHandle() const { return module.handle(); }

private:
    void addProjectHandler(Event::EventListenerList<>& list, void (*function)(PROJECT_FILE*), const char* call,
                           const char* place);

public:
    PluginModule module;
    std::string name;
    // Shown by the plug-in information dialog unless empty; the path until the plug-in sets it.
    std::string information;
    // The config entry's function, or null.
    void (*config)(void* window, void* module) = nullptr;
    std::string configName;
    // Handed a table to another service, which may call it until the process ends.
    bool keptLoaded = false;
};

} // namespace Plugin
