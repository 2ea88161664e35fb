/*
 * Builds the Edit menu, decides which items are enabled and runs the actions that are more than
 * one call. Most items go straight to the edit commands or the edit service. A Rule attached to an
 * item is evaluated by isEnabled against the current scene whenever the menu asks, so no enabled
 * state is stored. The frame range items all write through storeRange, which redraws the timeline
 * and tells the listeners. The focus items search the scene's layers and hand the found object to
 * the edit service.
 */
#include "dialog/menu/EditMenu.h"

#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/EditWindowAccess.h"
#include "edit/ObjectList.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "plugin/common/CommonPluginService.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Menu {
namespace {

using Edit::Object;
using Edit::Scene;
namespace Command = Edit::EditCommand;

// Modifier bits combined with a key code by OR: kCtrl | kShift | 0x58 is 0x6058.
constexpr int32_t kCtrl = 0x4000;
constexpr int32_t kShift = 0x2000;

// Either a selection or a focused object will do. The focus counts only with a layer index of 0 or
// more, the same test the focus moves below make before they look up its layer.
bool hasTargets(const Scene& scene) {
    return !scene.selection.objects.empty() || (scene.focusObject && scene.focusObject->layerIndex >= 0);
}

// Both ends must be set. setRangeStart and setRangeEnd can store a negative end, and such a half
// range counts as none.
bool hasRange(const Scene& scene) {
    return scene.selectFrameStart >= 0 && scene.selectFrameEnd >= 0;
}

} // namespace

// Both services are kept by reference and used by item actions later, so they must outlive this
// menu.
EditMenu::EditMenu(Window::WindowMenu& menu, Edit::EditService& edit, Undo::UndoService& undo)
    : MenuBase(menu), edit_(edit), undo_(undo) {}

