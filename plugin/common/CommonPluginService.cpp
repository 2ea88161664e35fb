/*
 * Loads the general plug-ins of a folder and connects them to the editor. The constructor fills
 * the host and project tables, makes the service current, then loads each trusted file and calls
 * its RegisterPlugin with the host table. The table's functions take no context, so they find the
 * service through current() and the plug-in through registering_, which is set just while that
 * plug-in registers. What they collect in the service's lists is used later: menus, scene changes
 * and sections sent from other threads run through runEditCallback, which opens an edit scope,
 * while cache handlers run in the scope of their caller.
 */
#include "plugin/common/CommonPluginService.h"

#include "core/app/InterfaceGuard.h"
#include "core/file/File.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "dialog/ErrorBox.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/command/CommandDialogs.h"
#include "plugin/InputService.h"
#include "plugin/ModuleTrust.h"
#include "plugin/PluginGuard.h"
#include "plugin/common/CommonEditSection.h"
#include "plugin/filter/FilterPlugin.h"
#include "plugin/output/OutputService.h"
#include "script/ScriptModuleService.h"
#include "window/WindowService.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <utility>

namespace Plugin {

namespace {

constexpr const char* kRegisterPlace = "Plugin::CommonPluginService::registerPlugin";
constexpr const char* kEditSectionPlace = "Plugin::CommonPluginService::callEditSection";
constexpr const char* kEditSectionParamPlace = "Plugin::CommonPluginService::callEditSectionParam";
constexpr const char* kBinaryPlace = "Plugin::CommonPlugin::getParamBinary";
constexpr const char* kSetBinaryPlace = "Plugin::CommonPlugin::setParamBinary";
// The limit counts bytes, not characters: toHex writes two characters for each byte, so the
// longest text stored this way has 8192 characters.
constexpr int32_t kMaxBinarySize = 4096;

// Plug-ins that handed a table to another service: their code stays mapped until the process ends,
// as that service may call it after this one is gone.
std::vector<std::shared_ptr<CommonPlugin>>* keptPlugins = nullptr;

using Service = CommonPluginService;

// The plug-in being registered, for a host-table function; throws `refusal` unless registration is
// open on this thread.
Service& registering(const char* place, const char* refusal = "not register except initialize") {
    // A plug-in may keep the host table and call it after start-up, or from a thread of its own;
    // both end in the exception. Past this check registering_ is not null, which keepLoaded and
    // the uses of registeringPlugin() here depend on.
    Service* service = Service::current();
    if (service == nullptr || !service->isRegistrationOpen() || !service->registeringOpenHere())
        throw System::Exception::fromMessage(place, refusal);
    return *service;
}

std::string text(const wchar_t* value) {
    return readPluginText(value);
}

// ---- the host table

void setPluginInformation(const wchar_t* information) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::setPluginInformation";
    // Replaces the path that the CommonPlugin constructor put there; a second call replaces the
    // first text.
    hostBoundary(kPlace, [&] { registering(kPlace).registeringPlugin().information = text(information); });
}

void registerInputPlugin(INPUT_PLUGIN_TABLE* table) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerInputPlugin";
    hostBoundary(kPlace, [&] {
        Service& service = registering(kPlace);
        InputService* input = InputService::Get();
        if (input == nullptr || table == nullptr) {
            System::Log::warn(kPlace, "input plugin table ignored");
            return;
        }
        // Marked before the table is handed over: if registerPlugin throws after it has stored the
        // table, the library must still stay mapped.
        service.keepLoaded();
        input->registerPlugin(table);
    });
}

// A null table, or one without its texts, is refused by the output service with its failure box.
void registerOutputPlugin(OUTPUT_PLUGIN_TABLE* table) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerOutputPlugin";
    hostBoundary(kPlace, [&] {
        Service& service = registering(kPlace);
        OutputService* output = OutputService::Get();
        if (output == nullptr) {
            System::Log::warn(kPlace, "output plugin table ignored");
            return;
        }
        service.keepLoaded();
        output->registerPlugin(table);
    });
}

