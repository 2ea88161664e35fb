/*
 * Saves the item values of effects as named ini files and applies them again as a single edit.
 * Saving goes from a target list, which the dialog edits, to a checked path and then to one
 * numbered section per effect. Loading checks the file, opens an edit scope, then runs the same
 * loader on the given object and on each matching selected one; an exception on the way makes the
 * rollback scope restore them all. The item selection lives between dialogs in the registry's
 * defines, and the dialog and menu are installed from outside.
 */
#include "effect/EffectPresetManager.h"

#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "dialog/ErrorBox.h"
#include "edit/model/Object.h"
#include "effect/EditCommandAccess.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/UserFile.h"

#include <algorithm>
#include <exception>
#include <filesystem>

namespace Effect {
namespace {

constexpr const char* kSavePlace = "Effect::EffectPresetManager::saveEffectPresetFile";
constexpr const char* kLoadPlace = "Effect::EffectPresetManager::loadEffectPresetFile";
constexpr const char* kMultiLoadPlace = "Effect::EffectPresetManager::loadMultiEffectPresetFile";
constexpr const char* kLoadFailed = "プリセットの読み込みに失敗しました";
constexpr const char* kSaveFailed = "プリセットの保存に失敗しました";
// Saving adds a dot and a number counted from 0; loading hands the same name and number to
// findSection, so both sides depend on this text.
constexpr const char* kSectionName = "Effect";

// Folder and preset names sit between full stops in the file name.
bool isSafePresetPart(std::string_view part) {
    // findPresets splits at the full stop, so a preset called "a.b" would come back as preset "b"
    // in folder "a".
    return isSafeFileStem(part) && part.find('.') == std::string_view::npos;
}

// The object's own service wins over the global one. The result may be null, which
// createEffectPreset tests itself so that it can show the save message.
EffectService* findRegistry(const Edit::Object& object) {
    return object.effectService != nullptr ? object.effectService : EffectService::Get();
}

// For the load path, where the exception ends up in loadMultiEffectPresetFile and becomes its
// error box.
EffectService& getRegistry(const Edit::Object& object, const char* place) {
    EffectService* registry = findRegistry(object);
    if (registry == nullptr)
        throw System::Exception::fromMessage(place, "effect service not available.");
    return *registry;
}

EditCommandAccess& getCommands(const char* place) {
    EditCommandAccess* commands = getEditCommandAccess();
    if (commands == nullptr)
        throw System::Exception::fromMessage(place, "edit commands not available.");
    return *commands;
}

// Compares addresses, not names, since an object may hold several effects of the same name.
// Callers take a negative result as not found.
int32_t findEffectIndex(const Edit::Object& object, const EffectBase& effect) {
    return object.findEffectIndex(
        [&effect](const std::shared_ptr<EffectBase>& entry) { return entry.get() == &effect; });
}

// Before anything changes: every section the load will read names a registered effect, and the first
// names the effect the preset is applied to. `count` sections at most unless `all`.
void checkPresetFile(const System::IniFile& file, EffectService& registry, const EffectBase& effect,
                     int32_t count, bool all) {
    // With `all` there is no upper bound, and the first missing number ends the loop: a file with
    // sections 0, 1 and 3 is read as two sections, here and in the loader alike.
    for (int32_t n = 0; all || n < count; ++n) {
        const System::IniFile::SectionRef section = file.findSection(kSectionName, n);
        if (section.empty())
            return;
        const std::string& name = section.getValue("effect.name").text;
        if (n == 0 && name != effect.name)
            throw System::Exception::fromMessage(kLoadPlace, "different top effect");
        // The result is dropped; the call is made for the exception it throws on an unregistered
        // name.
        registry.findEffect(name);
    }
}

// Forwards the undo records to the real scope and keeps its own copy of every before-state, so that a
// failure part-way can put the objects back exactly and leave no undo step.
class RollbackScope final : public EditScopeAccess {
public:
    explicit RollbackScope(std::unique_ptr<EditScopeAccess> scope) : scope_(std::move(scope)) {}

    void addObjectEffect(const std::shared_ptr<Edit::Object>& object) override {
        // Only the first call for an object takes a copy, because a later one would capture a list
        // that is already changed. The call is still forwarded each time.
        if (std::none_of(objects_.begin(), objects_.end(),
                         [&object](const ObjectState& state) { return state.object == object; }))
            objects_.push_back({object, object->effects, object->layerRange});
        scope_->addObjectEffect(object);
    }

