/*
 * Loads one plug-in library and turns the bare C functions it registers into listeners on the
 * event service's lists. Both project handlers go through one helper, which selects this plug-in's
 * project data before it calls out. The scene handler goes through the common plug-in service,
 * which opens an edit section around it. The service is looked up when the event fires, not at
 * registration, so an event that comes while there is none is dropped.
 */
#include "plugin/common/CommonPlugin.h"

#include "core/file/File.h"
#include "edit/EditService.h"
#include "plugin/PluginGuard.h"
#include "plugin/common/CommonPluginService.h"

#include <exception>

namespace Plugin {

namespace {

constexpr const char* kPlace = "Plugin::CommonPlugin::CommonPlugin";
constexpr const char* kUnloadPlace = "Plugin::CommonPlugin::~CommonPlugin";
constexpr const char* kLoadHandlerPlace = "Plugin::CommonPlugin::registerProjectLoadHandler::<lambda>";
constexpr const char* kSaveHandlerPlace = "Plugin::CommonPlugin::registerProjectSaveHandler::<lambda>";

} // namespace

CommonPlugin::CommonPlugin(const std::string& path)
    : module(path, kPlace, kUnloadPlace), name(nameOf(path)), information(System::FileName(path).str()) {}

CommonPlugin::~CommonPlugin() = default;

std::string CommonPlugin::nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.find_last_of('.');
    // Without a dot the whole file name stays; a file called ".tvx2" gives an empty name.
    if (dot != std::string::npos)
        file.resize(dot);
    return file;
}

void CommonPlugin::registerProjectLoadHandler(void (*function)(PROJECT_FILE*)) {
    if (eventService() != nullptr)
        addProjectHandler(eventService()->projectLoad, function, "funcProjectLoad", kLoadHandlerPlace);
}

void CommonPlugin::registerProjectSaveHandler(void (*function)(PROJECT_FILE*)) {
    if (eventService() != nullptr)
        addProjectHandler(eventService()->projectSave, function, "funcProjectSave", kSaveHandlerPlace);
}

void CommonPlugin::addProjectHandler(Event::EventListenerList<>& list, void (*function)(PROJECT_FILE*),
                                     const char* call, const char* place) {
    addListener(list, [this, function, call, place] {
        CommonPluginService* service = CommonPluginService::current();
        if (service == nullptr)
            return;
        // The key must be set right before the call: the PROJECT_FILE functions take no plug-in
        // argument, and the service has one current key for all plug-ins, so the last handler's
        // key would still be in place.
        service->setProjectKey(name);
        PROJECT_FILE* project = service->projectFile();
        // The guard logs a failure; the other plug-ins' handlers still run.
        try {
            guardedCall([&] { function(project); }, call, place, name);
        } catch (const std::exception&) {
        }
    });
}

void CommonPlugin::registerChangeSceneHandler(void (*function)(EDIT_SECTION*)) {
    if (eventService() == nullptr)
        return;
    addListener(eventService()->changeScene, [function](int) {
        // The edit service makes its first scene current while it starts: no section before it exists.
        CommonPluginService* service = CommonPluginService::current();
        if (service != nullptr && Edit::EditService::Get() != nullptr)
            service->callEditSection(function);
    });
}

} // namespace Plugin