void registerFilterPlugin(FILTER_PLUGIN_TABLE* table) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerFilterPlugin";
    hostBoundary(kPlace, [&] {
        Service& service = registering(kPlace);
        FilterPluginService* filters = FilterPluginService::Get();
        if (filters == nullptr || table == nullptr) {
            System::Log::warn(kPlace, "filter plugin table ignored");
            return;
        }
        service.keepLoaded();
        filters->registerPlugin(table);
    });
}

void registerScriptModule(SCRIPT_MODULE_TABLE* table) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerScriptModule";
    hostBoundary(kPlace, [&] {
        Service& service = registering(kPlace);
        ScriptModuleService* modules = ScriptModuleService::Get();
        if (modules == nullptr || table == nullptr) {
            System::Log::warn(kPlace, "script module table ignored");
            return;
        }
        service.keepLoaded();
        // The path must be passed now, as registeringPath_ is cleared when this plug-in's
        // registration ends.
        modules->registerPlugin(table, service.registeringPath());
    });
}

// The host table holds plain function pointers with no argument for the menu kind, so each kind
// needs a function of its own; the template makes one for each.
template <Service::MenuKind kind> void registerMenu(const wchar_t* name, void (*function)(EDIT_SECTION*)) {
    // Both arrays are indexed by the value of MenuKind, so their order must follow that of the
    // enum. A new kind needs a text in each, and in the two arrays of menuCallback.
    static constexpr const char* kPlaces[] = {
        "Plugin::CommonPluginService::registerImportMenu", "Plugin::CommonPluginService::registerExportMenu",
        "Plugin::CommonPluginService::registerLayerMenu", "Plugin::CommonPluginService::registerObjectMenu",
        "Plugin::CommonPluginService::registerEditMenu"};
    static constexpr const char* kLines[] = {"register import menu [%s]", "register export menu [%s]",
                                             "register layer menu [%s]", "register object menu [%s]",
                                             "register edit menu [%s]"};
    const char* place = kPlaces[static_cast<int>(kind)];
    hostBoundary(place, [&] {
        Service& service = registering(place);
        if (function == nullptr)
            throw System::Exception::fromMessage(place, "invalid menu function");
        std::string label = text(name);
        System::Log::info(place, kLines[static_cast<int>(kind)], label.c_str());
        // The entry refers to the plug-in by address and holds a function inside its library, so
        // the menu lists must be emptied before the plug-in goes, as the destructor does.
        service.addMenu(kind, {std::move(label), function, &service.registeringPlugin()});
    });
}

void registerWindowClient(const wchar_t* name, void* window) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerWindowClient";
    hostBoundary(kPlace, [&] {
        Service& service = registering(kPlace);
        std::string label = text(name);
        System::Log::info(kPlace, "register window client [%s]", label.c_str());
        // The label "Tools" gives the section "Window.Tools". The label is copied, not moved,
        // because it is used twice in the same list. The client stays null here; addWindow creates
        // it.
        service.addWindow({&service.registeringPlugin(), label, "Window." + label, window, nullptr});
    });
}

EDIT_HANDLE* createEditHandle() {
    constexpr const char* kPlace = "Plugin::CommonPluginService::createEditHandle";
    return hostBoundary(
        kPlace,
        [&]() -> EDIT_HANDLE* {
            Service& service = registering(kPlace, "not create except initialize");
            System::Log::info(kPlace, "create edit handle [%s]", service.registeringPath().c_str());
            return service.addEditHandle();
        },
        static_cast<EDIT_HANDLE*>(nullptr));
}

void registerProjectLoadHandler(void (*function)(PROJECT_FILE*)) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerProjectLoadHandler";
    hostBoundary(kPlace, [&] {
        CommonPlugin& plugin = registering(kPlace).registeringPlugin();
        // A null function is refused here, where the plug-in's author sees it at start-up, and not
        // at the first project load, when the listener would call it.
        if (function == nullptr)
            throw System::Exception::fromMessage(kPlace, "invalid handler function");
        System::Log::info(kPlace, "register project load handler [%s]", plugin.name.c_str());
        plugin.registerProjectLoadHandler(function);
    });
}

