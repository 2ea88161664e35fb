/*
 * Runs the window that edits one colour item of an edit object, together with the matching items
 * of linked effects. Focus changes and the target menu choose the item through setTarget, which
 * loads its bytes into the current colour. The child controls change that colour, and applyColor
 * writes it back inside an edit scope; updateTarget reads it again after edits. The target's item
 * is a plain pointer into its effect, so checkTarget has to come before following it. A drag is
 * held between beginDragStep and endDragStep so that its changes share one undo step.
 */
#include "component/setting/ColorSettingComponent.h"

#include "component/ComponentWiring.h"
#include "component/setting/EffectItemChoiceControls.h"
#include "component/preview/PreviewWindowParts.h"
#include "component/setting/EffectItemControl.h"
#include "component/setting/SettingComponent.h"
#include "core/text/TranslateService.h"
#include "dialog/ErrorBox.h"
#include "dialog/edit/EditDialogs.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "platform/MessageBox.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"
#include "window/control/TitleControl.h"
#include "window/popup/Menu.h"

#include <algorithm>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
using Bitmaps = Resource::BitmapList;

// The window Get returns. Each new window puts itself here and remembers the one before it, so the
// destructor can put that one back.
EffectColorSettingComponent* instance = nullptr;

// Goes by the type code, so it also accepts items that are not an EffectItemColor; setTarget and
// updateFocusTarget test the actual type as well.
bool isColourKind(const Effect::EffectItem& item) {
    return item.typeCode == Effect::EffectItem::Color || item.typeCode == Effect::EffectItem::ColorOrNone;
}

std::shared_ptr<Edit::Scene> currentScene() {
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit != nullptr ? edit->getCurrentScene() : nullptr;
}

const Media::Bitmap* themeBitmap(Resource::BitmapList* list, Bitmaps::Entry entry) {
    return list != nullptr ? &(*list)[entry] : nullptr;
}

// Scales bytes to the 0 to 1 range with full alpha: 51 becomes 0.2 and 255 becomes 1.0.
Media::Color::RGBA fromBytes(uint8_t red, uint8_t green, uint8_t blue) {
    return {red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f};
}

// The object lies on a layer of the current scene: a deleted object, or one whose creation was undone,
// lies on none.
bool isOnScene(const Edit::Object& object) {
    if (object.layerIndex < 0)
        return false;
    const std::shared_ptr<Edit::Scene> scene = currentScene();
    // With no scene to search, the object counts as present, so a target is not dropped merely
    // because no scene can be asked.
    if (!scene)
        return true;
    const auto layer = static_cast<std::size_t>(object.layerIndex);
    if (layer >= scene->layers.size())
        return false;
    const std::vector<std::shared_ptr<Edit::Object>>& objects = scene->layers[layer]->objects;
    // Compares addresses, so an equal copy of the object does not count.
    return std::any_of(objects.begin(), objects.end(), [&object](const std::shared_ptr<Edit::Object>& other) {
        return other.get() == &object;
    });
}

// Matches by address: an effect replaced by an equal one is no longer the one held.
bool holdsEffect(const Edit::Object& object, const Effect::EffectBase& effect) {
    return std::any_of(
        object.effects.begin(), object.effects.end(),
        [&effect](const std::shared_ptr<Effect::EffectBase>& other) { return other.get() == &effect; });
}

} // namespace

