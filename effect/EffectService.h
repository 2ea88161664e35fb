#pragma once

// The registry of everything chosen by name: movements, built-in effects, script effects, filter
// plug-in effects and aliases. Each registration takes the next index of one shared counter (a rejected
// duplicate uses its index up); the index is the default menu position of the entry.
//
// Construction, in order: the nine movements, the three default movements looked up, the 85 built-in
// effects, then script effects, filter plug-ins, aliases, movement presets and palettes.
//
// Threads: built on the main thread before any render worker starts. Afterwards render and plug-in
// threads read the maps without a lock of their own, under the shared edit lock; every later change
// (alias rebuild, reloads) runs on the main thread and holds the edit lock exclusively
// (RegistryChange), so that no reader sees the maps move.
// Ownership: the registry owns every define; a define owns its prototype or movement.

#include "core/log/Exception.h"
#include "core/app/Singleton.h"
#include "core/text/StringHash.h"
#include "effect/EffectDefine.h"
#include "effect/movement/MovementParams.h"
#include "effect/Palette.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Plugin {
class ModuleTrust;
} // namespace Plugin

namespace Effect {

class MovementBase;

// The exclusive hold on the edit lock. The edit service installs its lock; until then there is no
// reader to keep out and changes need no lock.
class EditLockAccess {
public:
    virtual ~EditLockAccess() = default;
    virtual void lockExclusive() = 0;
    virtual void unlockExclusive() = 0;
    // True on the thread that holds the lock exclusively (a change inside a running edit).
    virtual bool holdsExclusive() const = 0;
};

class EffectService : public System::SingletonAccess<EffectService> {
public:
    // Looked up by string_view: a name needs no std::string of its own (Japanese names do not fit the
    // short-string buffer, so that would allocate per look-up).
    using EffectMap = std::unordered_map<std::string, EffectDefine, System::StringHash, std::equal_to<>>;
    using MovementMap = std::unordered_map<std::string, MovementDefine, System::StringHash, std::equal_to<>>;

    // Holds the installed edit lock exclusively for one change of the maps or lists, unless the calling
    // thread holds it already.
    class RegistryChange {
    public:
        explicit RegistryChange(const EffectService& registry);
        ~RegistryChange();
        RegistryChange(const RegistryChange&) = delete;
        RegistryChange& operator=(const RegistryChange&) = delete;

    private:
        EditLockAccess* locked_ = nullptr;
    };

    EffectService();
    // Destroys every define; each writes its settings into the state file.
    ~EffectService();
    EffectService(const EffectService&) = delete;
    EffectService& operator=(const EffectService&) = delete;

    // Registers a new T under its display name; the prototype, or empty when it failed (a box told why).
    template <class T> std::shared_ptr<T> registerEffect() {
        return std::static_pointer_cast<T>(
            registerPrototype([] { return std::make_shared<T>(); }, typeName<T>()));
    }
    template <class T> std::shared_ptr<T> registerMovement() {
        return std::static_pointer_cast<T>(
            registerMovementInstance([] { return std::make_shared<T>(); }, typeName<T>()));
    }
    // The registration of an effect a factory makes (script and plug-in effects; `className` names it in
    // the failure box).
    std::shared_ptr<EffectBase> registerPrototype(const std::function<std::shared_ptr<EffectBase>()>& make,
                                                  const std::string& className);
    std::shared_ptr<MovementBase>
    registerMovementInstance(const std::function<std::shared_ptr<MovementBase>()>& make,
                             const std::string& className);

    // Throws "not found effect." with the name as note.
    EffectDefine& findEffect(std::string_view name);
    // The define, or null.
    EffectDefine* findEffectIfAny(std::string_view name);
    // A name from a legacy file: as findEffect, after effect.conf's "OldScript" section renamed it.
    EffectDefine& findEffectWithOldName(std::string_view name);
    // A new instance, or empty for a name nobody registered.
    std::shared_ptr<EffectBase> createEffect(std::string_view name);
    // Throws "not found movement.".
    MovementDefine& findMovement(std::string_view name);

    // The output a new object of the input `define` gets: the default file's output, else by the input's
    // media. Throws "invalid input effect type." for other media.
    EffectDefine& getOutputEffect(EffectDefine& define);

    // The registered prototype of the built-in class T; throws "default effect not found" with T's name
    // as note when it is missing or of another class.
    template <class T> std::shared_ptr<T> getDefaultEffect() {
        EffectDefine* define = findEffectIfAny(T::kName);
        std::shared_ptr<T> prototype =
            define != nullptr ? std::dynamic_pointer_cast<T>(define->prototype) : nullptr;
        if (prototype == nullptr)
            throw System::Exception::fromMessage("Effect::EffectService::getDefaultEffect",
                                                 "default effect not found", typeName<T>().c_str());
        return prototype;
    }

    // One effect per plug-in of the installed filter plug-in list, at start-up after the script effects.
    // A new define takes the plug-in table's label, or "カスタムオブジェクト" for an object source and
    // "加工" otherwise, unless the state file holds its section already. A refused plug-in is skipped.
    void registerFilterPlugin();
    // The label a filter plug-in's define starts with.
    static std::string getFilterPluginLabel(const std::string& tableLabel, int32_t effectKind);
    // Appends one alias define per "%Alias%/*.<extension>" file.
    void registerAlias(const char* extension, int32_t type);
    // Destroys the alias defines (they save their settings), then registers "object" and "effect" files
    // again with new indices.
    void rebuildAliasList();
    // The label of the first alias of that exact name; nothing when there is none.
    void setAliasCategory(std::string_view name, const std::string& label);

