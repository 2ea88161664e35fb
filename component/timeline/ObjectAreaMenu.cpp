// The object area's right-click menus and its file drops. A right click builds the empty-place menu
// (creating, pasting, inserting frames, cutting the frame range, selecting) or the object menu (the
// commands on the targets) on the spot; a guide line marks the clicked frame until the menu closes.
// Dropped files become objects from the layer under the pointer down, one layer per file.

#include "component/Forwarders.h"
#include "component/timeline/DroppedFile.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/file/File.h"
#include "dialog/ErrorBox.h"
#include "edit/ObjectList.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "platform/KeyMap.h"
#include "plugin/common/CommonPluginService.h"
#include "window/ToolTips.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <exception>
#include <string>

namespace Component {

namespace {

using Effect::EffectService;
namespace Command = Edit::EditCommand;

// The clipboard may be unset, so it is tested before its object list is read. A clipboard with an
// empty list also counts as nothing to paste.
bool clipboardHoldsObjects(Edit::EditService& edit) {
    const auto& clipboard = edit.getProject().objectClipboard;
    return clipboard && !clipboard->objects.empty();
}

// The general plug-ins' entries of one kind under "プラグイン", in registration order; nothing when none
// registered. Each runs as an edit section of its plug-in, on what the right click selected or made
// the cursor layer.
void insertPluginMenu(Window::BaseMenu& menu, Plugin::CommonPluginService::MenuKind kind) {
    // The service can be null, here and again when an entry is run, so both places test it.
    const Plugin::CommonPluginService* plugins = Plugin::CommonPluginService::current();
    if (plugins == nullptr || plugins->getMenuList(kind).empty())
        return;
    // Built only after the early return, so the menu never shows an empty plug-in submenu.
    Window::BaseMenu submenu(menu, "プラグイン");
    const auto& entries = plugins->getMenuList(kind);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string label;
        // The registered name as it is: an "&" in it is no mnemonic.
        for (const char c : entries[i].name) {
            // A doubled "&" is how a menu label spells a literal one: "A&B" goes in as "A&&B".
            label += c;
            if (c == '&')
                label += '&';
        }
        // The entry keeps the kind and the position in the registration list, not a reference to
        // the plug-in, and looks the service up again when it runs. The index therefore has to
        // match the order of getMenuList(kind).
        submenu.insertItem(label, [kind, index = static_cast<std::int32_t>(i)] {
            if (Plugin::CommonPluginService* service = Plugin::CommonPluginService::current())
                service->menuCallback(kind, index);
        });
    }
}

} // namespace

// ---- context menu

void EditLayerObjectControl::procContextMenu(int32_t x, int32_t y) {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    Edit::Scene& scene = owner_.scene();
    // With Ctrl held the hit test is skipped, so a click on an object is handled like one on an
    // empty place. The flag also enables the selection submenu there.
    const bool control = (modifiers() & Platform::ModControl) != 0;
    const auto layerCount = static_cast<std::int32_t>(scene.layers.size());
    // Keeps the layer within the existing ones: with 10 layers, a click at layer 12 gives 9. The
    // inner max keeps the upper bound at 0 when the scene has no layers, as clamp needs a bound
    // not below the lower one.
    const std::int32_t layer = std::clamp(layerAt(y), 0, std::max(layerCount - 1, 0));
    const std::shared_ptr<Edit::Object> clicked = control ? nullptr : hitTestObject(x, y);
    std::int32_t midPoint = -1;
    if (clicked) {
        // The click selection has to come before the menu is chosen below, since that choice reads
        // the scene's selection.
        edit->clickSelectObject(this, clicked, edit->settings.clickLayerObjectSelectGroup != 0);
        midPoint = findNearestSection(*clicked, x);
    } else if (edit->setCursorLayer(layer)) {
        owner_.refreshView(false, true, false, false, -1);
    }
    const std::int32_t frame = snapFrame(frameAt(x));
    drawGuideLine(frame);
    // Splitting and adding a section can follow the cursor instead of the click: with the cursor
    // at 90 and a click at 120, the setting gives 90, otherwise 120. Pasting uses the clicked
    // frame either way.
    const std::int32_t splitFrame =
        edit->settings.addSectionSplitByCursorFrame != 0 ? scene.cursorFrame : frame;

    Window::PopupMenu menu;
    // The selection decides, not the clicked object. When objects are still selected after a click
    // that hit none, the object menu opens with a null `clicked` and a `midPoint` of -1.
    if (scene.selection.objects.empty())
        fillEmptyPlaceMenu(menu, layer, frame, control);
    else
        fillObjectMenu(menu, layer, frame, splitFrame, clicked, midPoint);
    menu.show([this] { restoreOverlay(); });
}