EffectColorSettingComponent::EffectColorSettingComponent(const ::Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      itemHeight(settingStyleValue("SettingItemHeight", ::Window::Style::SettingItemHeight)),
      marginWidth(settingStyleValue("SettingItemMarginWidth", 4)),
      controls(hostWindow, depth, &clientRect, &clientRect),
      title(std::make_unique<WindowTitleControl>(controls, *this, itemHeight, "色設定",
                                                 themeBitmap(bitmapList, Bitmaps::ColorCircles), true)),
      separator(controls, 0, itemHeight, 0, marginWidth), swatch(controls, *this), rgbInput(controls, *this),
      circle(controls, *this), hsvInput(controls, *this), paletteGrid(controls, *this),
      colorSetting_(std::make_shared<ColorSetting>(this)) {
    takesContextMenu = true;
    binding_ = std::make_unique<System::Config::Binding>(options_, previewStateFile());
    circleAngle = normalizeCircleAngle(circleAngle);
    separator.fillBrush = &(*brushList)[Brushes::Background];
    // Takes the separator out of mouse handling. The pointer is cleared after the removal because
    // removeMouse is called through it.
    if (separator.router != nullptr) {
        separator.router->removeMouse(&separator);
        separator.router = nullptr;
    }
    Control::BitmapButtonControl& paletteButton = title->addBitmapButton(themeBitmap(bitmapList, Bitmaps::Refresh));
    paletteButton.tooltipText = "パレットを切替";
    paletteButton.clickCallback = [this](Control::ButtonControl&) {
        paletteGrid.selectPalette();
        paletteGrid.procPaint();
    };
    Control::BitmapButtonControl& pickButton = title->addBitmapButton(themeBitmap(bitmapList, Bitmaps::Pipette));
    pickButton.tooltipText = "画面上から色を取得";
    pickButton.clickCallback = [this](Control::ButtonControl&) { beginScreenPick(); };
    title->addMenuButton([this] { WindowClient::procContextMenu(0, 0); });
    // Only a docked window opens the target menu by a click on its title.
    if (!isFloating())
        title->clickCallback = [this](WindowTitleControl&) { showTargetMenu(); };
    paletteGrid.setPalette(selectPalette);
    // The listeners keep the target valid: a focus or scene change chooses a new one, while object
    // and layer changes only check the present one.
    if (Event::EventService* events = Event::EventService::Get()) {
        addListener(events->focusObject,
                    [this](const std::shared_ptr<Edit::Object>& object) { updateFocusTarget(object); });
        // An edit may have taken the target away: its effect removed, its object deleted or undone.
        addListener(events->objectChange, [this](const std::shared_ptr<Edit::Object>&) { checkTarget(); });
        addListener(events->layerChange, [this] { checkTarget(); });
        addListener(events->changeScene, [this](int) {
            const std::shared_ptr<Edit::Scene> scene = currentScene();
            updateFocusTarget(scene ? scene->focusObject : nullptr);
        });
    }
    if (ComponentWiring* wiring = ComponentWiring::Get())
        refreshRegistration_ = wiring->editRefresh.windows.add(*this);
    // The sliders get their values before procMove places them. The window becomes the current
    // instance last, when its controls are already set up.
    updateValueControls();
    procMove();
    previous_ = std::exchange(instance, this);
}

EffectColorSettingComponent::~EffectColorSettingComponent() {
    // Only the window currently returned by Get hands the place back; another one going away must
    // not displace it.
    if (instance == this)
        instance = previous_;
    // The colour setting is shared, so others may hold it after the window is gone. Clearing its
    // pointer keeps it from reaching a destroyed window.
    colorSetting_->window = nullptr;
    // A drag cut short ends its step now: the circle goes after the step's holder.
    circle.dragPart = 0;
    dragStep_.end();
    refreshRegistration_.reset();
    binding_.reset();
}

EffectColorSettingComponent* EffectColorSettingComponent::Get() {
    return instance;
}

// ---- questions

std::optional<int32_t> EffectColorSettingComponent::askAngle(int32_t currentAngle) {
    // A callback in prompts answers in place of the dialog. With neither a callback nor a display,
    // the question ends as if cancelled, so callers need no separate case for it.
    if (prompts.baseAngle)
        return prompts.baseAngle(currentAngle);
    if (!Platform::hasDisplay())
        return std::nullopt;
    return Dialog::InputIntegerDialog::ask("カラーサークルの基準角度", "基準角度", currentAngle, 0, 360);
}

// name and label are both the starting text and the answer. False means there is no answer, and
// callers then leave without changing anything.
bool EffectColorSettingComponent::askPaletteName(const std::string& caption, std::string& name, std::string& label,
                                                 const std::vector<std::string>& labels) {
    if (prompts.paletteName)
        return prompts.paletteName(caption, name, label, labels);
    if (!Platform::hasDisplay())
        return false;
    Dialog::InputNameLabelDialog dialog(caption);
    return dialog.show("パレット名", name, label, labels);
}

bool EffectColorSettingComponent::askPresetName(std::string& name, std::string& folder,
                                                const std::vector<std::string>& folders) {
    if (prompts.presetName)
        return prompts.presetName(name, folder, folders);
    if (!Platform::hasDisplay())
        return false;
    Dialog::InputNameLabelFolderDialog dialog(rowText("プリセット名を設定") + " - " + rowText("色設定"));
    return dialog.addNameLabelFolder("プリセット名", name, folder, folders);
}

bool EffectColorSettingComponent::askConfirm(const std::string& text, bool okIsDefault) {
    if (prompts.confirm)
        return prompts.confirm(text, okIsDefault);
    return Dialog::showConfirm(text, okIsDefault);
}

// ---- target

void EffectColorSettingComponent::updateFocusTarget(const std::shared_ptr<Edit::Object>& object) {
    // Only the first effect is looked at, and in it only the first colour item. If that item is
    // not an EffectItemColor the search stops, even if a later one would do.
    if (!isHidden() && object && !object->effects.empty()) {
        for (Effect::EffectItem* item : object->effects.front()->itemList) {
            if (!isColourKind(*item))
                continue;
            if (dynamic_cast<Effect::EffectItemColor*>(item) != nullptr) {
                setTarget(object, *item, false);
                updateTitle();
                return;
            }
            break;
        }
    }
    // Reached when the focus offers no usable item, and also whenever the window is hidden: the
    // earlier target is then let go.
    if (colorTarget.item != nullptr) {
        forgetTarget();
        updateTitle();
    }
}

// Assigning an empty target drops the object, effect and linked lists along with the item pointer,
// so no part outlives the others.
void EffectColorSettingComponent::forgetTarget() {
    colorTarget = Target{};
}

bool EffectColorSettingComponent::isTargetAlive() const {
    const Target& t = colorTarget;
    // The null tests stand first because the calls after them dereference the object and the
    // effect.
    if (t.item == nullptr || !t.object || !t.effect || !isOnScene(*t.object) ||
        !holdsEffect(*t.object, *t.effect))
        return false;
    // Compared, not followed: an effect may have made its items anew.
    const std::vector<Effect::EffectItem*>& items = t.effect->itemList;
    return std::find(items.begin(), items.end(), static_cast<Effect::EffectItem*>(t.item)) != items.end();
}

// Call this before following colorTarget.item. It drops a target that has left the scene, removes
// linked effects that have gone, and returns true only if the main target can still be used.
bool EffectColorSettingComponent::checkTarget() {
    if (colorTarget.item == nullptr)
        return false;
    if (!isTargetAlive()) {
        forgetTarget();
        updateTitle();
        return false;
    }
    Target& t = colorTarget;
    std::size_t kept = 0;
    // Closes gaps in place, keeping the order. With A, B and C linked and B gone, A stays, C moves
    // to position 1, kept ends at 2 and the resize cuts the rest.
    for (std::size_t i = 0; i < t.linked.size(); ++i) {
        // linked and linkedObjects are read by the same index, so they have to be moved and
        // shortened together. An effect without a matching object counts as gone.
        const bool alive = i < t.linkedObjects.size() && t.linkedObjects[i] &&
                           isOnScene(*t.linkedObjects[i]) && holdsEffect(*t.linkedObjects[i], *t.linked[i]);
        if (!alive)
            continue;
        t.linked[kept] = std::move(t.linked[i]);
        t.linkedObjects[kept] = std::move(t.linkedObjects[i]);
        ++kept;
    }
    if (kept != t.linked.size()) {
        t.linked.resize(kept);
        t.linkedObjects.resize(kept);
        // The title has to follow, as it carries the mark for several objects only while a linked
        // effect remains.
        updateTitle();
    }
    return true;
}

// Makes an item the edited one and loads its colour. An item that is not in the object's effects,
// or is not an EffectItemColor, leaves the earlier target as it was.
void EffectColorSettingComponent::setTarget(const std::shared_ptr<Edit::Object>& object, Effect::EffectItem& item,
                                            bool linked) {
    if (!object)
        return;
    std::shared_ptr<Effect::EffectBase> owner;
    for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects)
        if (std::find(effect->itemList.begin(), effect->itemList.end(), &item) != effect->itemList.end()) {
            owner = effect;
            break;
        }
    auto* colour = dynamic_cast<Effect::EffectItemColor*>(&item);
    if (!owner || colour == nullptr)
        return;
    // The new target is fully checked by now, so the old links can go. Without this they would be
    // written together with the new item.
    colorTarget.linked.clear();
    colorTarget.linkedObjects.clear();
    if (linked)
        if (const std::shared_ptr<Edit::Scene> scene = currentScene())
            for (auto& [other, effect] : scene->getSameEffectObjectsOfSelectedObjects(*object, *owner)) {
                // Object and effect are added in step, as checkTarget pairs them by index.
                colorTarget.linkedObjects.push_back(std::move(other));
                colorTarget.linked.push_back(std::move(effect));
            }
    colorTarget.object = object;
    colorTarget.effect = owner;
    colorTarget.item = colour;
    // The item's stored colour becomes the previous one, so it stays available for comparison
    // while the current colour is changed.
    previous = fromBytes(colour->red, colour->green, colour->blue);
    setColor(previous);
    updateTitle();
    updateValueControls();
    if (isHidden())
        if (::Window::WindowService* windows = ::Window::WindowService::Get())
            windows->showClientWindow(*this);
    // The colour row of the target shows its active caption.
    if (SettingComponent* settings = SettingComponent::Get())
        settings->procPaint();
}