void registerProjectSaveHandler(void (*function)(PROJECT_FILE*)) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerProjectSaveHandler";
    hostBoundary(kPlace, [&] {
        CommonPlugin& plugin = registering(kPlace).registeringPlugin();
        if (function == nullptr)
            throw System::Exception::fromMessage(kPlace, "invalid handler function");
        System::Log::info(kPlace, "register project save handler [%s]", plugin.name.c_str());
        plugin.registerProjectSaveHandler(function);
    });
}

void registerConfigMenu(const wchar_t* name, void (*function)(void*, void*)) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerConfigMenu";
    hostBoundary(kPlace, [&] {
        Service& service = registering(kPlace);
        if (function == nullptr)
            throw System::Exception::fromMessage(kPlace, "invalid menu function");
        CommonPlugin& plugin = service.registeringPlugin();
        std::string label = text(name);
        System::Log::info(kPlace, "register config menu [%s]", label.c_str());
        // The entry is kept in two places: on the plug-in, where a second call replaces the first,
        // and in the service's list, from which configMenuCallback picks it by index. The label is
        // copied first and moved last, so the order of these lines matters.
        plugin.config = function;
        plugin.configName = label;
        service.addConfig({&plugin, std::move(label), function});
    });
}

void registerClearCacheHandler(void (*function)(EDIT_SECTION*)) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerClearCacheHandler";
    hostBoundary(kPlace, [&] {
        Service& service = registering(kPlace);
        if (function == nullptr)
            throw System::Exception::fromMessage(kPlace, "invalid handler function");
        CommonPlugin& plugin = service.registeringPlugin();
        System::Log::info(kPlace, "register cache clear handler [%s]", plugin.name.c_str());
        service.addClearCache({plugin.name, function});
    });
}

void registerChangeSceneHandler(void (*function)(EDIT_SECTION*)) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::registerChangeSceneHandler";
    hostBoundary(kPlace, [&] {
        CommonPlugin& plugin = registering(kPlace).registeringPlugin();
        if (function == nullptr)
            throw System::Exception::fromMessage(kPlace, "invalid handler function");
        System::Log::info(kPlace, "register change scene handler [%s]", plugin.name.c_str());
        plugin.registerChangeSceneHandler(function);
    });
}

// ---- PROJECT_FILE: the plug-in data of the current key, on the main thread

std::map<std::string, std::string>* findProjectData(bool create) {
    // Gives the values stored under the service's current project key, which addProjectHandler
    // sets to the plug-in's name before each handler. Null means no service, no edit service or
    // the wrong thread, and with `create` false also that nothing is stored for this key.
    Service* service = Service::current();
    Edit::EditService* edit = Edit::EditService::Get();
    if (service == nullptr || edit == nullptr || !System::MainThread::isMainThread())
        return nullptr;
    auto& data = edit->getProject().pluginData;
    auto found = data.find(service->projectKey());
    if (found != data.end())
        return &found->second;
    // Readers pass false, so a plug-in that only asks for a value does not leave an empty entry in
    // the project.
    return create ? &data[service->projectKey()] : nullptr;
}

const char* getParamString(const char* key) {
    return hostBoundary(
        "Plugin::CommonPlugin::getParamString",
        [&]() -> const char* {
            auto* values = findProjectData(false);
            if (values == nullptr || key == nullptr)
                return nullptr;
            auto found = values->find(key);
            // The pointer leads into the stored string, not to a copy: it ends when the key is set
            // again or the plug-in's data is cleared.
            return found != values->end() ? found->second.c_str() : nullptr;
        },
        static_cast<const char*>(nullptr));
}

void setParamString(const char* key, const char* value) {
    constexpr const char* kPlace = "Plugin::CommonPlugin::setParamString";
    hostBoundary(kPlace, [&] {
        if (key == nullptr)
            throw System::Exception::fromMessage(kPlace, "invalid key");
        // A null value is stored as an empty text, so the key exists afterwards and getParamString
        // gives "" for it, not null. When findProjectData refuses, nothing is stored.
        if (auto* values = findProjectData(true))
            (*values)[key] = value != nullptr ? value : "";
    });
}

