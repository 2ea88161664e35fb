/*
 * Shows the objects found at the cursor frame, at most one per layer, as rows that can be
 * selected, locked and switched on or off. rebuild() collects the objects that pass the options
 * and binds each row to one of them, making new rows only when their number changes. Object,
 * cursor and scene events lead to rebuild(); selection and focus events lead only to a repaint,
 * which is enough because a row reads its selected state from the scene while painting. Clicks and
 * menu commands go to the edit service and EditCommand, not to the list itself.
 */
#include "component/timeline/ObjectListComponent.h"

#include "component/ComponentWiring.h"
#include "component/Forwarders.h"
#include "core/app/SettingService.h"
#include "edit/ObjectList.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "platform/KeyMap.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <string_view>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
using Bitmaps = Resource::BitmapList;
using Effect::EffectBase;

// Falls back to a fresh IniFile, so the options binding gets an object even without a settings
// service or state file.
std::shared_ptr<System::IniFile> stateFileOrOwn() {
    Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr && settings->stateFile() ? settings->stateFile()
                                                        : std::make_shared<System::IniFile>();
}

// Reads the modifiers of the message being handled, so the answer belongs to that click and not to
// a later key state.
bool controlHeld() {
    return (Window::WindowHandle::currentMessage().modifiers & Platform::ModControl) != 0;
}

// The first effect decides an object's kind, icon and switch states. Null for an object without
// effects, which callers have to handle.
const EffectBase* firstEffect(const Edit::Object& object) {
    return object.effects.empty() ? nullptr : object.effects.front().get();
}

} // namespace

// ---- options

ObjectListOptions::ObjectListOptions() : ObjectListOptions(stateFileOrOwn()) {}

ObjectListOptions::ObjectListOptions(std::shared_ptr<System::IniFile> stateFile)
    : binding_(set_, std::move(stateFile)) {}

// An object has to pass two tests: the option for its kind, then the one for picture or sound.
// Objects without effects or of another effect type are not listed.
bool ObjectListOptions::lists(const Edit::Object& object) const {
    const EffectBase* first = firstEffect(object);
    if (first == nullptr)
        return false;
    switch (first->effectType) {
    case EffectBase::kInput:
        if (displayMediaObject == 0)
            return false;
        break;
    case EffectBase::kControl:
        if (displayControlObject == 0)
            return false;
        break;
    case EffectBase::kFilter:
        if (displayFilterObject == 0)
            return false;
        break;
    default:
        return false;
    }
    // kVideoAudio counts as video alone: with video shown and audio hidden, such an object is
    // still listed.
    const bool video = first->mediaType == EffectBase::kVideo || first->mediaType == EffectBase::kVideoAudio;
    return (video ? displayVideoObject : displayAudioObject) != 0;
}

// ---- a row

ObjectButtonControl::ObjectButtonControl(ObjectListComponent& owner)
    : ButtonControl(owner.list.itemContainer, 0, 0, 0, Window::Style::ListItemHeight + 2),
      ListItemBase(owner.list, this),
      strip(*this, 6 - 2 * Window::Style::ListItemHeight, 3, 0, Window::Style::ListItemHeight - 6),
      lockSwitch(strip, 0, 0, Window::Style::ListItemHeight - 6, Window::Style::ListItemHeight - 6),
      showSwitch(strip, Window::Style::ListItemHeight - 3, 0, Window::Style::ListItemHeight - 6, 0),
      owner_(owner) {
    takesContextMenu = true;
    if (bitmapList != nullptr) {
        lockSwitch.checkedBitmap = &(*bitmapList)[Bitmaps::LockClosed];
        lockSwitch.uncheckedBitmap = &(*bitmapList)[Bitmaps::LockOpen];
    }
    lockSwitch.tooltipText = translateWindowText("プレビュー編集の操作をロック");
    lockSwitch.brushSelector = [this](bool) -> const Media::Brush& { return stateBrush(); };
    // The callbacks look up object when they run, so bind() can give the row another object
    // without setting them again. Until the first bind() it is null, hence the test.
    lockSwitch.setCheckCallback([this](Control::CheckButtonControl& button) {
        if (object)
            Edit::EditCommand::toggleLockObject(object, button.checked);
    });
    showSwitch.setCheckCallback([this](Control::CheckButtonControl& button) {
        if (object)
            Edit::EditCommand::toggleEnableObject(object, button.checked);
    });
    clickCallback = [this](Control::ButtonControl&) { click(); };
}