// Takes the colour over again from the item after an edit. previous is not touched, and the
// controls are refreshed even when no target is left.
void EffectColorSettingComponent::updateTarget() {
    if (checkTarget())
        setColor(fromBytes(colorTarget.item->red, colorTarget.item->green, colorTarget.item->blue));
    updateValueControls();
}

// Compares the address only and does not follow the item, so it can be asked about any item while
// settings are painted.
bool EffectColorSettingComponent::isEditing(const Effect::EffectItem& item) const {
    return !isHidden() && colorTarget.item == &item && hasTarget();
}

// ---- colour

void EffectColorSettingComponent::setColor(const Media::Color::RGBA& colour) {
    // Items store bytes, so a colour read back after applyColor is coarser than the current one.
    // Equal bytes return here; otherwise the read-back would replace the finer values and make
    // takeHsv compute a slightly different hue.
    if (Media::Color::toBytes(colour) == Media::Color::toBytes(current))
        return;
    current = colour;
    takeHsv();
}

// Derives HSV from the current colour but keeps what the colour cannot tell. Grey (0.5, 0.5, 0.5)
// sets value 0.5 and saturation 0 and leaves a hue of 200 alone; black sets only the value to 0.
void EffectColorSettingComponent::takeHsv() {
    const Media::Color::HSV hsv = Media::Color::rgbToHsv(current.r, current.g, current.b);
    value = hsv.v;
    // A grey keeps the hue and black the saturation.
    if (hsv.v > 0.0f) {
        saturation = hsv.s;
        if (hsv.s > 0.0f)
            hue = hsv.h;
    }
}

