#pragma once

// The undo service: the records of the edit in progress (the pending step), the undo history of the
// current scene, and the project's modified flag.
//
// An edit opens a step, records the before-state of everything it is about to change, changes the
// model, and commits: each record compares its state with the new one, and those that changed become
// one step at the front of the history. Undo and redo replay whole steps inside an edit scope. The
// history is the current scene's, so switching scenes switches what undo acts on.
//
// Threads: main thread only.
// Ownership: one instance, a service of the start-up order just before the edit service. The pending
// records are the service's until commit; steps belong to their scene.

#include "core/app/Config.h"
#include "core/app/Singleton.h"
#include "edit/model/UndoHistory.h"

#include <cstdint>
#include <memory>

namespace Component {
class ColorSetting;
} // namespace Component

namespace Effect {
class EffectBase;
class EffectItem;
} // namespace Effect

namespace Edit {
class Layer;
class Object;
} // namespace Edit

namespace Undo {

class UndoService : public System::SingletonAccess<UndoService> {
public:
    static constexpr const char* kSingletonName = "Undo::UndoService";

    // Settings from the settings service's state file (none: a file of its own, unsaved).
    UndoService();
    explicit UndoService(std::shared_ptr<System::IniFile> stateFile);
    ~UndoService();
    UndoService(const UndoService&) = delete;
    UndoService& operator=(const UndoService&) = delete;

    // Marks a step open and drops any pending record. An edit scope or a gesture that finds a step open
    // joins it instead (EditScope::openUndo, GestureStep), so that nothing recorded so far is lost.
    void openStep();
    void beginStep() { openStep(); }
    // Drops the pending records from index `from` on (all by default); the step stays open.
    void discardPending(std::size_t from = 0);
    // Room for `count` more object update records, for an edit that knows how many it will add.
    void reserveObjectUpdates(std::size_t count);
    // The same for object effect-list records.
    void reserveObjectEffects(std::size_t count);

    // Each appends a record with the target's state now.
    void addObjectUpdate(const std::shared_ptr<Edit::Object>& object);
    // An object about to be inserted: before, it is in no layer.
    void addObjectCreate(const std::shared_ptr<Edit::Object>& object);
    void addObjectDelete(const std::shared_ptr<Edit::Object>& object);
    // The mid-points, then every effect of the object in order.
    void addObjectSection(const std::shared_ptr<Edit::Object>& object);
    void addObjectGroup(const std::shared_ptr<Edit::Object>& object);
    void addObjectEffect(const std::shared_ptr<Edit::Object>& object);
    void addObjectFlag(const std::shared_ptr<Edit::Object>& object);
    void addObjectLayerRange(const std::shared_ptr<Edit::Object>& object);
    void addEffectUpdate(const std::shared_ptr<Effect::EffectBase>& effect);
    void addLayerUpdate(const std::shared_ptr<Edit::Layer>& layer);
    void addColorSetting(const std::shared_ptr<Component::ColorSetting>& window);
    // A record made by its caller (layer moves and layer creation of the timeline).
    void addItem(std::unique_ptr<UndoItem> item);

    // Closes the pending step: the records that changed become a step at the front of the history
    // (dropping what could be redone, then the oldest past UndoMax) and the project is modified. A
    // record whose commit throws is logged and dropped; the others still commit.
    void commit();

    // The Edit menu's undo and redo: one step, inside an edit scope. Nothing when there is no step.
    void undo();
    void redo();
    // Undo and redo of a text box: only a step that changed nothing but `item` (a typing step).
    void undoText(const Effect::EffectItem& item);
    void redoText(const Effect::EffectItem& item);
    // One record, of the item's effect, that kept only `item`.
    static bool isSingleEffectItemStep(const UndoStep& step, const Effect::EffectItem& item);

    bool isModified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }
    bool isStepOpen() const { return stepOpen_; }
    std::size_t getPendingCount() const { return pending_.size(); }
    std::int32_t getUndoMax() const { return undoMax_; }
    void setUndoMax(std::int32_t count) { undoMax_ = count; }
    // The current scene's history, or null without an edit service.
    UndoHistory* getHistory() const;

private:
    void undoStep(const char* place, const char* format, const Effect::EffectItem* textItem);
    void redoStep(const char* place, const char* format, const Effect::EffectItem* textItem);

    std::shared_ptr<System::IniFile> stateFile_;
    System::Config::ParameterSet settings_{"Undo"};
    std::int32_t undoMax_ = 100;
    System::Config::Int undoMaxParameter_{settings_, "UndoMax", &undoMax_, 100};
    System::Config::Binding binding_;
    UndoStep pending_;
    bool modified_ = false;
    bool stepOpen_ = false;
};

// Gives a window or control its undo service.
class UndoInstance {
protected:
    static UndoService* undoService() { return UndoService::Get(); }
};

} // namespace Undo