bool getParamBinary(const char* key, void* data, int32_t size) {
    return hostBoundary(
        kBinaryPlace,
        [&] {
            // Reads through getParamString, which brings its checks of key and thread along. Null
            // data is accepted only with size 0.
            const char* value = getParamString(key);
            if (value == nullptr || (data == nullptr && size != 0))
                return false;
            // The stored text must fit the size exactly: for 4 bytes it needs 8 characters. After
            // a false result some of the bytes may already be written.
            return CommonEditSection::fromHex(value, data, size, kBinaryPlace);
        },
        false);
}

void setParamBinary(const char* key, const void* data, int32_t size) {
    hostBoundary(kSetBinaryPlace, [&] {
        // Exactly 4096 bytes still pass; 4097 throw before anything is stored, so an earlier value
        // under the key stays.
        if (size > kMaxBinarySize)
            throw System::Exception::fromMessage(kSetBinaryPlace, "invalid binary size");
        // The bytes 0A FF are stored as "0aff" in the same map as the texts, so a text and a
        // binary value with the same key replace each other.
        setParamString(key, CommonEditSection::toHex(data, size).c_str());
    });
}

void clearParams() {
    hostBoundary("Plugin::CommonPlugin::clearParams", [&] {
        Service* service = Service::current();
        Edit::EditService* edit = Edit::EditService::Get();
        // Removes everything under the current key, texts and binary values alike; the entries of
        // other plug-ins stay. Erasing a key that has no entry does nothing.
        if (service != nullptr && edit != nullptr && System::MainThread::isMainThread())
            edit->getProject().pluginData.erase(service->projectKey());
    });
}

const wchar_t* getProjectFilePath() {
    return hostBoundary(
        "Plugin::CommonPlugin::getProjectFilePath",
        [&]() -> const wchar_t* {
            Service* service = Service::current();
            Edit::EditService* edit = Edit::EditService::Get();
            if (service == nullptr)
                return nullptr;
            // Off the main thread, or without an edit service, the result is an empty path, not
            // null; null is left for the case of no service. The project is not read from another
            // thread.
            return service->projectPath(edit != nullptr && System::MainThread::isMainThread()
                                            ? edit->getProject().filePath.str()
                                            : std::string());
        },
        static_cast<const wchar_t*>(nullptr));
}

} // namespace

CommonPluginService::CommonPluginService() : CommonPluginService(System::FileName("%Plugin%").str()) {}

CommonPluginService::CommonPluginService(const std::string& folder) {
    // The fields are filled by position, and plug-ins call them through the same layout, so this
    // order must match HOST_APP_TABLE even where it sets the menu kinds apart.
    hostTable_ = {setPluginInformation,
                  registerInputPlugin,
                  registerOutputPlugin,
                  registerFilterPlugin,
                  registerScriptModule,
                  registerMenu<MenuKind::Import>,
                  registerMenu<MenuKind::Export>,
                  registerWindowClient,
                  createEditHandle,
                  registerProjectLoadHandler,
                  registerProjectSaveHandler,
                  registerMenu<MenuKind::Layer>,
                  registerMenu<MenuKind::Object>,
                  registerConfigMenu,
                  registerMenu<MenuKind::Edit>,
                  registerClearCacheHandler,
                  registerChangeSceneHandler};
    projectFile_ = {getParamString, setParamString, getParamBinary, setParamBinary, clearParams,
                    getProjectFilePath};
    // Must come before loadFolder, as the host functions called by RegisterPlugin reach the
    // service through current().
    current_ = this;
    if (eventService() != nullptr) {
        // The edit handle's sections from other threads. A failing callback has had its changes
        // committed; it is shown and the editor goes on, and the sender still hears true.
        setCommandReceiver(Event::EventCommandType::PluginEditSection, [this](std::any& payload) {
            // The pointer form of any_cast gives null for a payload of another type, so such a
            // command is passed over without an exception.
            if (auto* callback = std::any_cast<void (*)(EDIT_SECTION*)>(&payload))
                System::callGuarded(kEditSectionPlace, [&] { callEditSection(*callback); });
        });
        setCommandReceiver(Event::EventCommandType::PluginEditSectionParam, [this](std::any& payload) {
            using Pair = std::pair<void*, void (*)(void*, EDIT_SECTION*)>;
            // The payload holds a pointer to the pair, not the pair itself, so the sender must
            // keep the pair alive until the command has been handled.
            if (auto* pair = std::any_cast<Pair*>(&payload))
                System::callGuarded(kEditSectionParamPlace,
                                    [&] { callEditSectionParam((*pair)->first, (*pair)->second); });
        });
    }
    // This hook and the next capture nothing and ask for current() at each call, unlike the
    // receivers above, which hold `this`. The destructor has to take both out again.
    Edit::setClearCacheHandlers([](Edit::EditScope& scope) {
        if (CommonPluginService* service = current())
            service->runClearCacheHandlers(scope);
    });
    // A filter plug-in's button item runs its callback as a section of ours.
    setEditSectionCaller([](void (*callback)(EDIT_SECTION*)) {
        if (CommonPluginService* service = current())
            service->callEditSection(callback);
    });
    registrationOpen_ = true;
    // The thread that builds the service is the one that may register; registeringOpenHere
    // compares against it.
    registrationThread_ = std::this_thread::get_id();
    try {
        loadFolder(folder);
    } catch (...) {
        // A constructor that throws never gets its destructor run, so what was set outside the
        // object, the current pointer and the two hooks, has to be undone here.
        registrationOpen_ = false;
        current_ = nullptr;
        Edit::setClearCacheHandlers(nullptr);
        setEditSectionCaller(nullptr);
        throw;
    }
    registrationOpen_ = false;
    registering_ = nullptr;
    registeringPath_.clear();
}