// Must run before the items are written, so that undo receives the effects in their old state.
// checkTarget first removes linked effects that have gone, so they are not recorded.
void EffectColorSettingComponent::recordEffects() {
    Undo::UndoService* undo = Undo::UndoService::Get();
    if (undo == nullptr || !checkTarget())
        return;
    undo->addEffectUpdate(colorTarget.effect);
    for (const std::shared_ptr<Effect::EffectBase>& other : colorTarget.linked)
        undo->addEffectUpdate(other);
}

// Writes the current colour to the target and its linked items. Without an edit service or a live
// target only the window's own controls are updated.
void EffectColorSettingComponent::applyColor() {
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr || !checkTarget()) {
        updateValueControls();
        return;
    }
    {
        // The inner block makes the scope end before the refresh test further down.
        Edit::EditScope scope = edit->beginEdit();
        scope.refreshSetting = scope.refreshTimeSetting = scope.refreshColorSetting = scope.notifyObject = true;
        scope.object = colorTarget.object;
        const Undo::UndoService* undo = Undo::UndoService::Get();
        // During a drag the step is already open and beginDragStep has recorded the effects, so
        // they are not recorded again. Otherwise a step is opened here and the old state recorded
        // before the store.
        if (undo != nullptr && !undo->isStepOpen() && scope.openUndo() != nullptr)
            recordEffects();
        const Media::Color::RGBBytes bytes = Media::Color::toBytes(current);
        const auto store = [&bytes](Effect::EffectItemColor& item) {
            item.red = bytes.r;
            item.green = bytes.g;
            item.blue = bytes.b;
            // Cleared along with the bytes, so that an item which had none set takes the chosen
            // colour.
            item.none = 0;
        };
        store(*colorTarget.item);
        // A linked effect has its own item objects, so the matching one is looked up. If there is
        // no match, or it is of another type, the cast gives null and that effect is passed over.
        for (const std::shared_ptr<Effect::EffectBase>& other : colorTarget.linked)
            if (auto* match = dynamic_cast<Effect::EffectItemColor*>(findSameItem(*colorTarget.effect, *colorTarget.item, *other)))
                store(*match);
    }
    // Without the program's refresh seam the scope refreshed nobody.
    if (Edit::getEditRefreshAccess() == nullptr)
        updateTarget();
}