// Names are compared with the effect's stored name, not its translated display name. A name that
// matches none of them gets the general icon of its kind.
Resource::BitmapList::Entry ObjectButtonControl::iconOf(const Edit::Object& object) {
    const EffectBase* first = firstEffect(object);
    if (first == nullptr)
        return Bitmaps::Gear;
    const std::string_view name = first->name;
    switch (first->effectType) {
    case EffectBase::kInput:
        // Tested before the names, so a clipping object shows the scissors whatever its media is.
        if (object.clipping)
            return Bitmaps::Scissors;
        if (name == "動画ファイル" || name == "シーン")
            return Bitmaps::FilmStrip;
        if (name == "テキスト")
            return Bitmaps::LetterT;
        return first->mediaType == EffectBase::kAudio ? Bitmaps::Speaker : Bitmaps::Picture;
    case EffectBase::kControl:
        if (name == "カメラ制御")
            return Bitmaps::CameraWhite;
        if (name == "グループ制御" || name == "グループ制御(音声)")
            return Bitmaps::StackedSquares;
        return Bitmaps::Gear;
    case EffectBase::kFilter:
        return first->mediaType == EffectBase::kVideo ? Bitmaps::Sparkles : Bitmaps::Gear;
    default:
        return Bitmaps::Gear;
    }
}

// Runs for every row on each rebuild, also when only the cursor moved. The icon and tooltip are
// therefore worked out only for a different object, and the tooltip is translated again only when
// the row changes between filter and other objects.
void ObjectButtonControl::bind(const std::shared_ptr<Edit::Object>& next) {
    const EffectBase* first = firstEffect(*next);
    if (next != object) {
        object = next;
        icon = iconOf(*object);
        const bool filter = first != nullptr && first->effectType == EffectBase::kFilter;
        if (showSwitch.tooltipText.empty() || filter != filterTooltip_)
            showSwitch.tooltipText =
                translateWindowText(filter ? "フィルタ効果の有効・無効" : "オブジェクトの表示・非表示");
        filterTooltip_ = filter;
    }
    // Refreshed even for the same object, since lock and disable can change while the row stays
    // bound to it. Without an effect both switches are off; the lock is hidden for pure audio.
    lockSwitch.checked = first != nullptr && first->lock;
    lockSwitch.visible = first == nullptr || first->mediaType != EffectBase::kAudio;
    showSwitch.checked = first != nullptr && !first->disable;
}

// Takes the watch only when no key is being watched, so a further click in the same Control
// selection leaves the first watcher in place.
void ObjectButtonControl::watchControlKey() {
    if (Edit::ClickInputAccess* input = Edit::getClickInputAccess();
        input != nullptr && input->getWatchedKey() == 0)
        input->setKeyWatcher(this, Edit::ClickInputAccess::kControlKey);
}

// A plain click moves the focus and then selects. A Control click on a selected object takes it
// out of the selection and ends there; on another object it goes on to select it.
void ObjectButtonControl::click() {
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr || !object)
        return;
    Edit::Scene& scene = *edit->getCurrentScene();
    if (controlHeld()) {
        if (!scene.selection.objects.empty() || !scene.focusObject) {
            if (object->selected) {
                scene.selection.removeObject(*object);
                if (Event::EventService* events = Event::EventService::Get())
                    events->selectObject.notify();
                return;
            }
        } else {
            // Nothing is selected yet but an object has the focus, and the list paints that one as
            // selected. It is selected first, so a Control click on B with the focus on A asks for
            // A and then B.
            edit->selectObject(scene.focusObject, true);
            watchControlKey();
        }
    } else {
        edit->setFocusObject(object);
    }
    if (edit->selectObject(object, true))
        watchControlKey();
}

void ObjectButtonControl::procKeyRelease() {
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->updateSelectByClick(this);
}

// A cancelled drag ends the click selection the same way as releasing the key.
void ObjectButtonControl::procDragCancel() {
    ButtonControl::procDragCancel();
    procKeyRelease();
}