CommonPluginService::~CommonPluginService() {
    // The hooks go first, so that neither a cache clear nor a filter's button enters the service
    // while its lists are being emptied.
    Edit::setClearCacheHandlers(nullptr);
    setEditSectionCaller(nullptr);
    CommonEditSection::endEditSection();
    // Windows, handles, menus, configs and cache handlers hold plain pointers to a plug-in or to
    // functions in its library, so they go before plugins_, whose release may unload the library.
    windows_.clear();
    handles_.clear();
    for (auto& list : menus_)
        list.clear();
    configs_.clear();
    clearCache_.clear();
    for (std::shared_ptr<CommonPlugin>& plugin : plugins_) {
        // The list is allocated once and not deleted, so no destructor at process exit unloads
        // these libraries. The plug-in object lives on with its listeners, which drop their events
        // while current() is null.
        if (plugin && plugin->keptLoaded) {
            if (keptPlugins == nullptr)
                keptPlugins = new std::vector<std::shared_ptr<CommonPlugin>>();
            keptPlugins->push_back(std::move(plugin));
        }
    }
    plugins_.clear();
    // Reset after the plug-ins are released, so current() still answers while their libraries
    // unload.
    current_ = nullptr;
}

void CommonPluginService::loadFolder(const std::string& folder) {
    ModuleTrust* trust = ModuleTrust::Get();
    // Without the trust service no plug-in is loaded at all.
    if (trust == nullptr)
        return;
    for (const System::File::FileInfo& file : System::File::findFiles(folder + "/*.tvx2")) {
        const std::size_t slash = file.path.find_last_of('/');
        // Trust is checked by the bare file name, while loading needs the path: "plugins/a.tvx2"
        // is checked as "a.tvx2" and registered as "plugins/a.tvx2".
        if (trust->checkTrust(slash == std::string::npos ? file.path : file.path.substr(slash + 1),
                              ModuleTrust::kPluginFile))
            registerPlugin(file.path);
    }
}