// Opens one undo step for a whole drag and records the effects once. Each applyColor in between
// finds the step open, so a drag of fifty moves is undone at once.
void EffectColorSettingComponent::beginDragStep() {
    if (!checkTarget())
        return;
    dragStep_.begin();
    recordEffects();
}

void EffectColorSettingComponent::endDragStep() {
    dragStep_.end();
}

ColorSetting::Color EffectColorSettingComponent::getCurrentColor() const {
    return {current.r, current.g, current.b, current.a};
}

ColorSetting::Color EffectColorSettingComponent::getPreviousColor() const {
    return {previous.r, previous.g, previous.b, previous.a};
}

// Sets both colours as given. Unlike setColor it does not compare bytes, and it neither writes to
// the target nor repaints, so that is left to the caller.
void EffectColorSettingComponent::setColors(const ColorSetting::Color& now, const ColorSetting::Color& before) {
    previous = {before[0], before[1], before[2], before[3]};
    current = {now[0], now[1], now[2], now[3]};
    takeHsv();
}

// ---- title, menus and the pick

std::string EffectColorSettingComponent::targetTitle(const Edit::Object& object, const Effect::EffectBase& effect,
                                                     const Effect::EffectItem& item, bool linked) const {
    // An output effect is named after the object's first effect, which says more clearly which
    // object is meant.
    const Effect::EffectBase& named =
        effect.effectType == Effect::EffectBase::kOutput && !object.effects.empty() ? *object.effects.front() : effect;
    std::string effectName = const_cast<Effect::EffectBase&>(named).getDisplayName();
    std::string itemName = item.name;
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get()) {
            // The item is translated first because the lookup takes the untranslated effect name
            // as its second argument, and the next line overwrites that name.
            itemName = std::string(service->translateEffect(std::string_view(item.name), effectName));
            effectName = std::string(service->translateEffect(std::string_view(effectName), effectName));
        }
    std::string text = effectName + " [" + itemName + "]";
    if (linked)
        text += " (" + rowText("複数") + ")";
    return text;
}

