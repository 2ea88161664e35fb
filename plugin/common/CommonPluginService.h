#pragma once

// General plug-ins: the service loads every trusted "%Plugin%/*.tvx2", hands each the host table in
// its "RegisterPlugin", and owns what they register: menu entries, config entries, cache-clear
// handlers, edit handles and windows, plus their project data (PROJECT_FILE) kept in the project.
// Registration is open only while the constructor runs, on its thread; any other call of a host-table
// function fails with "not register except initialize" ("not create except initialize" for an edit
// handle). Every text a plug-in registers is copied.
//
// Edit sections: a plug-in's callback runs on the main thread inside one edit scope (one undo step)
// with the section functions bound to it (CommonEditSection). From another thread an edit handle's call
// is sent to the main thread as event command 5 or 6 and waits; it is refused (false) while an export
// runs, on a thread that holds the edit lock, and when the main loop no longer takes commands.
//
// Threads: main thread, except the edit handle's functions (any thread).
// Ownership: one instance, a start-up service after the input and output services; it owns the
// plug-ins, which stay loaded until it goes.

#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "plugin/PluginAbi.h"
#include "plugin/common/CommonPlugin.h"
#include "plugin/common/CommonWindowClient.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Edit {
class EditScope;
}

namespace Plugin {

class CommonPluginService : public Event::EventInstance, public System::SingletonAccess<CommonPluginService> {
public:
    static constexpr const char* kSingletonName = "Plugin::CommonPluginService";

    enum class MenuKind : int32_t { Import, Export, Layer, Object, Edit };
    static constexpr int32_t kMenuKindCount = 5;
    struct MenuEntry {
        std::string name;
        void (*function)(EDIT_SECTION*);
        CommonPlugin* owner;
    };
    struct ConfigEntry {
        CommonPlugin* owner;
        std::string name;
        void (*function)(void* window, void* module);
    };
    // A window a plug-in handed over: an X11 window id, and its tool window while the window service
    // runs.
    struct WindowEntry {
        CommonPlugin* owner;
        std::string name;
        std::string section; // "Window." + the name: where its layout is kept
        void* window;
        std::unique_ptr<CommonWindowClient> client;
    };
    struct ClearCacheEntry {
        std::string owner; // the plug-in's name
        void (*function)(EDIT_SECTION*);
    };

    // Loads the trusted "*.tvx2" files of "%Plugin%" (or `folder`), then closes registration.
    CommonPluginService();
    explicit CommonPluginService(const std::string& folder);
    // Frees the handles and lists, then unloads the plug-ins in load order.
    ~CommonPluginService();
    CommonPluginService(const CommonPluginService&) = delete;
    CommonPluginService& operator=(const CommonPluginService&) = delete;

    // Loads one library and runs its "RegisterPlugin"; a failure is shown in an error box and the
    // plug-in keeps what it registered before it.
    void registerPlugin(const std::string& path);

    const std::vector<std::shared_ptr<CommonPlugin>>& getPluginList() const { return plugins_; }
    const std::vector<MenuEntry>& getMenuList(MenuKind kind) const {
        return menus_[static_cast<std::size_t>(kind)];
    }
    const std::vector<ConfigEntry>& getConfigList() const { return configs_; }
    const std::vector<ClearCacheEntry>& getClearCacheList() const { return clearCache_; }
    const std::vector<WindowEntry>& getWindowList() const { return windows_; }
    std::size_t getEditHandleCount() const { return handles_.size(); }
    bool isRegistrationOpen() const { return registrationOpen_; }

    // The menus' callers: the entry's function as an edit section. An index outside the list throws
    // "not found import menu." (export, layer, object, edit likewise); a failing plug-in throws its
    // failure after the section's changes are committed.
    void menuCallback(MenuKind kind, int32_t index);
    void importMenuCallback(int32_t index) { menuCallback(MenuKind::Import, index); }
    void exportMenuCallback(int32_t index) { menuCallback(MenuKind::Export, index); }
    void layerMenuCallback(int32_t index) { menuCallback(MenuKind::Layer, index); }
    void objectMenuCallback(int32_t index) { menuCallback(MenuKind::Object, index); }
    void editMenuCallback(int32_t index) { menuCallback(MenuKind::Edit, index); }
    // The config entry's function with the main window and the owner's module, through the guard.
    void configMenuCallback(int32_t index, void* mainWindow);

    // Makes the first window client named `name` again from its parameters, at the end of the list;
    // the old one is destroyed. Throws "not found window client" when none has that name.
    CommonWindowClient& recreateWindowClient(const std::string& name);

    // Main thread: the callback in a new edit scope; the scope is closed (committing what the callback
    // did) also when it fails, and the failure is passed on.
    void callEditSection(void (*callback)(EDIT_SECTION*));
    void callEditSectionParam(void* param, void (*callback)(void*, EDIT_SECTION*));
    // Every cache-clear handler as an edit callback of the open `scope`.
    void runClearCacheHandlers(Edit::EditScope& scope);

    // The project data of the plug-in named `key` (UTF-8) becomes what PROJECT_FILE acts on.
    void setProjectKey(const std::string& key) { projectKey_ = key; }
    PROJECT_FILE* projectFile() { return &projectFile_; }
    EDIT_SECTION* editSection();
    // The plug-in owning an edit handle this service made, or null.
    CommonPlugin* findHandleOwner(const EDIT_HANDLE* handle) const;

    // The running service (also while its constructor runs), or null.
    static CommonPluginService* current() { return current_; }

    // ---- for the host-table functions, while registration is open
    // A plug-in's RegisterPlugin is running on the registering thread.
    bool registeringOpenHere() const;
    CommonPlugin& registeringPlugin() { return *registering_; }
    const std::string& registeringPath() const { return registeringPath_; }
    // The plug-in handed a table to another service: its library stays mapped after this service goes.
    void keepLoaded();
    void addMenu(MenuKind kind, MenuEntry entry) { menus_[static_cast<std::size_t>(kind)].push_back(std::move(entry)); }
    void addConfig(ConfigEntry entry) { configs_.push_back(std::move(entry)); }
    void addClearCache(ClearCacheEntry entry) { clearCache_.push_back(std::move(entry)); }
    // Keeps the window; with the window service running, makes its tool window too.
    void addWindow(WindowEntry entry);
    EDIT_HANDLE* addEditHandle();
    const std::string& projectKey() const { return projectKey_; }
    // `path` as wide text, kept until the next call.
    const wchar_t* projectPath(const std::string& path);

private:
    struct Registering;
    friend struct Registering;
    void loadFolder(const std::string& folder);
    void runEditCallback(const char* call, const char* place, void (*callback)(EDIT_SECTION*),
                         void (*paramCallback)(void*, EDIT_SECTION*), void* param);

    static inline CommonPluginService* current_ = nullptr;

    HOST_APP_TABLE hostTable_{};
    PROJECT_FILE projectFile_{};
    std::vector<std::shared_ptr<CommonPlugin>> plugins_;
    std::vector<MenuEntry> menus_[kMenuKindCount];
    std::vector<ConfigEntry> configs_;
    std::vector<ClearCacheEntry> clearCache_;
    std::vector<std::unique_ptr<EDIT_HANDLE>> handles_;
    std::vector<WindowEntry> windows_;

    // Registration state: open while the constructor runs, on its thread only.
    bool registrationOpen_ = false;
    std::thread::id registrationThread_;
    CommonPlugin* registering_ = nullptr;
    std::string registeringPath_;
    // The plug-in whose project data PROJECT_FILE reaches.
    std::string projectKey_;
    std::wstring projectPath_;
};

} // namespace Plugin