void ObjectButtonControl::procContextMenu(int32_t x, int32_t y) {
    Edit::EditService* edit = Edit::EditService::Get();
    // Selects the row first so the menu acts on the object under the pointer. With Control held
    // and a selection present, that selection is left as it is.
    if (edit != nullptr && object && (!controlHeld() || edit->getCurrentScene()->selection.objects.empty()))
        if (edit->selectObject(object, true))
            watchControlKey();
    // Last: the menu's command may rebuild the list and this row with it.
    owner_.procContextMenu(x, y);
}

void ObjectButtonControl::procMouseHover() {
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr || !object || object->effects.empty())
        return;
    Window::ToolTips::showAtCursor(
        edit->getLayerName(object->layerIndex) + " : " + object->effects.front()->getDisplayName(), 0);
}

void ObjectButtonControl::procMove() {}

void ObjectButtonControl::procPaint() {
    const int32_t w = fullRect.width, h = fullRect.height;
    if (!canPaint() || w <= 0 || h <= 0 || !object)
        return;
    const int32_t r = Window::Style::ListItemHeight;
    {
        PaintScope scope(*this);
        const Edit::EditService* edit = Edit::EditService::Get();
        const Edit::Scene* scene = edit != nullptr ? edit->getCurrentScene().get() : nullptr;
        // With an empty selection the focused object is painted as selected instead.
        const bool selected =
            scene != nullptr &&
            (scene->selection.objects.empty() ? scene->focusObject == object : object->selected);
        fillRectangle(0, 0, w, r,
                      brush(selected  ? Brushes::ButtonBodySelect
                            : hovered ? Brushes::ButtonBodyHover
                                      : Brushes::ButtonBody));
        if (bitmapList != nullptr)
            drawBitmap((*bitmapList)[icon], 3, 3, r - 3, r - 3, 1.0f, Media::BitmapInterpolationMode::Linear);
        const std::vector<std::shared_ptr<EffectBase>>& effects = object->effects;
        const std::string* text = &object->name;
        // An object without its own name shows its first effect's name. A filter object that holds
        // further effects shows the second one's, as the first is only the container. text points
        // either at the object's name or at nameText_, so no string is copied.
        if (text->empty() && !effects.empty()) {
            const bool placeholder =
                std::string_view(effects.front()->name) == "フィルタオブジェクト" && effects.size() >= 2;
            (placeholder ? effects[1] : effects.front())->writeDisplayName(nameText_);
            text = &nameText_;
        }
        if (Resource::TextFormat* font = Control::controlFont()) {
            // Leaves r on the left for the icon and 2 * r - 6 on the right for the switches, the
            // offset given to strip. With r 24 and w 200 the text is 134 wide and ends at 158,
            // where the switches begin.
            const int32_t width = std::max(w - 3 * r + 6, 0);
            name_.layout(*font, *text, static_cast<float>(width));
            drawTextLayout(r, (r - name_.height) / 2, width, r, *name_.layoutObject.get(),
                           brush(enabled ? Brushes::Text : Brushes::TextDisable));
        }
        // The constructor makes a row 2 pixels higher than r; this fills that rest as a line
        // between rows.
        if (h > r)
            fillRectangle(0, r, w, h, brush(Brushes::Grouping));
    }
    // Painted after the row's own scope has closed, or the background would cover them.
    lockSwitch.procPaint();
    showSwitch.procPaint();
}

// ---- the window

ObjectListComponent::ObjectListComponent(const Window::DockBuiltin& builtin)
    : HeaderListWindow(builtin, "オブジェクトリスト") {
    takesContextMenu = true;
    if (Event::EventService* events = eventService()) {
        addListener(events->objectChange, [this](const std::shared_ptr<Edit::Object>&) { rebuild(); });
        addListener(events->cursorFrame, [this](int) { rebuild(); });
        addListener(events->changeScene, [this](int) { rebuild(); });
        addListener(events->selectObject, [this] { repaintList(); });
        addListener(events->focusObject, [this](const std::shared_ptr<Edit::Object>&) { repaintList(); });
    }
    controls.updateLayout();
    rebuild();
}