// Without a target the title control puts back its own text; with one, it shows the effect and
// item, marked if other effects are linked.
void EffectColorSettingComponent::updateTitle() {
    if (!hasTarget()) {
        title->updateTitle();
        return;
    }
    title->setTitle(targetTitle(*colorTarget.object, *colorTarget.effect, *colorTarget.item, !colorTarget.linked.empty()));
}

void EffectColorSettingComponent::showTargetMenu() {
    const std::shared_ptr<Edit::Scene> scene = currentScene();
    const std::shared_ptr<Edit::Object> object = scene ? scene->focusObject : nullptr;
    if (!object) {
        ::Window::ToolTips::showAtCursor(rowText("設定対象のオブジェクトをフォーカスすると表示されます"), 3000);
        return;
    }
    ::Window::PopupMenu menu;
    int32_t count = 0;
    // Goes through the effects in order and offers each colour item, not just the first one that
    // focusing would choose.
    for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects)
        for (std::size_t index = 0; index < effect->itemList.size(); ++index) {
            Effect::EffectItem* item = effect->itemList[index];
            if (!isColourKind(*item))
                continue;
            ++count;
            // The choice finds its item again through the effect it holds.
            const ::Window::BaseMenu::Item entry =
                menu.insertItem(targetTitle(*object, *effect, *item, false), [this, object, effect, index] {
                    // The item list may have become shorter since the menu was built, so the index
                    // is tested again before use.
                    if (index < effect->itemList.size())
                        setTarget(object, *effect->itemList[index], false);
                    updateTitle();
                });
            entry.setRadioCheck();
            if (::Window::MenuItem* shown = entry.menu->findCommand(entry.id))
                shown->checked = item == colorTarget.item;
        }
    // An empty popup is avoided: a short tip says that the object has no colour items.
    if (count == 0) {
        ::Window::ToolTips::showAtCursor(rowText("色の設定対象項目がありません"), 3000);
        return;
    }
    menu.show();
}

void EffectColorSettingComponent::beginScreenPick() {
    ::Window::WindowMouseService* mouse = title->router;
    if (mouse == nullptr)
        return;
    // The callback is in place before the pick starts, so a result cannot arrive unheard. The
    // title shows a hint meanwhile, which onScreenPick replaces.
    title->colorPickCallback = [this](const std::array<uint8_t, 3>* colour) { onScreenPick(colour); };
    title->setTitle("マウスクリックで色を取得");
    mouse->beginColorPick(title.get(), ::Window::Cursor::Program130);
}

void EffectColorSettingComponent::onScreenPick(const std::array<uint8_t, 3>* colour) {
    // The title is restored first, because a null colour, meaning that nothing was picked, returns
    // right after it.
    updateTitle();
    if (colour == nullptr)
        return;
    setColor(fromBytes((*colour)[0], (*colour)[1], (*colour)[2]));
    applyColor();
}

void EffectColorSettingComponent::askBaseAngle() {
    const std::optional<int32_t> angle = askAngle(circleAngle);
    // The dialog has these limits itself, but an answer from the prompts callback has not, so the
    // range is tested here too.
    if (angle && *angle >= 0 && *angle <= 360)
        setBaseAngle(*angle);
}

void EffectColorSettingComponent::setBaseAngle(int32_t angle) {
    circleAngle = normalizeCircleAngle(angle);
    // The circle's bitmap belongs to the old angle and is dropped before painting, or the repaint
    // could show it again.
    circle.dropBitmap();
    circle.procPaint();
}

void EffectColorSettingComponent::appendContextMenu(::Window::BaseMenu& menu) {
    {
        ::Window::BaseMenu options(menu, "オプション");
        options.insertItem("カラーサークルの基準角度", [this] { askBaseAngle(); });
    }
    WindowClient::appendContextMenu(menu);
}

void EffectColorSettingComponent::recreateClient() {
    ComponentWiring::recreateOrThrow(*this, "System::Singleton<class Component::EffectColorSettingComponent>::recreateInstance");
}

