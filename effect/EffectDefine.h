#pragma once

// Registry entries that can become part of an object: the define of a registered effect, which owns
// the effect's prototype and its default settings file, and the define of an alias file. Movement
// defines own one shared movement. All are menu entries (Menu::MenuDefineBase) whose label, order and
// visibility live in the state file.
//
// Default file: "%Default%/<display name>.effect", section "Effect.0" for the effect and, for an input,
// "Effect.1" for the output a new object starts with. It is read once, on first use after each save.
//
// Threads: created, read and written on the main thread. Render threads only read prototypes through
// the registry, under the shared edit lock.

#include "core/app/MenuDefine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Edit {
class Object;
} // namespace Edit

namespace Effect {

class EffectBase;
class EffectService;
class MovementBase;

class EffectMenuDefine : public Menu::MenuDefineBase {
public:
    using MenuDefineBase::MenuDefineBase;

    // 1 input, 2 output, 3 filter, 4 control; 100 object alias, 101 effect alias.
    virtual int32_t getType() const = 0;
    virtual int32_t getMediaType() const = 0;
    // The prototype's chain kind (EffectBase::objectType), not an object type code.
    virtual int32_t getObjectType() const = 0;
    virtual bool isFilterObject() const { return false; }
    // Internal entries that no menu lists.
    virtual bool isHiddenFromMenus() const { return false; }
    // A new object with this entry at layer and frame; with `filterObject` a filter that may stand in a
    // filter object becomes one.
    virtual void createObject(int32_t layer, int32_t frame, bool filterObject) = 0;
    virtual void addToObject(Edit::Object& object, EffectBase* position, int32_t flag) = 0;
    virtual bool isSameEffect(const EffectBase&) const { return false; }
};

class EffectDefine final : public EffectMenuDefine {
public:
    static constexpr const char* kKind = "Effect";

    // Reads its settings and runs the prototype's createResource; a throwing createResource fails the
    // construction.
    EffectDefine(EffectService& registry, std::shared_ptr<EffectBase> prototype, int32_t index);
    ~EffectDefine() override;

    std::string getName() const override;
    // The display name, translated while a language is active.
    std::string getLabel() const override;
    int32_t getType() const override;
    int32_t getMediaType() const override;
    int32_t getObjectType() const override;
    bool isFilterObject() const override;
    bool isHiddenFromMenus() const override { return hiddenFromMenus; }
    void createObject(int32_t layer, int32_t frame, bool filterObject) override;
    void addToObject(Edit::Object& object, EffectBase* position, int32_t flag) override;
    // True when the effect is of this define's class (the same name text).
    bool isSameEffect(const EffectBase& effect) const override;

    // A new instance sharing the prototype's resources.
    std::shared_ptr<EffectBase> createEffect() const;
    // "%Default%/<display name>.effect", expanded.
    std::string getDefaultFilePath() const;
    // Reads the default file into the prototype (and the default output) once; nothing for outputs.
    // A missing "effect.name" in "Effect.1" throws; the file counts as read all the same.
    void loadDefaultEffect();
    // Writes `effect` (and, for an input, `output` when it is an output) as the new default file, when
    // `effect` is of this define. The next use reads the file again.
    void saveDefaultEffect(const EffectBase& effect, const EffectBase* output);
    // The output a new object of this input starts with (see EffectService::getOutputEffect).
    EffectDefine& getOutputEffect();

    EffectService& registry;
    const std::shared_ptr<EffectBase> prototype;
    std::string presetExclude; // "PresetExclude": items the preset menus leave out
    std::shared_ptr<EffectBase> defaultOutput;
    EffectDefine* defaultOutputDefine = nullptr;
    bool defaultLoaded = false;
    bool hiddenFromMenus = false;

private:
    System::Config::ParameterSet settings_;
    System::Config::String presetExcludeParameter_;
    std::optional<System::Config::Binding> binding_;
};

class AliasDefine final : public EffectMenuDefine {
public:
    static constexpr const char* kObject = "object";
    static constexpr const char* kEffect = "effect";
    static constexpr int32_t kObjectAlias = 100;
    static constexpr int32_t kEffectAlias = 101;

    // Section "Effect.<extension>.<name>"; empty label, visible by default.
    AliasDefine(EffectService& registry, std::string aliasName, std::string aliasExtension, int32_t aliasType,
                int32_t index);

    std::string getName() const override { return name; }
    int32_t getType() const override { return type; }
    // The three below come from the effect the alias file names, read on first use and again while
    // unread; 0 while the file cannot be read.
    int32_t getMediaType() const override;
    int32_t getObjectType() const override;
    bool isFilterObject() const override;
    void createObject(int32_t layer, int32_t frame, bool filterObject) override;
    void addToObject(Edit::Object& object, EffectBase* position, int32_t flag) override;

    // "%Alias%/<name>.<extension>", expanded.
    std::string getFilePath() const;

    EffectService& registry;
    const std::string name;
    const std::string extension;
    const int32_t type;

private:
    void readInformation() const;

    mutable uint8_t mediaType_ = 0;
    mutable uint8_t objectType_ = 0;
    mutable uint8_t filterObject_ = 0;
};

class MovementDefine final : public Menu::MenuDefineBase {
public:
    static constexpr const char* kKind = "Movement";

    MovementDefine(std::shared_ptr<MovementBase> movement, int32_t index);

    std::string getName() const override;
    // The name, translated while a language is active.
    std::string getLabel() const override;

    const std::shared_ptr<MovementBase> movement;
};

} // namespace Effect
