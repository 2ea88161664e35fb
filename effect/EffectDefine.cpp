/*
 * Connects registered effects, alias files and movements to the menus and to object editing. An
 * effect entry keeps one prototype, makes instances from it and fills it from a default settings
 * file on demand, while an alias entry learns its kind by looking up the effect its file names in
 * the registry. Changes to objects go through a command interface that other code installs here
 * first; until then, requests to create or add do nothing.
 */
#include "effect/EffectDefine.h"

#include "core/app/SettingService.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/text/TranslateService.h"
#include "effect/BuiltinEffects.h"
#include "effect/EditCommandAccess.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/control/GroupControl.h"
#include "effect/movement/MovementBase.h"

#include <exception>
#include <filesystem>

namespace Effect {
namespace {

// Not owned: whoever installs the commands keeps them alive while they are in use, including for
// the callback that createObject hands over. Null until setEditCommandAccess is called.
EditCommandAccess* installedCommands = nullptr;

// "PresetExclude" of system.conf for the effect, else empty.
std::string presetExcludeDefault(const char* name) {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr ? settings->system.presetExclude.findValue(name).text : std::string();
}

} // namespace

void setEditCommandAccess(EditCommandAccess* commands) {
    installedCommands = commands;
}

namespace {
// Turns an edit scope into its access interface, so this code needs no definition of the scope
// class. Null until installed.
EditScopeCast installedScopeCast = nullptr;
} // namespace

void setEditScopeCast(EditScopeCast cast) {
    installedScopeCast = cast;
}

// A null scope and a missing cast both give null, so callers test only the result.
EditScopeAccess* getEditScopeAccess(Edit::EditScope* scope) {
    return scope != nullptr && installedScopeCast != nullptr ? installedScopeCast(scope) : nullptr;
}

// Only marks the running edit with the four flags; no window is touched here. Without an
// accessible scope nothing happens.
void rebuildSettingWindows(Edit::EditScope* scope) {
    if (EditScopeAccess* access = getEditScopeAccess(scope))
        access->addFlags(EditScopeAccess::RebuildSetting | EditScopeAccess::RefreshTimeSetting |
                         EditScopeAccess::RefreshColorSetting | EditScopeAccess::RefreshTextSetting);
}

EditCommandAccess* getEditCommandAccess() {
    return installedCommands;
}

// ---- EffectDefine

EffectDefine::EffectDefine(EffectService& owner, std::shared_ptr<EffectBase> effect, int32_t index)
    : EffectMenuDefine(kKind, effect->name, index, effect->category, true), registry(owner),
      prototype(std::move(effect)), settings_(section.c_str()),
      presetExcludeParameter_(settings_, "PresetExclude", &presetExclude,
                              presetExcludeDefault(prototype->name)) {
    // The base class reads `effect` before it is moved from; later initialisers use `prototype`,
    // which must therefore stay declared ahead of settings_ and presetExcludeParameter_. Without a
    // settings service there is no binding to fill presetExclude, so it takes the parameter's
    // default, which is empty in that case.
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        binding_.emplace(settings_, settings->stateFile());
    else
        presetExclude = presetExcludeParameter_.defaultValue();
    // If this throws, the destructor body does not run, so no menu settings are saved for the
    // failed entry; members already built are still destroyed.
    prototype->createResource();
}

EffectDefine::~EffectDefine() {
    // "label", "order" and "hide" come first in the section, as in every other entry's.
    saveMenuSettings();
}

std::string EffectDefine::getName() const {
    return prototype->name;
}

std::string EffectDefine::getLabel() const {
    return prototype->getDisplayName();
}

int32_t EffectDefine::getType() const {
    return prototype->effectType;
}

int32_t EffectDefine::getMediaType() const {
    return prototype->mediaType;
}

int32_t EffectDefine::getObjectType() const {
    return prototype->objectType;
}

bool EffectDefine::isFilterObject() const {
    return prototype->filterObject;
}

void EffectDefine::createObject(int32_t layer, int32_t frame, bool filterObject) {
    EditCommandAccess* commands = getEditCommandAccess();
    if (commands == nullptr)
        return;
    // All three conditions must hold: a filter that may not stand in a filter object falls through
    // and is created under its own name like any other effect.
    if (filterObject && prototype->effectType == EffectBase::kFilter && isFilterObject()) {
        std::string filter = prototype->name;
        // The object is first created as a plain filter object, and the callback then sets the
        // wanted filter on it. The lambda holds its own copy of the name, so it does not depend on
        // this define.
        commands->createObject(FilterObject::kName, layer, frame,
                               [commands, filter](Edit::Object& object, Edit::EditScope&) {
                                   commands->setEffectByName(object, filter);
                               });
        return;
    }
    commands->createObject(prototype->name, layer, frame, {});
}

void EffectDefine::addToObject(Edit::Object& object, EffectBase* position, int32_t flag) {
    if (EditCommandAccess* commands = getEditCommandAccess())
        commands->setEffect(object, prototype->name, position, flag);
}

bool EffectDefine::isSameEffect(const EffectBase& effect) const {
    return effect.name == prototype->name;
}

// The prototype's resources are attached before the instance is handed out, but no setItemData
// call is made here, so a caller that wants the prototype's current values applies them itself.
// Trimming matters because the base constructor reserves 16 slots: an effect with 5 items would
// otherwise carry 11 unused ones.
std::shared_ptr<EffectBase> EffectDefine::createEffect() const {
    std::shared_ptr<EffectBase> effect = prototype->newInstance();
    effect->shareResource(*prototype);
    // The item list grew one member at a time; a project holds hundreds of thousands of them.
    effect->itemList.shrink_to_fit();
    return effect;
}

// Built from getName rather than getLabel, so switching the language does not change which file is
// used. An effect named "Blur" gives "%Default%/Blur.effect" before expansion.
std::string EffectDefine::getDefaultFilePath() const {
    return System::FileName("%Default%/" + getName() + ".effect").str();
}

void EffectDefine::loadDefaultEffect() {
    if (defaultLoaded)
        return;
    // Set before any work, so a missing file is not looked for again on each use.
    // saveDefaultEffect clears the flag to force a new read.
    defaultLoaded = true;
    if (prototype->effectType == EffectBase::kOutput)
        return;
    const std::string path = getDefaultFilePath();
    if (!std::filesystem::exists(path))
        return;
    System::IniFile file;
    file.loadFile(path);
    // Writes into the shared prototype itself, not into a copy.
    prototype->loadIniSectionParameter(file.findSection("Effect", 0));
    if (prototype->effectType != EffectBase::kInput)
        return;
    System::IniFile::SectionRef output = file.findSection("Effect", 1);
    if (output.empty())
        return;
    const std::string outputName = output.getValue("effect.name").toString();
    defaultOutput = registry.createEffect(outputName);
    // Cleared before the check, so a name that yields no output effect leaves both the default
    // output and its define null.
    defaultOutputDefine = nullptr;
    if (defaultOutput != nullptr && defaultOutput->effectType == EffectBase::kOutput) {
        // findEffect returns a reference and cannot answer null, so it is asked only after
        // createEffect has shown that the name is known.
        defaultOutputDefine = &registry.findEffect(outputName);
        defaultOutput->loadIniSectionParameter(output);
    } else {
        defaultOutput.reset();
    }
}

void EffectDefine::saveDefaultEffect(const EffectBase& effect, const EffectBase* output) {
    if (!isSameEffect(effect))
        return;
    // The prototype is not updated here; it takes the saved values when loadDefaultEffect next
    // reads the file.
    defaultLoaded = false;
    System::IniFile::Save file(getDefaultFilePath());
    file.writeSection("Effect.0");
    effect.saveIniSectionParameter(file);
    // For other kinds the file holds only "Effect.0". The section body includes "effect.name",
    // from which loadDefaultEffect later recreates the output.
    if (output != nullptr && effect.effectType == EffectBase::kInput &&
        output->effectType == EffectBase::kOutput) {
        file.writeSection("Effect.1");
        output->saveIniSectionParameter(file);
    }
    file.close();
}

EffectDefine& EffectDefine::getOutputEffect() {
    return registry.getOutputEffect(*this);
}

// ---- AliasDefine

AliasDefine::AliasDefine(EffectService& owner, std::string aliasName, std::string aliasExtension,
                         int32_t aliasType, int32_t index)
    : EffectMenuDefine(EffectDefine::kKind, aliasExtension + "." + aliasName, index, "", true),
      registry(owner), name(std::move(aliasName)), extension(std::move(aliasExtension)), type(aliasType) {}

std::string AliasDefine::getFilePath() const {
    return System::FileName("%Alias%/" + name + "." + extension).str();
}

// Const because it only fills the mutable cache. mediaType_ doubles as the mark that the file was
// read: a video effect leaves 1 there and later calls return at once, while 0 means try again.
void AliasDefine::readInformation() const {
    if (mediaType_ != 0)
        return;
    try {
        System::IniFile file;
        file.loadFile(getFilePath());
        // The section names are tried in order, "Effect", "Object", then "0", and the first
        // non-empty one decides. If none has content, the fields stay 0.
        System::IniFile::SectionRef section = file.findSection("Effect", 0);
        if (section.empty())
            section = file.findSection("Object", 0);
        if (section.empty())
            section = file.findSection("0", 0);
        if (section.empty())
            return;
        const EffectDefine& define = registry.findEffect(section.getValue("effect.name").toString());
        mediaType_ = static_cast<uint8_t>(define.getMediaType());
        objectType_ = static_cast<uint8_t>(define.getObjectType());
        filterObject_ = define.isFilterObject() ? 1 : 0;
    } catch (const std::exception&) {
        // Unreadable for now: the entry fits no object until a later read succeeds.
        mediaType_ = objectType_ = filterObject_ = 0;
    }
}

// Each of these getters triggers the read itself, so they can be called in any order.
int32_t AliasDefine::getMediaType() const {
    readInformation();
    return mediaType_;
}

int32_t AliasDefine::getObjectType() const {
    readInformation();
    return objectType_;
}

bool AliasDefine::isFilterObject() const {
    readInformation();
    return filterObject_ != 0;
}

// The filter object flag is ignored: only the path, layer and frame are passed on.
void AliasDefine::createObject(int32_t layer, int32_t frame, bool) {
    if (EditCommandAccess* commands = getEditCommandAccess())
        commands->loadObjectAlias(getFilePath(), layer, frame);
}

void AliasDefine::addToObject(Edit::Object& object, EffectBase* position, int32_t flag) {
    if (EditCommandAccess* commands = getEditCommandAccess())
        commands->loadEffectAlias(object, getFilePath(), position, flag);
}

// ---- MovementDefine

MovementDefine::MovementDefine(std::shared_ptr<MovementBase> registered, int32_t index)
    : MenuDefineBase(kKind, registered->name, index, "", true), movement(std::move(registered)) {}

std::string MovementDefine::getName() const {
    return movement->name;
}

// Only the label is translated; getName keeps the raw name, which is also the key looked up here
// and the fallback when no language or service is available.
std::string MovementDefine::getLabel() const {
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get())
            return service->translateText(movement->name);
    return movement->name;
}

} // namespace Effect