// ---- layout and painting

void EffectColorSettingComponent::updateValueControls() {
    // Both inputs take their values before the repaint, which would otherwise show the old
    // numbers.
    rgbInput.updateValue();
    hsvInput.updateValue();
    repaintValueControls();
}

void EffectColorSettingComponent::repaintValueControls() {
    const ::Window::Rect r = clientRect;
    // target here is not colorTarget: the controls are painted even when no item is being edited.
    if (isHidden() || r.width <= 0 || r.height <= 0 || target == nullptr)
        return;
    // One section spans the four controls, so they are painted together; the title and palette
    // grid are left out, as a colour change does not alter them.
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    swatch.procPaint();
    circle.procPaint();
    rgbInput.procPaint();
    hsvInput.procPaint();
}

// Lays the window out from its size. With H = 24 and M = 4, P is 26 and S is 80, so the swatch
// takes 80 by 80 at (4, 32). At W = 400, e is (400 - 12 - 80) / 2 = 154, the width of each input
// block beside it.
void EffectColorSettingComponent::procMove() {
    const int32_t W = clientRect.width, Hc = clientRect.height;
    const int32_t M = marginWidth, H = itemHeight, P = H + 2, S = 3 * P + 2;
    const auto place = [](::Window::WindowControl& control, int32_t x, int32_t y, int32_t w, int32_t h) {
        control.x = x;
        control.y = y;
        control.w = w;
        control.h = h;
        control.visible = true;
    };
    place(swatch, M, H + 2 * M, S, S);
    int32_t e = (W - 3 * M - S) / 2;
    if (e < 2)
        e = 1;
    Resource::TextFormat* numbers = rgbInput.sliders[0]->textFormat != nullptr ? rgbInput.sliders[0]->textFormat
                                                                             : Control::controlFont();
    // The least width for an input block: the widest expected number plus two item heights. If e
    // is smaller, the HSV block is hidden and the RGB block takes all the room to the right
    // margin.
    const int32_t f = (numbers != nullptr ? Resource::TextLayout::getSize(*numbers, "-999.0") : 0) + 2 * H;
    if (e < f) {
        // At W = 200 this gives 200 - 4 - 84 = 112 in place of two blocks of 54. The lower limit
        // of 1 keeps the width positive in a very narrow window.
        place(rgbInput, S + M, H + 2 * M, std::max(1, W - M - (S + M)), S);
        hsvInput.x = -1;
        hsvInput.w = -1;
        hsvInput.visible = false;
    } else {
        place(rgbInput, S + M, H + 2 * M, e, S);
        place(hsvInput, W - M - e, H + 2 * M, e, S);
    }
    // Circle and grid are equal squares, limited by the height left or by half the width. With the
    // numbers above yc is 118; at Hc = 330, t is min(210, 196) = 196, so the grid runs from 202 to
    // 398.
    const int32_t yc = H + 2 * M + S + M + M / 2;
    int32_t t = std::min(Hc - yc - M / 2, (W - 2 * M) / 2);
    if (t < 2)
        t = 1;
    place(circle, M / 2, yc, t, t);
    place(paletteGrid, M + M / 2 + t, yc, t, t);
    // Has to follow the placing, as it works from the positions set above.
    controls.updateLayout();
    // A collapsed block keeps no area of its own.
    if (!hsvInput.visible)
        hsvInput.visibleRect = {};
}

void EffectColorSettingComponent::procPaint() {
    const ::Window::Rect r = clientRect;
    if (isHidden() || r.width <= 0 || r.height <= 0 || target == nullptr)
        return;
    ++paintCount;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    // The background goes first, since filling it later would cover the controls. Hidden ones,
    // such as a collapsed HSV block, are passed over.
    fillArea((*brushList)[Brushes::Grouping]);
    for (::Window::WindowControl* control : controls.controls)
        if (control->visible)
            control->procPaint();
}

} // namespace Component
