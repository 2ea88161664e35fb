#pragma once

// The edit commands: the operations menus, the timeline, the preview, the setting window and plug-ins
// run to change the objects of the current scene. Each one is a single undo step: it finds its targets,
// writes one INFO line, opens an edit scope with its flags, records the before-state of each change,
// changes the model and lets the scope close.
//
// Threads: main thread only.

#include "edit/EditScope.h"
#include "effect/EditCommandAccess.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Effect {
class EffectItemNumber;
class EffectItemNumberGroup;
} // namespace Effect

namespace Undo {
class UndoService;
} // namespace Undo

namespace Edit {

class EditService;
class Object;
class ObjectList;
class EditMenuAccess;
class Scene;

namespace EditCommand {

using ObjectRefs = std::vector<std::shared_ptr<Object>>;
using SetUp = std::function<void(const std::shared_ptr<Object>&, EditScope&)>;
using Flag = Effect::EditScopeAccess::Flag;

// The selected objects or, with none selected, the focus object when it lies on a layer; copied so
// that the command may change the selection.
ObjectRefs getTargetObjects(const Scene& scene);

// One command's edit: the scope with its flags and its undo step, open while the frame lives. Records
// do nothing without an undo service. Closing fires the selection and frame-range events the command
// asked for after the scope has closed, so that no listener runs with the model locked.
class Frame {
public:
    Frame(EditService& service, std::uint32_t flags);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    EditScope& scope() { return *scope_; }
    Scene& scene() { return *scope_->scene; }

    void addObjectCreate(const std::shared_ptr<Object>& object);
    void addObjectDelete(const std::shared_ptr<Object>& object);
    void addObjectUpdate(const std::shared_ptr<Object>& object);
    void addObjectGroup(const std::shared_ptr<Object>& object);
    void addObjectEffect(const std::shared_ptr<Object>& object);
    void addEffectUpdate(const std::shared_ptr<Effect::EffectBase>& effect);