    void addEffectUpdate(const std::shared_ptr<EffectBase>& effect) override {
        // Must run before the effect's values change, as the clones are taken here. Again only the
        // first call per effect counts.
        if (std::none_of(effects_.begin(), effects_.end(),
                         [&effect](const EffectState& state) { return state.effect == effect; })) {
            EffectState state{effect, {}, effect->disable, effect->hide, effect->lock};
            state.items.reserve(effect->itemList.size());
            for (const EffectItem* item : effect->itemList)
                state.items.push_back(item->clone());
            effects_.push_back(std::move(state));
        }
        scope_->addEffectUpdate(effect);
    }

    void discardUndo() override { scope_->discardUndo(); }
    void addFlags(uint32_t flags) override { scope_->addFlags(flags); }
    void setObject(const std::shared_ptr<Edit::Object>& object) override { scope_->setObject(object); }

    // Every recorded effect takes its old values again, every recorded object its old effect list;
    // then the undo records go.
    void rollBack() {
        // Reaches each effect through its own shared pointer, not through the object's list, so
        // the values return even to an effect that the load has removed from its object.
        for (EffectState& state : effects_) {
            for (std::size_t i = 0; i < state.items.size(); ++i) {
                // Clones and live items are paired by position, which relies on itemList keeping
                // its length and order between recording and rollback.
                state.effect->itemList[i]->assign(*state.items[i]);
                state.effect->itemList[i]->hidden = state.items[i]->hidden;
            }
            state.effect->disable = state.disable;
            state.effect->hide = state.hide;
            state.effect->lock = state.lock;
        }
        for (ObjectState& state : objects_) {
            // The saved list is moved out, so rollBack works once per scope. Effects the load
            // created are not in that list and so leave the object, while removed ones return to
            // their old positions.
            state.object->effects = std::move(state.effects);
            state.object->layerRange = state.layerRange;
        }
        // Comes last, once the objects are back in the state before the edit and the undo records
        // have nothing left to describe.
        scope_->discardUndo();
    }

private:
    struct ObjectState {
        std::shared_ptr<Edit::Object> object;
        // Shared pointers, not copies of the effects: they keep a removed effect alive for the
        // rollback. Its values are kept separately, in EffectState.
        std::vector<std::shared_ptr<EffectBase>> effects;
        bool layerRange;
    };
    struct EffectState {
        std::shared_ptr<EffectBase> effect;
        std::vector<std::unique_ptr<EffectItem>> items;
        bool disable;
        bool hide;
        bool lock;
    };

    // Owned here, so the real scope lives until this wrapper is destroyed, after any rollback.
    std::unique_ptr<EditScopeAccess> scope_;
    std::vector<ObjectState> objects_;
    std::vector<EffectState> effects_;
};

// Empty parts are dropped, so "a||b" gives "a" and "b": the parts are 0 to 1, 2 to 2 and 3 to 4,
// and then start is 5, past the size of 4. An empty text gives an empty list.
std::vector<std::string> splitExclusions(const std::string& text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t bar = text.find('|', start);
        if (bar == std::string::npos)
            bar = text.size();
        if (bar > start)
            names.emplace_back(text, start, bar - start);
        start = bar + 1;
    }
    return names;
}

// The text itself comes back unless translation is active and the service exists.
std::string translateDialogText(const char* text) {
    const Translate::TranslateService* translate = Translate::TranslateService::Get();
    return Translate::isActive() && translate != nullptr ? translate->dialog().translate(text) : text;
}

} // namespace

// ---- EffectPresetTargetList