// Looks everything up afresh, so a change of scene, selection or cursor needs no notice to the
// menu. Without a scene every rule answers false, which also keeps ruled items from reaching
// actions that dereference the scene.
bool EditMenu::isEnabled(Rule rule) const {
    // The shared pointer keeps the scene alive while the reference below is in use.
    const std::shared_ptr<Scene> current = edit_.getCurrentScene();
    if (!current)
        return false;
    const Scene& scene = *current;
    const int32_t cursor = scene.cursorFrame;
    switch (rule) {
    case Rule::Targets:
        return hasTargets(scene);
    // The clipboard belongs to the project, so objects copied in one scene can be pasted in
    // another.
    case Rule::Clipboard: {
        const auto& clipboard = edit_.getProject().objectClipboard;
        return clipboard && !clipboard->objects.empty();
    }
    case Rule::Split:
        // One target that can be split is enough. An object on frames 10 to 20 qualifies with the
        // cursor on 11 to 20; on 10 the left part would have no frame.
        return scene.anyOfTargetObjects(
            [cursor](const std::shared_ptr<Object>& object) { return object->start < cursor && cursor <= object->end; });
    case Rule::Trim:
        return hasTargets(scene) && hasRange(scene);
    case Rule::Range:
        return hasRange(scene);
    case Rule::AddPoint:
        return Command::canCreateSection(scene, cursor);
    case Rule::DeletePoint:
        return Command::canDeleteSection(scene, cursor);
    // Counts the selection only: a focused object on its own is nothing to group.
    case Rule::Group:
        return scene.selection.objects.size() > 1;
    case Rule::Ungroup: {
        const auto& selected = scene.selection.objects;
        // Handled apart because all_of is true for an empty range, which would enable the item
        // with nothing selected.
        if (selected.empty())
            return scene.focusObject && scene.focusObject->layerIndex >= 0 && scene.focusObject->getGroup() != nullptr;
        // One ungrouped object in the selection is enough to disable the item.
        return std::all_of(selected.begin(), selected.end(),
                           [](const std::shared_ptr<Object>& object) { return object->getGroup() != nullptr; });
    }
    case Rule::Focus:
        return scene.focusObject != nullptr;
    case Rule::Text: {
        const auto& selected = scene.selection.objects;
        // Text is edited for one object, so a multiple selection is turned down even if the
        // focused object has text.
        if (selected.size() > 1)
            return false;
        // A single selected object goes before the focus; the focus counts only when nothing is
        // selected.
        const Object* target = !selected.empty() ? selected.front().get()
                               : scene.focusObject && scene.focusObject->layerIndex >= 0 ? scene.focusObject.get()
                                                                                         : nullptr;
        return target != nullptr && Command::hasTextItem(*target);
    }
    case Rule::Undo:
        // `position` counts the steps already undone. With 5 steps and position 2, undo and redo
        // are both enabled; at 5 only redo is, at 0 only undo.
        return scene.undoHistory.steps.size() > scene.undoHistory.position;
    case Rule::Redo:
        return scene.undoHistory.position > 0;
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return false;
}

// The order of the calls is the order on screen. Actions are kept and run at later clicks, so they
// capture values, `this` or the service, but no local that dies here.
void EditMenu::initialize() {
    Window::WindowMenuManager& manager = menu.manager();
    // An item of `parent` (the top menu or a submenu of it), a shortcut entry under this menu's label.
    auto add = [&](Window::BaseMenu& parent, std::string_view label, int32_t key, std::function<void()> action,
                   std::optional<Rule> rule = std::nullopt) {
        // The parent returns a plain item; the copy adds the manager and this menu's label, so
        // that submenu items are registered under the same category as the top ones.
        const Window::BaseMenu::Item made = parent.insertItem(label, std::move(action));
        Window::WindowMenu::Item item;
        item.menu = made.menu;
        item.id = made.id;
        item.manager = &manager;
        item.category = menu.label();
        // The rule is copied into the closure since the parameter ends with this call. Items added
        // without a rule get no enable test, so their actions must cope with any state of the
        // scene.
        if (rule)
            item.setEnable([this, rule = *rule] { return isEnabled(rule); });
        item.setShortcut(key);
    };
    // Capturing this reference by reference binds to the service itself, not to the local name, so
    // the actions stay valid after initialize returns.
    Edit::EditService& edit = edit_;
    // Reads the frame at the moment of the click, not at the build. It dereferences the current
    // scene, so one must exist by then.
    auto cursor = [&edit] { return edit.getCurrentScene()->cursorFrame; };

    {
        Window::BaseMenu move(menu, "移動");
        add(move, "次のフレームに移動", 0x27, [&edit, cursor] { edit.setCursorFrame(cursor() + 1); });
        add(move, "前のフレームに移動", 0x25, [&edit, cursor] { edit.setCursorFrame(cursor() - 1); });
        add(move, "次のセクションに移動", 0x28, [] { Command::moveCursorToNextSection(); });
        add(move, "前のセクションに移動", 0x26, [] { Command::moveCursorToPrevSection(); });
        add(move, "先頭のフレームに移動", 0x24, [&edit] { edit.setCursorFrame(0); });
        add(move, "最後のフレームに移動", 0x23, [&edit] { edit.setCursorFrame(edit.getCurrentScene()->lastFrame); });
        add(move, "選択開始フレームに移動", 0, [this] { moveToRangeStart(); });
        add(move, "選択終了フレームに移動", 0, [this] { moveToRangeEnd(); });
        move.insertSeparator();
        // One row per pair of custom moves. The pointer to member names the setting without
        // reading it, so a value changed later applies at the next click.
        struct Step {
            const char* forward;
            const char* back;
            int32_t forwardKey;
            int32_t backKey;
            std::string Edit::EditSettings::*text;
        };
        const Step steps[] = {
            {"カスタムフレーム次移動A", "カスタムフレーム前移動A", 0x22, 0x21, &Edit::EditSettings::customMoveFrameA},
            {"カスタムフレーム次移動B", "カスタムフレーム前移動B", 0, 0, &Edit::EditSettings::customMoveFrameB},
            {"カスタムフレーム次移動C", "カスタムフレーム前移動C", 0, 0, &Edit::EditSettings::customMoveFrameC},
            {"カスタムフレーム次移動D", "カスタムフレーム前移動D", 0, 0, &Edit::EditSettings::customMoveFrameD},
        };
        for (const Step& step : steps) {
            // Copied because `steps` is a local array; both directions share the setting and
            // differ only in the sign passed along.
            const auto text = step.text;
            add(move, step.forward, step.forwardKey, [&edit, text] { edit.moveCursorFrameCustom(edit.settings.*text, 1); });
            add(move, step.back, step.backKey, [&edit, text] { edit.moveCursorFrameCustom(edit.settings.*text, -1); });
        }
        move.insertSeparator();
        add(move, "指定時間に移動", 0, [] { Command::moveToSpecifiedTime(); });
    }
    menu.insertSeparator();
    add(menu, "オブジェクトを切り取り", kCtrl | 0x58, [] { Command::cutObject(false); }, Rule::Targets);
    add(menu, "オブジェクトをコピー", kCtrl | 0x43, [] { Command::copyObject(); }, Rule::Targets);
    add(menu, "オブジェクトを貼り付け", kCtrl | 0x56, [] { Command::pasteObject(); }, Rule::Clipboard);
    add(menu, "オブジェクトを削除", 0x2E, [] { Command::deleteObject(); }, Rule::Targets);
    add(menu, "オブジェクトを複製", kCtrl | 0x44, [] { Command::duplicateObject(); }, Rule::Targets);
    // The rule and the action both take the scene's cursor frame, so what was tested is what gets
    // split.
    add(menu, "オブジェクトを分割", 0x53, [cursor] { Command::splitObject(cursor()); }, Rule::Split);
    menu.insertSeparator();
    add(menu, "オブジェクトを左側に詰める", 0, [] { Command::removeObjectLeftGap(); }, Rule::Targets);
    // The same command as the plain cut above; true also closes the gap that the cut leaves.
    add(menu, "オブジェクトを切り取りして詰める", kCtrl | kShift | 0x58, [] { Command::cutObject(true); },
        Rule::Targets);
    add(menu, "オブジェクトを切り出し", kCtrl | 0x54, [] { Command::trimObject(); }, Rule::Trim);
    add(menu, "オブジェクトの長さを変更", 0, [] { Command::changeObjectLength(); }, Rule::Targets);
    add(menu, "オブジェクト名を変更", 0x71, [this] { renameTarget(); }, Rule::Targets);
    add(menu, "オブジェクトの表示・非表示", 0, [this] { toggleTargetsShown(); }, Rule::Targets);
    menu.insertSeparator();
    add(menu, "選択範囲を切り取り", 0, [this] { cutRange(false); }, Rule::Range);
    add(menu, "選択範囲を切り取りして詰める", kShift | 0x2E, [this] { cutRange(true); }, Rule::Range);
    menu.insertSeparator();
    add(menu, "クリップボードにイメージをコピー", 0, [&edit] { edit.copyFrameImage(false); });
    add(menu, "クリップボードにイメージをコピー(背景透過)", 0, [&edit] { edit.copyFrameImage(true); });
    menu.insertSeparator();
    add(menu, "オブジェクトの中間点を追加", 0x50, [cursor] { Command::createSection(cursor()); }, Rule::AddPoint);
    add(menu, "オブジェクトの中間点を削除", 0, [cursor] { Command::deleteSection(cursor()); }, Rule::DeletePoint);
    menu.insertSeparator();
    add(menu, "オブジェクトのグループ化", kCtrl | 0x47, [] { Command::setGroup(); }, Rule::Group);
    add(menu, "オブジェクトのグループ解除", kCtrl | kShift | 0x47, [] { Command::clearGroup(); }, Rule::Ungroup);
    menu.insertSeparator();
    {
        Window::BaseMenu range(menu, "フレーム範囲選択");
        add(range, "現在のフレームを選択開始フレームにする", 0xDB, [this] { setRangeStart(); });
        add(range, "現在のフレームを選択終了フレームにする", 0xDD, [this] { setRangeEnd(); });
        // The only one of the three with a rule: setting an end is possible without a range,
        // clearing is not.
        add(range, "フレーム範囲選択を解除", 0, [this] { clearRange(); }, Rule::Range);
    }
    {
        Window::BaseMenu select(menu, "オブジェクト複数選択");
        add(select, "全てのオブジェクトを選択", 0, [&edit] { edit.selectAllObject(); });
        add(select, "現在のフレーム以降に開始するオブジェクトを選択", 0, [&edit] { edit.selectAfterObject(); });
        add(select, "現在のフレーム以前に終了するオブジェクトを選択", 0, [&edit] { edit.selectBeforeObject(); });
    }
    menu.insertSeparator();
    add(menu, "現在のフレームのオブジェクトを選択", 0x09, [this] { focusObjectAtCursor(); });
    add(menu, "次のオブジェクトを選択", 0xBE, [this] { focusNextObject(); });
    add(menu, "前のオブジェクトを選択", 0xBC, [this] { focusPreviousObject(); });
    menu.insertSeparator();
    {
        Window::BaseMenu media(menu, "メディア操作");
        // The arguments are steps in x, then y, with y growing downwards: up is (0, -1), right is
        // (1, 0).
        add(media, "メディアを上に移動", 0x68, [] { Command::moveMediaObject(0, -1); }, Rule::Focus);
        add(media, "メディアを下に移動", 0x62, [] { Command::moveMediaObject(0, 1); }, Rule::Focus);
        add(media, "メディアを左に移動", 0x64, [] { Command::moveMediaObject(-1, 0); }, Rule::Focus);
        add(media, "メディアを右に移動", 0x66, [] { Command::moveMediaObject(1, 0); }, Rule::Focus);
        add(media, "メディアを拡大", 0x6B, [] { Command::zoomMediaObject(1); }, Rule::Focus);
        add(media, "メディアを縮小", 0x6D, [] { Command::zoomMediaObject(-1); }, Rule::Focus);
        add(media, "メディアを左回転", 0x6F, [] { Command::rotateMediaObject(-1); }, Rule::Focus);
        add(media, "メディアを右回転", 0x6A, [] { Command::rotateMediaObject(1); }, Rule::Focus);
        media.insertSeparator();
        add(media, "テキストを編集", kCtrl | 0x45, [] { Command::editTextObject(); }, Rule::Text);
    }
    // The registrations closed with the plug-ins' start, so the list is the same at every build.
    if (Plugin::CommonPluginService* plugins = Plugin::CommonPluginService::current()) {
        using Kind = Plugin::CommonPluginService::MenuKind;
        const auto& entries = plugins->getMenuList(Kind::Edit);
        // Without entries the submenu is left out altogether, so no empty one appears.
        if (!entries.empty()) {
            Window::BaseMenu submenu(menu, "プラグイン");
            // The number of items is fixed here, while names and callbacks are asked for later by
            // index. Both functions fetch the service again and cope with its absence, since they
            // can run after it has gone.
            Window::WindowMenu::ItemList& list = menu.insertItemList(
                submenu.menu(), static_cast<int32_t>(entries.size()),
                [](int32_t index) {
                    if (Plugin::CommonPluginService* service = Plugin::CommonPluginService::current())
                        service->editMenuCallback(index);
                },
                [] {
                    std::vector<std::string> names;
                    if (Plugin::CommonPluginService* service = Plugin::CommonPluginService::current())
                        for (const auto& entry : service->getMenuList(Kind::Edit))
                            names.push_back(entry.name);
                    return names;
                });
            list.nested = true;
            list.registerShortcuts(menu);
        }
    }
    menu.insertSeparator();
    add(menu, "元に戻す", kCtrl | 0x5A, [this] { undo(); }, Rule::Undo);
    add(menu, "やり直し", kCtrl | kShift | 0x5A, [this] { redo(); }, Rule::Redo);
    menu.insertSeparator();
    add(menu, "キャッシュを破棄", 0x74, [] { Command::discardCache(); });
}

// Without a full range this goes to frame 0, and moveToRangeEnd to the last frame, so both items
// always have a destination.
void EditMenu::moveToRangeStart() {
    const Scene& scene = *edit_.getCurrentScene();
    edit_.setCursorFrame(hasRange(scene) ? scene.selectFrameStart : 0);
}

void EditMenu::moveToRangeEnd() {
    const Scene& scene = *edit_.getCurrentScene();
    edit_.setCursorFrame(hasRange(scene) ? scene.selectFrameEnd : scene.lastFrame);
}

void EditMenu::cutRange(bool closeGap) {
    // The service selects what overlaps the range and cuts; it does nothing without a range.
    edit_.selectObjectInFrameRange(closeGap);
}

// Acts only on exactly one target; with several selected the item is enabled, yet nothing is
// renamed.
void EditMenu::renameTarget() {
    const Command::ObjectRefs targets = Command::getTargetObjects(*edit_.getCurrentScene());
    if (targets.size() == 1)
        Command::renameObject(targets.front());
}

void EditMenu::toggleTargetsShown() {
    const Command::ObjectRefs targets = Command::getTargetObjects(*edit_.getCurrentScene());
    if (targets.empty())
        return;
    // The first target decides: a hidden one shows them all, a shown one hides them all.
    const Object& first = *targets.front();
    // Whether an object is shown is read from the flag of its first effect; an object without
    // effects counts as shown.
    const bool firstDisabled = !first.effects.empty() && first.effects.front()->disable;
    // The argument means enable, so a disabled first target passes true. A mixed selection ends up
    // uniform: with the first shown and the second hidden, both become hidden.
    Command::setEnableObject(targets, firstDisabled);
}

// Keeps the stored start at or before the end. With a last frame of 100 and the cursor on 30, an
// end of 50 gives 30 to 50, while an end of 20 or none gives 30 to 100. With the cursor on 120 and
// no end, the range becomes 100 to 120. A negative cursor leaves the end unset.
void EditMenu::setRangeStart() {
    const Scene& scene = *edit_.getCurrentScene();
    const int32_t c = scene.cursorFrame;
    const int32_t e = scene.selectFrameEnd;
    const int32_t last = scene.lastFrame;
    if (c < 0)
        storeRange(c, -1);
    else if (e >= 0 && c <= e)
        storeRange(c, e);
    else if (c <= last)
        storeRange(c, last);
    else
        storeRange(last, c);
}

// A start behind the cursor's frame is dropped in favour of 0: with the cursor on 50, a start of
// 30 gives 30 to 50, a start of 60 or none gives 0 to 50.
void EditMenu::setRangeEnd() {
    const Scene& scene = *edit_.getCurrentScene();
    const int32_t c = scene.cursorFrame;
    const int32_t s = scene.selectFrameStart;
    if (c < 0)
        storeRange(-1, c);
    else if (s >= 0 && s <= c)
        storeRange(s, c);
    else
        storeRange(0, c);
}

void EditMenu::clearRange() {
    storeRange(-1, -1);
}

// The one place in this menu that writes the range, so that redraw and notice cannot be forgotten.
void EditMenu::storeRange(int32_t start, int32_t end) {
    Scene& scene = *edit_.getCurrentScene();
    // An unchanged range causes neither a redraw nor an event.
    if (scene.selectFrameStart == start && scene.selectFrameEnd == end)
        return;
    // Both ends are stored before anyone is told, so the timeline and the listeners never see a
    // new start with an old end.
    scene.selectFrameStart = start;
    scene.selectFrameEnd = end;
    if (Edit::TimelineAccess* timeline = Edit::getTimelineAccess())
        timeline->redrawSelectRange();
    if (Event::EventService* events = Event::EventService::Get())
        events->selectRange.notify(start, end);
}

// Repeated use walks through the objects under the cursor, layer by layer. With 5 layers and the
// focus on layer 2 under the cursor, the search order is 3, 4, 0, 1, 2; otherwise it starts at
// layer 0.
void EditMenu::focusObjectAtCursor() {
    const std::shared_ptr<Scene> current = edit_.getCurrentScene();
    const Scene& scene = *current;
    // lastLayer is an index, hence the + 1; the size keeps the search within the layers that
    // exist.
    const int32_t count = std::min(scene.lastLayer + 1, static_cast<int32_t>(scene.layers.size()));
    if (count <= 0)
        return;
    const int32_t cursor = scene.cursorFrame;
    const std::shared_ptr<Object>& focus = scene.focusObject;
    int32_t first = 0;
    if (focus && focus->layerIndex >= 0 && focus->start <= cursor && cursor <= focus->end)
        first = focus->layerIndex + 1;
    for (int32_t i = 0; i < count; ++i) {
        // The remainder wraps past the last layer: with the focus on layer 4 of 5, the search
        // starts at 5 % 5 = 0.
        const int32_t layer = (first + i) % count;
        std::shared_ptr<Object> found = scene.getLayer(layer).findObjectAt(cursor);
        if (!found)
            continue;
        // Coming round to the focused object means that no other lies under the cursor, so the
        // focus is left as it is.
        if (found != focus)
            edit_.setFocusObject(found);
        return;
    }
}

// Takes the first object in the layer's list that ends after the focused one, so the list has to
// be in frame order. With the focus on 10 to 20, `after` is 21: the focused object is passed over
// and one on 30 to 40 is taken.
void EditMenu::focusNextObject() {
    const std::shared_ptr<Scene> current = edit_.getCurrentScene();
    // A copy of the pointer, so the object stays alive whatever happens to the scene's own focus.
    const std::shared_ptr<Object> focus = current->focusObject;
    if (!focus || focus->layerIndex < 0)
        return;
    // Widened first, since adding 1 to the largest 32-bit end would overflow.
    const int64_t after = static_cast<int64_t>(focus->end) + 1;
    for (const std::shared_ptr<Object>& object : current->getLayer(focus->layerIndex).objects) {
        if (object->end >= after) {
            edit_.setFocusObject(object);
            edit_.setCursorFrame(object->start);
            return;
        }
    }
}

// Remembers the last object that starts before the focused one and stops at the first that does
// not; this too needs the list in order of start. With starts 0, 30 and 60 and the focus on 60,
// the object at 30 is taken.
void EditMenu::focusPreviousObject() {
    const std::shared_ptr<Scene> current = edit_.getCurrentScene();
    const std::shared_ptr<Object> focus = current->focusObject;
    if (!focus || focus->layerIndex < 0)
        return;
    std::shared_ptr<Object> previous;
    for (const std::shared_ptr<Object>& object : current->getLayer(focus->layerIndex).objects) {
        if (object->start >= focus->start)
            break;
        previous = object;
    }
    // The focused object is the first on its layer: focus and cursor stay where they are.
    if (!previous)
        return;
    edit_.setFocusObject(previous);
    edit_.setCursorFrame(previous->start);
}

void EditMenu::undo() {
    undo_.undo();
}

void EditMenu::redo() {
    undo_.redo();
}

} // namespace Menu