void CommonPluginService::registerPlugin(const std::string& path) {
    // A failure stays with its own plug-in: it is shown in a box, and loadFolder goes on with the
    // next file.
    try {
        auto plugin = std::make_shared<CommonPlugin>(path);
        System::Log::info(kRegisterPlace, "register common plugin [%s]", path.c_str());
        // Added before RegisterPlugin runs, so a plug-in that fails halfway stays in the list.
        // What it registered until then points to it and would dangle if it were dropped. A
        // library that fails to load throws one step earlier and is not added.
        plugins_.push_back(plugin);
        registering_ = plugin.get();
        registeringPath_ = path;
        auto* entry = reinterpret_cast<void (*)(HOST_APP_TABLE*)>(plugin->module.symbol("RegisterPlugin"));
        if (entry == nullptr)
            throw System::Exception::fromLibraryError("dlsym", kRegisterPlace, 0x8007007F,
                                                      "undefined symbol: RegisterPlugin");
        HOST_APP_TABLE* table = &hostTable_;
        guardedCall([&] { entry(table); }, "(void(*)(HOST_APP_TABLE*))proc", kRegisterPlace, path);
    } catch (const std::exception& exception) {
        Dialog::showError("failed to register common plugin.\n\n%s", exception.what());
    }
    // Reached after success and after a caught failure, so a host function called between two
    // plug-ins is refused and not credited to the last one.
    registering_ = nullptr;
    registeringPath_.clear();
}

bool CommonPluginService::registeringOpenHere() const {
    return registering_ != nullptr && std::this_thread::get_id() == registrationThread_;
}

void CommonPluginService::keepLoaded() {
    // Needs a plug-in in registration; the host functions make sure of that by calling
    // registering() first.
    registering_->keptLoaded = true;
}

EDIT_HANDLE* CommonPluginService::addEditHandle() {
    auto handle = std::make_unique<EDIT_HANDLE>();
    CommonEditSection::fillEditHandle(*handle);
    // The owner is stored in the handle, from where findHandleOwner reads it back.
    handle->host = registering_;
    // Each handle has an allocation of its own, so the pointer given to the plug-in holds when the
    // vector grows. The service owns it, and it ends with the service.
    handles_.push_back(std::move(handle));
    return handles_.back().get();
}

CommonPlugin* CommonPluginService::findHandleOwner(const EDIT_HANDLE* handle) const {
    // Compares addresses and reads only the service's own records, so a pointer that is foreign or
    // no longer valid gives null without being followed.
    for (const std::unique_ptr<EDIT_HANDLE>& own : handles_)
        if (own.get() == handle)
            return static_cast<CommonPlugin*>(own->host);
    return nullptr;
}

const wchar_t* CommonPluginService::projectPath(const std::string& path) {
    // One buffer serves all plug-ins: the next call overwrites it, and a pointer from an earlier
    // call must not be used after that.
    projectPath_ = System::String::utf8ToWide(path);
    return projectPath_.c_str();
}

EDIT_SECTION* CommonPluginService::editSection() {
    return CommonEditSection::section();
}

void CommonPluginService::menuCallback(MenuKind kind, int32_t index) {
    static constexpr const char* kPlaces[] = {
        "Plugin::CommonPluginService::importMenuCallback", "Plugin::CommonPluginService::exportMenuCallback",
        "Plugin::CommonPluginService::layerMenuCallback", "Plugin::CommonPluginService::objectMenuCallback",
        "Plugin::CommonPluginService::editMenuCallback"};
    static constexpr const char* kMissing[] = {"not found import menu.", "not found export menu.",
                                               "not found layer menu.", "not found object menu.",
                                               "not found edit menu."};
    const std::vector<MenuEntry>& list = getMenuList(kind);
    const auto k = static_cast<std::size_t>(kind);
    // The index counts within the list of this kind: with three entries, 0 to 2 are accepted,
    // while -1 and 3 throw. The sign is tested before the cast, which would turn -1 into a huge
    // number.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw System::Exception::fromMessage(kPlaces[k], kMissing[k]);
    callEditSection(list[static_cast<std::size_t>(index)].function);
}

void CommonPluginService::configMenuCallback(int32_t index, void* mainWindow) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::configMenuCallback";
    if (index < 0 || static_cast<std::size_t>(index) >= configs_.size())
        throw System::Exception::fromMessage(kPlace, "not found config menu.");
    const ConfigEntry& entry = configs_[static_cast<std::size_t>(index)];
    void* module = entry.owner->moduleHandle();
    // No edit scope is opened: a config function gets the window and its own module handle, but no
    // section. It is called without the watch, as runEditCallback does with its callbacks.
    guardedCall([&] { entry.function(mainWindow, module); }, "config", kPlace, entry.owner->name, Watch::No);
}