EffectPresetTargetList EffectPresetTargetList::create(EffectService& registry,
                                                      const std::vector<std::shared_ptr<EffectBase>>& effects,
                                                      std::size_t first) {
    EffectPresetTargetList list;
    for (std::size_t j = first; j < effects.size(); ++j) {
        const EffectBase& effect = *effects[j];
        // Effects of the same name share one target, so one selection serves them all. The save
        // looks targets up by name and finds this one for each of them.
        if (list.findTarget(effect.name) != nullptr)
            continue;
        // With `first` at 2, effect 2 belongs to "self", and effect 3 does too if effect 2 is an
        // input. This matches the range that saving and loading use for "self".
        const bool self = j == first || (j == first + 1 && effects[first]->effectType == EffectBase::kInput);
        EffectPresetTarget target{effect.name, self, {}};
        const EffectDefine* define = registry.findEffectIfAny(effect.name);
        // An effect without a define excludes nothing, so all its listed items start selected.
        const std::vector<std::string> excluded =
            define != nullptr ? splitExclusions(define->presetExclude) : std::vector<std::string>();
        for (const EffectItem* item : effect.itemList) {
            if (item->name.empty() || item->typeCode >= 199)
                continue;
            const bool selected = std::find(excluded.begin(), excluded.end(), item->name) == excluded.end();
            target.items.push_back({item->name, selected});
        }
        list.targets.push_back(std::move(target));
    }
    return list;
}

// For the save, where a missing target means that the list was not built from these effects; the
// exception stops the writing.
const EffectPresetTarget& EffectPresetTargetList::getTarget(std::string_view name) const {
    for (const EffectPresetTarget& target : targets)
        if (target.name == name)
            return target;
    throw System::Exception::fromMessage("Effect::EffectPresetTargetList::getTarget",
                                         "not found effect preset target.");
}

// The pointer leads into the vector, so adding a target may invalidate it.
EffectPresetTarget* EffectPresetTargetList::findTarget(std::string_view name) {
    for (EffectPresetTarget& target : targets)
        if (target.name == name)
            return &target;
    return nullptr;
}

// The counterpart of splitExclusions. With X selected and Y and Z not, the define gets "Y|Z"; with
// everything selected it gets an empty text. The old value is replaced, not merged.
void EffectPresetTargetList::storeExclusions(EffectService& registry) const {
    for (const EffectPresetTarget& target : targets) {
        EffectDefine* define = registry.findEffectIfAny(target.name);
        if (define == nullptr)
            continue;
        std::string excluded;
        for (const ItemSelection& item : target.items) {
            if (item.selected)
                continue;
            if (!excluded.empty())
                excluded += '|';
            excluded += item.name;
        }
        define->presetExclude = std::move(excluded);
    }
}

// ---- EffectPresetManager

std::vector<EffectPresetManager::PresetEntry> EffectPresetManager::findPresets(const EffectBase& effect) {
    std::vector<PresetEntry> presets;
    const std::string_view effectName = effect.name;
    // getPresetPath refuses the same names, so no preset can have been saved for such an effect.
    if (!isSafeFileStem(effectName))
        return presets;
    const std::string suffix = std::string(".") + kExtension;
    // The narrow pattern spares a look at every other effect's presets; a name with wild cards of its
    // own takes the wide one. Either way only the exact prefix counts.
    const bool wild = effectName.find_first_of("*?") != std::string_view::npos;
    const std::string pattern =
        "%Preset%/" + (wild ? std::string("*") : std::string(effectName) + ".*") + suffix;
    const std::string folder = System::FileName("%Preset%").str();
    for (System::File::FileInfo& file : System::File::findFiles(pattern, std::nullopt)) {
        const std::string_view fileName = file.path;
        // The length test has to come first: it keeps the index and the subtraction below in range
        // and demands at least one character in the middle. "Blur.preset" has 11 characters where
        // more than 12 are needed, so it is skipped.
        if (fileName.size() <= effectName.size() + 1 + suffix.size() || !fileName.starts_with(effectName) ||
            fileName[effectName.size()] != '.' || !fileName.ends_with(suffix))
            continue;
        // What is left between the effect name and the extension: "Blur.Soft.Light.preset" gives
        // "Soft.Light", thus folder "Soft" and name "Light".
        const std::string_view middle =
            fileName.substr(effectName.size() + 1, fileName.size() - effectName.size() - 1 - suffix.size());
        const std::size_t dot = middle.find('.');
        PresetEntry entry;
        if (dot == std::string_view::npos) {
            entry.name = middle;
        } else {
            entry.folder = middle.substr(0, dot);
            entry.name = middle.substr(dot + 1);
            // An empty folder or a second full stop fits neither form of file name, so
            // "Blur.a.b.c.preset" is skipped.
            if (entry.folder.empty() || entry.name.find('.') != std::string::npos)
                continue;
        }
        if (entry.name.empty())
            continue;
        entry.path = folder + "/" + file.path;
        presets.push_back(std::move(entry));
    }
    return presets;
}