    // Registers every script file: the installation's five section files, then "%Script%" and each of
    // its sub-folders (new extensions, then legacy ones, each pass in listing order), a user file only
    // when the trust check accepts it. Once constructed, a second call reloads the texts of scripts
    // already registered and adds nothing.
    void loadScriptEffects();
    // One file's scripts as effects of class T (ScriptInput, ScriptFilter, CameraScript,
    // SceneChangeScript); `subFolder` null for the built-in files and files directly in "%Script%".
    template <class T>
    void registerScriptEffect(const std::string& path, const std::string* subFolder, bool builtin,
                              bool legacy, const char* language);
    void registerScriptMovement(const std::string& path, const std::string* subFolder, bool builtin,
                                bool legacy, const char* language);
    // Rows of the script information dialog: (information or name, kind), user scripts only.
    std::vector<std::pair<std::string, std::string>> getScriptList() const;
    // Asks the trust check about "<sub-folder>\<file name>" (the file name alone without a sub-folder);
    // false without a trust check.
    static bool checkScriptTrust(Plugin::ModuleTrust* trust, const std::string& path,
                                 const std::string* subFolder);

    // The colour of the preset colour of exactly that name; nothing when none has it.
    std::optional<Media::Color::RGBA> findPresetColor(std::string_view name) const {
        return paletteManager.findPresetColor(name);
    }

    // ---- lists for menus and dialogs, and dropped files (effect/EffectLists.cpp). Each list holds the
    // registry's defines, sorted by "order"; they are valid until the registry changes.
    // Menu modes beyond a single kind (1 to 4, 100, 101 keep entries of exactly that kind; 0 keeps all).
    enum MenuMode : int32_t {
        kMediaObjectMode = 200,
        kFilterEffectMode = 201,
        kFilterObjectMode = 202,
        kFilterObjectEffectMode = 203,
    };
    // Whether a listed entry may be offered in `mode`: 200 media objects (never filter-object ones),
    // 201 filters and effect aliases, 202 filter objects, 203 the filters allowed in a filter object.
    static bool isMenuModeEntry(const EffectMenuDefine& entry, int32_t mode);
    // Media 0 takes every entry, 5 none; 3 every entry but camera ones; 1 or 2 that media and
    // video-and-audio ones; 4 camera ones.
    static bool isMenuMediaMatch(int32_t media, int32_t entryMedia);
    // Effect entries, then alias entries, that pass both tests, by ascending order.
    std::vector<EffectMenuDefine*> getEffectMenuList(int32_t mode, int32_t media) const;
    // The non-empty labels of every entry, each once, in order of first appearance.
    std::vector<std::string> getCategoryList() const;
    // Every effect define, no aliases.
    std::vector<EffectDefine*> getEffectDefineList() const;
    // The listed movements; `adjust` may change the list before it is sorted.
    std::vector<MovementDefine*>
    getMovementDefineList(const std::function<void(std::vector<MovementDefine*>&)>& adjust = {}) const;
    // True for a text, figure or model file, or an extension an input reader takes as video or audio.
    static bool isSupportedFile(const std::string& path);
    // The display name of the input that loads the file: "テキスト", "図形", "モデルファイル",
    // "画像ファイル", "音声ファイル" or "動画ファイル"; empty when none does. Never throws.
    static std::string getFileEffectName(const std::string& path);

    // Installs the edit lock that later changes hold (null removes it).
    void setEditLock(EditLockAccess* lock) { editLock_ = lock; }

    // "Effect::MovieLoad" for Effect::MovieLoad.
    template <class T> static std::string typeName() { return demangle(typeid(T).name()); }
    static std::string demangle(const char* mangled);

    const EffectMap& effectMap() const { return effectMap_; }
    const MovementMap& movementMap() const { return movementMap_; }
    const std::vector<std::unique_ptr<AliasDefine>>& aliasList() const { return aliasList_; }
    int32_t registrationIndex() const { return registrationIndex_; }
    bool isConstructed() const { return constructed_; }

    MovementParamsManager movementParamsManager{*this};
    PaletteManager paletteManager{*this};

    // The process-wide default movements: "移動無し", "直線移動(時間制御)", "再生範囲".
    std::shared_ptr<MovementBase> noMove;
    std::shared_ptr<MovementBase> linearSpeed;
    std::shared_ptr<MovementBase> movieRange;

private:
    void registerBuiltinMovements();
    void registerBuiltinEffects();
    void loadScriptFolder(const std::string& folder, const std::string* subFolder);
    // The label a new script define gets handed: none once the state file knows the define.
    std::string* scriptLabelTarget(Menu::MenuDefineBase& define, const std::string* subFolder);

    bool constructed_ = false;
    int32_t registrationIndex_ = 0;
    EffectMap effectMap_;
    MovementMap movementMap_;
    std::vector<std::unique_ptr<AliasDefine>> aliasList_;
    EditLockAccess* editLock_ = nullptr;
};

} // namespace Effect