void CommonPluginService::addWindow(WindowEntry entry) {
    // Without a window service the entry is kept with a null client, and recreateWindowClient
    // passes over it.
    if (Window::WindowService::Get() != nullptr)
        entry.client = std::make_unique<CommonWindowClient>(
            CommonWindowClientParams{entry.owner, entry.name, entry.section, reinterpret_cast<uintptr_t>(entry.window)});
    windows_.push_back(std::move(entry));
}

CommonWindowClient& CommonPluginService::recreateWindowClient(const std::string& name) {
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [&](const WindowEntry& entry) { return entry.name == name && entry.client; });
    if (found == windows_.end())
        throw System::Exception::fromMessage("Plugin::CommonPluginService::recreateWindowClient",
                                             "not found window client");
    // The fields are copied before the erase, which makes `found` invalid. The erase also destroys
    // the old client, so it is gone before a new one with the same name is created.
    WindowEntry entry{found->owner, found->name, found->section, found->window, nullptr};
    windows_.erase(found);
    entry.client = std::make_unique<CommonWindowClient>(
        CommonWindowClientParams{entry.owner, entry.name, entry.section, reinterpret_cast<uintptr_t>(entry.window)});
    // The entry moves to the end of the list: recreating the first of three leaves them in the
    // order 2, 3, 1.
    windows_.push_back(std::move(entry));
    return *windows_.back().client;
}

void CommonPluginService::callEditSection(void (*callback)(EDIT_SECTION*)) {
    runEditCallback("callback", kEditSectionPlace, callback, nullptr, nullptr);
}

void CommonPluginService::callEditSectionParam(void* param, void (*callback)(void*, EDIT_SECTION*)) {
    runEditCallback("params->callback", kEditSectionParamPlace, nullptr, callback, param);
}

// Common body of the two section calls. Each passes one of the callbacks and null for the other;
// `callback` is tested first, and `param` matters only for the second form.
void CommonPluginService::runEditCallback(const char* call, const char* place, void (*callback)(EDIT_SECTION*),
                                          void (*paramCallback)(void*, EDIT_SECTION*), void* param) {
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        throw System::Exception::fromMessage(place, "edit service not created.");
    // A bare function pointer is all that arrives here, so the module's name is looked up from the
    // function's address. The copy in `label` stays as it is when a section run inside the
    // callback sets the name again.
    setCallbackModuleName(callback != nullptr ? reinterpret_cast<const void*>(callback)
                                              : reinterpret_cast<const void*>(paramCallback));
    const std::string label = callbackModuleName();
    std::unique_ptr<Edit::EditScope> scope = edit->beginEditScope();
    EDIT_SECTION* section = CommonEditSection::section();
    CommonEditSection::initEditSection(*scope, *section);
    // Declared after `scope`, so it is destroyed first: the section's functions are unbound before
    // the scope they work on ends. This also holds when the callback throws.
    struct End {
        ~End() { CommonEditSection::endEditSection(); }
    } end;
    // A menu's function may wait for the user in a dialog of its own: not watched.
    if (callback != nullptr)
        guardedCall([&] { callback(section); }, call, place, label, Watch::No);
    else
        guardedCall([&] { paramCallback(param, section); }, call, place, label, Watch::No);
}

void CommonPluginService::runClearCacheHandlers(Edit::EditScope& scope) {
    constexpr const char* kPlace = "Plugin::CommonPluginService::runClearCacheHandlers";
    // Works in the scope handed in and opens none, so the handlers' changes belong to the
    // operation that clears the cache.
    EDIT_SECTION* section = CommonEditSection::section();
    // Unbinds once, after the last handler or when one throws; with an empty list it just leaves
    // the section closed.
    struct End {
        ~End() { CommonEditSection::endEditSection(); }
    } end;
    for (const ClearCacheEntry& entry : clearCache_) {
        setCallbackModuleName(reinterpret_cast<const void*>(entry.function));
        // Bound anew for each handler, so each starts with a fresh EDIT_INFO and without the
        // records of the one before. The undo step is still opened once, as the scope is the same.
        CommonEditSection::initEditSection(scope, *section);
        guardedCall([&] { entry.function(section); }, "callback", kPlace, callbackModuleName());
    }
}

} // namespace Plugin