// The entries are a temporary list of this loop's own, so a new folder name can be moved out of
// them. The search runs before the move, while the text is still there.
std::vector<std::string> EffectPresetManager::findPresetFolders(const EffectBase& effect) {
    std::vector<std::string> folders;
    for (PresetEntry& entry : findPresets(effect))
        if (!entry.folder.empty() && std::find(folders.begin(), folders.end(), entry.folder) == folders.end())
            folders.push_back(std::move(entry.folder));
    return folders;
}

std::string EffectPresetManager::getPresetPath(std::string_view effectName, std::string_view folder,
                                               std::string_view name) {
    // The effect name may hold full stops, as findPresets matches it as a whole prefix. Folder and
    // preset name may not, because they are told apart by that character. An empty folder is valid
    // and means the top level.
    if (!isSafeFileStem(effectName) || !isSafePresetPart(name) ||
        (!folder.empty() && !isSafePresetPart(folder)))
        throw System::Exception::fromMessage("Effect::EffectPresetManager::getPresetPath",
                                             "invalid preset name.", std::string(name).c_str());
    std::string path = "%Preset%/";
    path += effectName;
    if (!folder.empty()) {
        path += '.';
        path += folder;
    }
    path += '.';
    path += name;
    path += '.';
    path += kExtension;
    return System::FileName(std::move(path)).str();
}

void EffectPresetManager::saveEffectPresetFile(const std::string& path,
                                               const std::vector<std::shared_ptr<EffectBase>>& effects,
                                               const EffectBase& effect, bool all,
                                               const EffectPresetTargetList& targets) {
    // Found by address, so with two effects of the same name the saved range starts at the very
    // one that was given.
    auto found =
        std::find_if(effects.begin(), effects.end(),
                     [&effect](const std::shared_ptr<EffectBase>& entry) { return entry.get() == &effect; });
    if (found == effects.end())
        throw System::Exception::fromMessage(kSavePlace, "invalid effect index");
    const std::size_t first = static_cast<std::size_t>(found - effects.begin());
    // With five effects and `first` at 2, the end is 5 for `all`, 4 for an input and 3 otherwise.
    // The minimum covers an input that is the last effect of its object.
    const std::size_t end =
        all ? effects.size()
            : std::min(effects.size(), first + (effect.effectType == EffectBase::kInput ? 2 : 1));
    // A failure part-way drops the temporary file and leaves the old preset as it was.
    System::IniFile::Save file(path);
    file.writeSection("Preset");
    file.writeValue("target", all ? "all" : "self");
    for (std::size_t j = first; j < end; ++j) {
        const EffectPresetTarget& target = targets.getTarget(effects[j]->name);
        // Numbered from the top effect, not from the object's start: with `first` at 2, effect 3
        // becomes "Effect.1". A preset can therefore be applied at another position.
        file.writeSection(std::string(kSectionName) + "." + std::to_string(j - first));
        effects[j]->saveIniSectionParameter(file, target.items);
    }
    file.close();
}