// Dereferences the edit service without a test; procContextMenu has already returned if it is
// null.
void EditLayerObjectControl::fillEmptyPlaceMenu(Window::PopupMenu& menu, std::int32_t layer,
                                                std::int32_t frame, bool control) {
    Edit::EditService& edit = *editService();
    const Edit::Scene& scene = owner_.scene();
    EditMenuInsert insert(menu);
    {
        Window::BaseMenu media(menu, "メディアオブジェクトを追加");
        Menu::insertObjectAddMenu(media, layer, frame, EffectService::kMediaObjectMode);
    }
    {
        Window::BaseMenu filters(menu, "フィルタオブジェクトを追加");
        Menu::insertObjectAddMenu(filters, layer, frame, EffectService::kFilterObjectMode);
    }
    menu.insertSeparator();
    {
        Window::BaseMenu effects(menu, "フィルタ効果を追加");
        Menu::insertObjectAddMenu(effects, layer, frame, EffectService::kFilterEffectMode);
    }
    menu.insertSeparator();
    // Layer and frame are captured by value because the entry runs after this function has
    // returned.
    insert.insertItem(
        "貼り付け", [layer, frame] { Command::pasteObject(layer, frame); }, clipboardHoldsObjects(edit));
    insert.insertItem(
        "空のフレームを挿入", [frame] { Command::insertNullFrame(frame); }, true);
    menu.insertSeparator();
    // A range needs both ends at 0 or above: 0 to 0 counts, 10 to -1 does not.
    const bool range = scene.selectFrameStart >= 0 && scene.selectFrameEnd >= 0;
    insert.insertItem(
        "選択範囲を切り取り", [] { Edit::EditService::Get()->selectObjectInFrameRange(false); }, range);
    insert.insertItem(
        "選択範囲を切り取りして詰める", [] { Edit::EditService::Get()->selectObjectInFrameRange(true); },
        range);
    menu.insertSeparator();
    {
        Window::BaseMenu select(menu, "オブジェクト選択");
        select.insertItem("全てのオブジェクトを選択", [this] { selectAllObject(); });
        select.insertItem("現在のフレーム以降に開始するオブジェクトを選択", [this] { selectAfterObject(); });
        select.insertItem("現在のフレーム以前に終了するオブジェクトを選択", [this] { selectBeforeObject(); });
        const std::int32_t position = menu.getSubMenuPosition(select);
        // The submenu is usable only when Ctrl was held. The position is tested first because a
        // negative one would turn into a huge index in the cast.
        if (position >= 0)
            menu.menu()->items()[static_cast<std::size_t>(position)].enabled = control;
    }
    insertPluginMenu(menu, Plugin::CommonPluginService::MenuKind::Layer);
    menu.insertSeparator();
    owner_.appendContextMenu(menu);
}