void ObjectListComponent::rebuild() {
    Edit::EditService* edit = editService();
    objects.clear();
    if (edit != nullptr) {
        const Edit::Scene& scene = *edit->getCurrentScene();
        // lastLayer is capped to the layers that exist. With no layers this is -1 and the loop
        // does not run.
        const std::int32_t last =
            std::min(scene.lastLayer, static_cast<std::int32_t>(scene.layers.size()) - 1);
        for (std::int32_t layer = 0; layer <= last; ++layer) {
            std::shared_ptr<Edit::Object> object =
                scene.layers[static_cast<std::size_t>(layer)]->findObjectAt(scene.cursorFrame);
            if (object && options.lists(*object))
                objects.push_back(std::move(object));
        }
    }
    const bool sameCount = objects.size() == list.items.size();
    // Going from 3 objects to 3 others only rebinds the rows; going from 3 to 4 destroys all of
    // them and makes 4 new ones. A row must therefore not touch its members after a call that can
    // lead here.
    if (!sameCount) {
        list.items.clear();
        for (std::size_t i = 0; i < objects.size(); ++i)
            list.addItem(std::make_unique<ObjectButtonControl>(*this));
    }
    for (std::size_t i = 0; i < objects.size(); ++i)
        static_cast<ObjectButtonControl&>(*list.items[i]).bind(objects[i]);
    // Rows of one count keep their places: only a new count lays them out again.
    if (!sameCount) {
        list.sortItems();
        list.updateItemLayout();
        list.procMove();
    }
    repaintList();
}

// Skips only the drawing while hidden; rebuild() still keeps the rows current.
void ObjectListComponent::repaintList() {
    if (isHidden() || target == nullptr)
        return;
    list.procPaint();
}

void ObjectListComponent::procContextMenu(int32_t, int32_t) {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    const Edit::Scene& scene = *edit->getCurrentScene();
    Window::PopupMenu menu;
    EditMenuInsert insert(menu);
    // Without a selection only pasting is offered, and it is enabled only when the clipboard holds
    // objects.
    if (scene.selection.objects.empty()) {
        const auto& clipboard = edit->getProject().objectClipboard;
        insert.insertItem(
            "貼り付け", [] { Edit::EditCommand::pasteObject(); }, clipboard && !clipboard->objects.empty());
    } else {
        edit->insertObjectEditMenu(insert);
        menu.insertSeparator();
        if (Edit::EditCommand::canAdjustTargetLayerRange(scene)) {
            insert.insertItem(
                "対象レイヤー範囲を調整", [] { Edit::EditCommand::adjustTargetLayerRange(); }, true);
            menu.insertSeparator();
        }
        edit->insertObjectGroupMenu(insert);
    }
    menu.insertSeparator();
    appendContextMenu(menu);
    menu.show();
}

// option is captured by reference and changed when the command runs, so it has to outlive the
// menu; the callers pass members of options. Any non-zero value counts as on and is switched to 0.
void ObjectListComponent::appendOption(Window::BaseMenu& menu, const char* text, std::int32_t& option) {
    const Window::BaseMenu::Item item = menu.insertItem(text, [this, &option] {
        option = option != 0 ? 0 : 1;
        rebuild();
    });
    if (Window::MenuItem* shown = item.menu->findCommand(item.id))
        shown->checked = option != 0;
}

void ObjectListComponent::appendContextMenu(Window::BaseMenu& menu) {
    {
        // The inner block ends the submenu's lifetime before the base class adds its entries to
        // the outer menu.
        Window::BaseMenu sub(menu, "オプション");
        appendOption(sub, "メディアオブジェクトを表示する", options.displayMediaObject);
        appendOption(sub, "フィルタオブジェクトを表示する", options.displayFilterObject);
        appendOption(sub, "制御オブジェクトを表示する", options.displayControlObject);
        sub.insertSeparator();
        appendOption(sub, "映像(画像)系のオブジェクトを表示する", options.displayVideoObject);
        appendOption(sub, "音声系のオブジェクトを表示する", options.displayAudioObject);
    }
    WindowClient::appendContextMenu(menu);
}

void ObjectListComponent::setVisible(bool show) {
    WindowClient::setVisible(show);
    // After the base call, so that the isHidden() test in repaintList() sees the new state.
    rebuild();
}

void ObjectListComponent::recreateClient() {
    ComponentWiring::recreateOrThrow(
        *this, "System::Singleton<class Component::ObjectListComponent>::recreateInstance");
}

} // namespace Component