void EffectPresetManager::loadEffectPresetFile(const System::IniFile& file,
                                               const std::shared_ptr<Edit::Object>& object, int32_t first,
                                               int32_t end, bool all, EditScopeAccess& scope) {
    EditCommandAccess& commands = getCommands(kLoadPlace);
    EffectService& registry = getRegistry(*object, kLoadPlace);
    Edit::Object& target = *object;
    // Has to come before the first removal, since this call records the effect list that a
    // rollback puts back.
    scope.addObjectEffect(object);
    if (all) {
        // Runs from the back so that a removal does not shift the indexes still to be visited:
        // with five effects and `end` at 2 it visits 4, 3 and 2. The size is tested again inside
        // because removing one effect may shorten the list by more than one.
        for (std::size_t i = target.effects.size(); i-- > static_cast<std::size_t>(std::max(end, 0));) {
            if (i < target.effects.size()) {
                // A copy of the pointer, so that the effect outlives its removal from the list
                // while the command still holds a reference to it.
                const std::shared_ptr<EffectBase> surplus = target.effects[i];
                commands.removeEffect(target, *surplus);
            }
        }
    }
    // Sections lie between points, so an object with two points has one section.
    const int32_t sectionCount = target.getPointCount() - 1;
    for (int32_t i = first; all || i < end; ++i) {
        const System::IniFile::SectionRef section = file.findSection(kSectionName, i - first);
        if (section.empty())
            return;
        const std::string& name = section.getValue("effect.name").text;
        std::shared_ptr<EffectBase> effect;
        // An effect already in place under the right name is reused, so its items missing from the
        // preset are not replaced by those of a new effect.
        if (i >= 0 && static_cast<std::size_t>(i) < target.effects.size() &&
            target.effects[i]->name == name) {
            effect = target.effects[static_cast<std::size_t>(i)];
            // The before-state must be recorded ahead of loadIniSectionParameter below, or a
            // rollback would restore the new values.
            scope.addEffectUpdate(effect);
        } else if (i == first) {
            // checkPresetFile has compared the name with the given effect only. For the other
            // selected objects this is the test that stops the load if they hold something else at
            // the same index.
            throw System::Exception::fromMessage(kLoadPlace, "different top effect");
        } else {
            // The new effect needs no record of its own, as rolling back the object's list drops
            // it. Its position is taken from the command's answer and not assumed to be `i`.
            const int32_t index = commands.setEffectByDefine(target, registry.findEffect(name));
            if (index < 0 || static_cast<std::size_t>(index) >= target.effects.size())
                throw System::Exception::fromMessage(kLoadPlace, "invalid effect index");
            effect = target.effects[static_cast<std::size_t>(index)];
        }
        effect->loadIniSectionParameter(section);
        // Runs after the values are read: the preset may come from an object with a different
        // number of sections, and the items have to fit this one.
        commands.updateItemValueCount(*effect, sectionCount);
    }
    commands.updateEffectList(target);
}

// Two levels of try: the inner one undoes the edit while the scope still exists, the outer one
// turns the exception into a log entry, an error box and false.
bool EffectPresetManager::loadMultiEffectPresetFile(const std::string& path,
                                                    const std::shared_ptr<Edit::Object>& object,
                                                    EffectBase& effect) {
    try {
        EditCommandAccess& commands = getCommands(kMultiLoadPlace);
        EffectService& registry = getRegistry(*object, kMultiLoadPlace);
        System::IniFile file;
        file.loadFile(path);
        const std::string& target = file.findSection("Preset").getValue("target").text;
        if (target != "all" && target != "self")
            throw System::Exception::fromMessage(kMultiLoadPlace, "invalid preset target");
        const bool all = target == "all";
        const int32_t first = findEffectIndex(*object, effect);
        if (first < 0)
            throw System::Exception::fromMessage(kMultiLoadPlace, "invalid effect index");
        // May lie past the last effect, for example for an input that has nothing after it; the
        // loader then creates the missing effect from its section.
        const int32_t end = first + (effect.effectType == EffectBase::kInput ? 2 : 1);
        // Runs before beginEdit, so a file with an unknown effect or a wrong top effect is refused
        // without opening an edit.
        checkPresetFile(file, registry, effect, end - first, all);

        RollbackScope scope(
            commands.beginEdit(EditScopeAccess::RebuildSetting | EditScopeAccess::RefreshTimeSetting |
                               EditScopeAccess::RefreshColorSetting | EditScopeAccess::RefreshTextSetting |
                               EditScopeAccess::NotifyObject));
        try {
            loadEffectPresetFile(file, object, first, end, all, scope);
            // The other objects get the same `first` and `end` as this one, so the effect is
            // expected at the same index in each. One that fails rolls back all of them, this
            // object included.
            for (const auto& [other, otherEffect] :
                 commands.getSameEffectObjectsOfSelectedObjects(*object, effect))
                if (other != object)
                    loadEffectPresetFile(file, other, first, end, all, scope);
        } catch (...) {
            // Catches everything, not only standard exceptions, so that no kind of failure leaves
            // half a preset behind. The rethrow leaves the reporting to the outer handler.
            scope.rollBack();
            throw;
        }
        return true;
    } catch (const std::exception& exception) {
        System::Log::error(kMultiLoadPlace, "%s", exception.what());
        Dialog::showError("%s", kLoadFailed);
        return false;
    }
}