void EditLayerObjectControl::fillObjectMenu(Window::PopupMenu& menu, std::int32_t layer, std::int32_t frame,
                                            std::int32_t splitFrame,
                                            const std::shared_ptr<Edit::Object>& clicked,
                                            std::int32_t midPoint) {
    Edit::EditService& edit = *editService();
    const Edit::Scene& scene = owner_.scene();
    EditMenuInsert insert(menu);
    // Without a selection, the focused object serves as the target, but only while it sits on a
    // layer; a negative layer index rules it out.
    const bool targets = !scene.selection.objects.empty() ||
                         (scene.focusObject != nullptr && scene.focusObject->layerIndex >= 0);
    const bool range = scene.selectFrameStart >= 0 && scene.selectFrameEnd >= 0;
    insert.insertItem(
        "切り取り", [] { Command::cutObject(false); }, targets);
    insert.insertItem(
        "コピー", [] { Command::copyObject(); }, targets);
    insert.insertItem(
        "貼り付け", [layer, frame] { Command::pasteObject(layer, frame); }, clipboardHoldsObjects(edit));
    insert.insertItem(
        "削除", [] { Command::deleteObject(); }, targets);
    insert.insertItem(
        "複製", [] { Command::duplicateObject(); }, targets);
    // One fitting target is enough. An object from 10 to 20 can be split at 11 through 20; at 10
    // nothing would remain on the left side.
    const bool splittable =
        scene.anyOfTargetObjects([splitFrame](const std::shared_ptr<Edit::Object>& object) {
            return object->start < splitFrame && splitFrame <= object->end;
        });
    insert.insertItem(
        "分割", [splitFrame] { Command::splitObject(splitFrame); }, splittable);
    menu.insertSeparator();
    insert.insertItem(
        "左側に詰める", [] { Command::removeObjectLeftGap(); }, targets);
    insert.insertItem(
        "切り取りして詰める", [] { Command::cutObject(true); }, targets);
    insert.insertItem(
        "切り出し", [] { Command::trimObject(); }, targets && range);
    insert.insertItem(
        "長さを変更", [] { Command::changeObjectLength(); }, targets);
    menu.insertSeparator();
    // This entry is left out when it does not apply, whereas most others stay in the menu and
    // carry a condition.
    if (clicked && Command::canSeparateAudioObject())
        insert.insertItem(
            "音声を分離", [] { Command::separateAudioObject(); }, true);
    // Acts on the clicked object alone, not on the whole selection. The captured shared pointer
    // keeps that object alive as long as the entry exists.
    insert.insertItem(
        "オブジェクト名を変更", [clicked] { Command::renameObject(clicked); }, clicked != nullptr);
    insertPluginMenu(menu, Plugin::CommonPluginService::MenuKind::Object);
    menu.insertSeparator();
    if (Command::canAdjustTargetLayerRange(scene)) {
        insert.insertItem(
            "対象レイヤー範囲を調整", [] { Command::adjustTargetLayerRange(); }, true);
        // Added together with its entry, so that two separators do not meet when the entry is
        // absent.
        menu.insertSeparator();
    }
    insert.insertItem(
        "中間点を追加", [clicked, splitFrame] { Command::createSection(clicked, splitFrame); },
        clicked && clicked->hasLongSectionFrom(splitFrame));
    // Section 0 has no boundary before it to remove, and -1 means no object was hit. With two
    // boundaries, 1 and 2 are accepted and 3 is not.
    insert.insertItem(
        "中間点を削除", [clicked, midPoint] { Command::deleteSection(clicked, midPoint); },
        clicked && midPoint > 0 && midPoint <= static_cast<std::int32_t>(clicked->boundaries.size()));
    menu.insertSeparator();
    edit.insertObjectGroupMenu(insert);
    menu.insertSeparator();
    insert.insertItem(
        "エイリアスを作成", [] { Command::saveObjectAlias(); }, targets);
}

// ---- file drops

bool EditLayerObjectControl::procDragOver(int32_t x, int32_t y, Window::DropRecord& record) {
    (void)y;
    // Only the first file decides whether the drag is accepted; the others are not looked at here.
    if (record.files.empty() || !isDroppableFile(record.files.front()))
        return false;
    drawGuideLine(snapFrame(frameAt(x)));
    Window::POINT at = record.point;
    // Moves the tip down by the cursor's height so that the pointer does not cover it.
    at.y += Window::ToolTips::cursorHeight();
    Window::ToolTips::show(at, translateWindowText("レイヤーに追加"), 0);
    return true;
}

void EditLayerObjectControl::procDragLeave() {
    restoreOverlay();
}

bool EditLayerObjectControl::procDrop(int32_t x, int32_t y, Window::DropRecord& record) {
    Edit::EditService* edit = editService();
    if (edit == nullptr || record.files.empty())
        return false;
    // Takes away the guide line that procDragOver drew, before the new objects are placed.
    restoreOverlay();
    const std::vector<std::string>& files = record.files;
    // Only a single file dropped on an empty scene adjusts the scene settings. This has to precede
    // the placing, after which the scene would no longer count as empty.
    if (edit->settings.adjustSceneByDropFile != 0 && isEmptyScene(owner_.scene()) && files.size() == 1)
        edit->updateSceneSetting(files.front());
    // The layer has a lower bound only: -1 becomes 0, while a drop below the last layer passes its
    // index on, unlike in the context menu. The frame is worked out after any change to the scene
    // settings.
    return placeDroppedFiles(files, std::max(layerAt(y), 0), snapFrame(frameAt(x)),
                             owner_.settings.separateVideoAudio != 0);
}

} // namespace Component