    // Takes the object off its layer (the layer lists drop it when the scope settles), recording its
    // deletion first when `record`.
    void detach(const std::shared_ptr<Object>& object, bool record);
    // Makes `object` the focus and raises notifyFocus, unless it is the focus already.
    void setFocus(const std::shared_ptr<Object>& object);
    // Empties the selection now; its listeners run after closing.
    void clearSelection();
    // Resets the frame range now; the timeline redraws and the range listeners run after closing.
    void resetSelectRange();

private:
    std::unique_ptr<EditScope> scope_;
    Undo::UndoService* undo_ = nullptr;
    bool selectionChanged_ = false;
    bool rangeChanged_ = false;
};

// The commands on objects. Counts in the log lines are target counts unless said otherwise.

// A new object of the named effect on `layer` from `frame` (moved past objects covering it, cut short
// before the next one), 800000 / zoom frames long; it becomes the focus. `setUp` runs on it inside
// the edit. Returns it; none when it would end past the last frame number. An unknown effect throws
// "not found effect." and leaves nothing behind.
std::shared_ptr<Object> createObject(const std::string& effectName, std::int32_t layer, std::int32_t frame,
                                     const SetUp& setUp = {});
// The set-up of a dropped media file: settles the layers and hands the file to the object's input.
SetUp droppedFileSetUp(const std::string& path);
void deleteObject();
void splitObject(std::int32_t frame);
// Cuts the targets, or with a frame range selected the parts of them inside it, into the clipboard;
// `closeUp` pulls the later objects of each layer over the gaps.
void cutObject(bool closeUp);
// Keeps only the parts of the targets inside the frame range, moved to where the range began.
void trimObject();
void copyObject();
// Inserts copies of the clipboard at `layer` and `frame`, or later where they do not fit.
void pasteObject(std::int32_t layer, std::int32_t frame);
// At the cursor layer and cursor frame.
void pasteObject();
// Copies of the targets at the same frames on the first layers below that are free there.
void duplicateObject();
bool canSeparateAudioObject();
// One audio object per audio track on the free layers below; the source keeps the picture only.
void separateAudioObject();
// Nudges the focus object's position, zoom or turn by the "Edit" settings' deltas.
void moveMediaObject(std::int32_t dx, std::int32_t dy);
void zoomMediaObject(std::int32_t direction);
void rotateMediaObject(std::int32_t direction);

// Removed spans (start, end) per layer; the objects behind each span move left over it. Used by the
// close-up cuts and the left-gap removal.
using LayerSpans = std::vector<std::pair<std::int32_t, std::pair<std::int32_t, std::int32_t>>>;
void closeGaps(Frame& frame, const LayerSpans& spans);
// Moves an object of a settled layer by `shift` frames, recorded; the caller keeps it in 32 bits.
void shiftObject(Frame& frame, const std::shared_ptr<Object>& object, std::int64_t shift);

// ---- the commands on sections and lengths (edit/command/SectionCommands.cpp). Lengths and times are
// asked through the frame length question (edit/command/FrameLengthAccess.h); a cancelled question
// changes nothing. No frame move takes an object past the 32-bit frame range: such a command moves
// nothing and warns.

// A mid-point at `frame` (moved into the first section from there that is at least two frames long);
// every keyed number item gets the value it has at `frame` there, so playback stays the same.
void createSection(const std::shared_ptr<Object>& object, std::int32_t frame);
// The same for every target that `frame` lies strictly inside a section of.
void createSection(std::int32_t frame);
// Removes the boundary at the start of section `section` (1 .. mid-points).
void deleteSection(const std::shared_ptr<Object>& object, std::int32_t section);
// The same for every target that has a boundary exactly at `frame`.
void deleteSection(std::int32_t frame);
// Closes the gap before each target; its later objects on the layer move with it.
void removeObjectLeftGap();
// Moves every object starting at `frame` or later right by the asked length.
void insertNullFrame(std::int32_t frame);
// Scales the targets to the asked length, mid-points with them, ending before the next object.
void changeObjectLength();
// Gives section `section` the asked length, moving the later points and the end.
void changeSectionLength(const std::shared_ptr<Object>& object, std::int32_t section);
// Spreads the mid-points evenly over the object, one undo step.
void changeSectionSpaceEvenly(const std::shared_ptr<Object>& object);
// Offset of mid-point `index` of `count` spread evenly over `length` frames (1 .. 2^31).
std::int32_t evenSectionOffset(std::int64_t index, std::int64_t count, std::int64_t length);
// Moves the cursor to the asked frame.
void moveToSpecifiedTime();
// Moves the cursor to the next or the previous point of the focus object.
void moveCursorToNextSection();
void moveCursorToPrevSection();
// Whether the menus offer adding or deleting a mid-point at `frame` for some target.
bool canCreateSection(const Scene& scene, std::int32_t frame);
bool canDeleteSection(const Scene& scene, std::int32_t frame);
// "中間点を追加" and "中間点を削除" at the cursor frame, "左側に詰める", "空のフレームを挿入" at
// `clickedFrame` and "長さを変更", as the timeline and the preview offer them.
void insertSectionMenu(EditMenuAccess& menu, std::int32_t clickedFrame);

// ---- the commands on names, groups, effects, switches, movements, layers and views
// (edit/command/ObjectCommands.cpp). Dialogs, the Ctrl key, the text window, the view switches and the
// plug-in handlers go through CommandDialogs (edit/command/CommandDialogs.h).

// Asks for a new name ("オブジェクト名を変更"); Cancel changes nothing.
void renameObject(const std::shared_ptr<Object>& object);
// The selected objects (two or more) into one new group.
void setGroup();
// The targets out of their groups.
void clearGroup();
// Whether the selection holds two or more objects, one of them a layer-range control.
bool canAdjustTargetLayerRange(const Scene& scene);
// Each selected layer-range control below the highest selected layer reaches exactly to it.
void adjustTargetLayerRange();
// The common step of setEffect and loadEffectAlias: `add` puts the new effects into `object` before
// `before` (none: where their kind belongs), then into each other selected object that has an effect
// of `before`'s define at its index (before that one), or without `before` whose first effect is of
// the same define as `object`'s; `replace` removes each matched effect after. Each object is recorded
// first; a failure leaves what was done.
void forEachEffectTarget(Frame& frame, const std::shared_ptr<Object>& object, Effect::EffectBase* before,
                         bool replace, const std::function<void(Object&, const Effect::EffectBase*)>& add);
// Adds the named effect before `before` (none: where its kind belongs) to `object` and to the other
// selected objects that match, removing each matched effect when `replace`. A failure part-way keeps
// what was done, as one step.
void setEffect(const std::shared_ptr<Object>& object, const std::string& effectName, Effect::EffectBase* before,
               bool replace);
void removeEffect(const std::shared_ptr<Object>& object, const std::shared_ptr<Effect::EffectBase>& effect);
// An effect's switch and lock from its block: one step each. Locking an input locks its output too.
void setEnableEffect(const std::shared_ptr<Object>& object, const std::shared_ptr<Effect::EffectBase>& effect,
                     bool enable);
void setLockEffect(const std::shared_ptr<Object>& object, const std::shared_ptr<Effect::EffectBase>& effect,
                   bool lock);
// The object's camera and clipping flags, which exclude each other: switching one on clears the other.
void setEnableCameraObject(const std::shared_ptr<Object>& object, bool enable);
void setEnableClippingObject(const std::shared_ptr<Object>& object, bool enable);
// A filter-effect object switches every effect, any other object its first one.
void setEnableObject(const ObjectRefs& objects, bool enable);
// With Ctrl down and `object` among the targets: every target; otherwise `object` alone.
void toggleEnableObject(const std::shared_ptr<Object>& object, bool enable);
void setLockObject(const ObjectRefs& objects, bool lock);
void toggleLockObject(const std::shared_ptr<Object>& object, bool lock);
// Into the item's parameters, or every member's while its item group is linked.
void setMovementSettings(const std::shared_ptr<Object>& object, Effect::EffectItemNumber& item,
                         const std::vector<double>& params);
void openMovementSetting(const std::shared_ptr<Object>& object, Effect::EffectItemNumber& item);
// Flips `linked`; switched on, the other members take over the item's movement.
void toggleMovementGroup(const std::shared_ptr<Object>& object, Effect::EffectItemNumberGroup& group,
                         Effect::EffectItemNumber& item);
// The cursor layer's lock or hide flag.
void toggleLockLayer();
// The lock flag of that layer (a layer setting window that shows another layer than the cursor's).
void toggleLockLayer(std::int32_t layer);
void toggleHideLayer();
void setGridXY(bool on);
void setCameraGrid(bool on);
void setCameraFreeView(bool on);
void setVisibleClippingObjectView(bool on);
// The object carries the built-in text effect's text: "テキストを編集" offers itself for it.
bool hasTextItem(const Object& object);
// Starts text editing of the one target; the selection is cleared either way.
void editTextObject();
// Empties the media caches and the open input files, moves the media generation on, registers the
// script effects again and runs the plug-ins' cache-clear handlers, in one scope.
void discardCache();

// ---- the alias commands (edit/command/AliasCommands.cpp). Load failures post
// "エイリアスの読み込みに失敗しました"; save failures show "エイリアスの保存に失敗しました".

// A name that may become an alias file and a registry entry: not empty, no path separator, no "..",
// no control character.
bool isValidAliasName(std::string_view name);
// The object or objects of an alias file at `layer` and `frame` (later where they do not fit); the
// first becomes the focus.
void loadObjectAlias(const std::string& path, std::int32_t layer, std::int32_t frame);
// The effects of an effect alias, added as setEffect adds one effect.
void loadEffectAlias(const std::shared_ptr<Object>& object, const std::string& path, Effect::EffectBase* before,
                     bool replace);
// Ask for a name and label, write the alias (the targets; one object without frames; one effect) and
// rebuild the registry's aliases.
void saveObjectAlias();
void saveOneObjectAlias(const std::shared_ptr<Object>& object);
void saveEffectAlias(const std::shared_ptr<Effect::EffectBase>& effect);

} // namespace EditCommand

} // namespace Edit