namespace {

// Until the preset dialog is installed, every request is cancelled.
class CancelPresetDialog final : public EffectPresetDialogAccess {
public:
    bool show(const std::string&, std::string&, std::string&, bool&, EffectPresetTargetList&,
              const std::vector<std::string>&) override {
        return false;
    }
    bool confirm(const std::string&) override { return false; }
};

// Not owned: whoever installs a dialog has to keep it alive until it is replaced or set to null.
EffectPresetDialogAccess* installedPresetDialog = nullptr;

// A static inside the function is built on first use, so a menu can be installed at any point of
// the start-up without depending on the order of global objects.
EffectPresetManager::PresetMenu& installedPresetMenu() {
    static EffectPresetManager::PresetMenu menu;
    return menu;
}

} // namespace

void EffectPresetManager::setPresetDialog(EffectPresetDialogAccess* dialog) {
    installedPresetDialog = dialog;
}

void EffectPresetManager::setPresetMenu(PresetMenu menu) {
    installedPresetMenu() = std::move(menu);
}

void EffectPresetManager::showEffectPresetMenu(const std::shared_ptr<Edit::Object>& object, EffectBase& effect,
                                               bool all) {
    const PresetMenu& menu = installedPresetMenu();
    if (!menu || !object)
        return;
    // The callbacks may run after this function has returned. A weak pointer lets the object go in
    // the meantime, and the choice then does nothing.
    const std::weak_ptr<Edit::Object> weakObject = object;
    EffectBase* target = &effect;
    menu(
        findPresets(effect),
        [weakObject, target](const std::string& path) {
            if (const std::shared_ptr<Edit::Object> owner = weakObject.lock())
                loadMultiEffectPresetFile(path, owner, *target);
        },
        [weakObject, target, all] {
            // The dialog is looked up when the entry is chosen, not when the menu opens, so one
            // installed in between is used.
            static CancelPresetDialog cancel;
            if (const std::shared_ptr<Edit::Object> owner = weakObject.lock())
                createEffectPreset(*owner, *target, all,
                                   installedPresetDialog != nullptr ? *installedPresetDialog : cancel);
        });
}

bool EffectPresetManager::createEffectPreset(Edit::Object& object, EffectBase& effect, bool all,
                                             EffectPresetDialogAccess& dialog) {
    constexpr const char* kPlace = "Effect::EffectPresetManager::createEffectPreset";
    EffectService* registry = findRegistry(object);
    const int32_t index = findEffectIndex(object, effect);
    if (registry == nullptr || index < 0) {
        System::Log::error(kPlace, "invalid effect index");
        Dialog::showError("%s", kSaveFailed);
        return false;
    }
    EffectPresetTargetList targets =
        EffectPresetTargetList::create(*registry, object.effects, static_cast<std::size_t>(index));
    // Listed once before the loop, so the choice of folders stays the same when the dialog is
    // shown again.
    const std::vector<std::string> folders = findPresetFolders(effect);
    const std::string title = translateDialogText("プリセットを作成") + " - " + effect.getDisplayName();
    std::string name;
    std::string folder;
    std::string path;
    // Name, folder, target choice and selection are declared outside the loop, so after a refused
    // replacement the dialog opens again with what the user had entered.
    for (;;) {
        if (!dialog.show(title, name, folder, all, targets, folders)) {
            // Each way out after the dialog stores the selection first, so cancelling or a bad
            // name does not lose it.
            targets.storeExclusions(*registry);
            return false;
        }
        try {
            // A name that is not allowed ends the flow with the error box; only a refused
            // replacement returns to the dialog.
            path = getPresetPath(effect.name, folder, name);
        } catch (const std::exception& exception) {
            targets.storeExclusions(*registry);
            System::Log::error(kPlace, "%s", exception.what());
            Dialog::showError("%s", kSaveFailed);
            return false;
        }
        // The error code keeps exists from throwing. If the test itself fails it counts as no such
        // file, and the save that follows reports any real problem.
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored) ||
            dialog.confirm("同名のプリセットが存在しています\n変更しますか？"))
            break;
    }
    // Comes before the save, so the selection is remembered even if writing the file fails.
    targets.storeExclusions(*registry);
    try {
        saveEffectPresetFile(path, object.effects, effect, all, targets);
        return true;
    } catch (const std::exception& exception) {
        System::Log::error(kPlace, "%s", exception.what());
        Dialog::showError("%s", kSaveFailed);
        return false;
    }
}

} // namespace Effect
