/*
 * Shows the effects of the focused object as a scrolled stack of blocks, each with its item rows,
 * under a fixed header. Events drive it: a new focus goes through setTarget, which works out the
 * section, makes the blocks, lays them out, then scrolls and paints; a cursor move only refreshes
 * the section and the rows. targetObject, sectionIndex and options are the shared state, and
 * publishTarget passes them on after a change. The order section, blocks, layout, procMove,
 * procPaint matters, because each step reads what the one before it set.
 */
#include "component/setting/SettingComponent.h"

#include "component/ComponentWiring.h"
#include "component/setting/EffectItemChoiceControls.h"
#include "component/setting/EffectItemControl.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/SliderSettingDialog.h"
#include "core/app/SettingService.h"
#include "core/file/IniFile.h"
#include "core/log/Exception.h"
#include "core/text/TranslateService.h"
#include "effect/EffectPresetManager.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/dock/DockPlaceholder.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <string>

namespace Component {

namespace {

// The newest window. Each window keeps the one before it in previous_, so a new window can exist
// before the old one is destroyed.
SettingComponent* instance = nullptr;
// The copied effects while the window is remade (docked or detached): the new window takes them.
std::vector<std::shared_ptr<Effect::EffectBase>> handedOverCopies;

// One option key with its default and limits.
struct OptionKey {
    const char* key;
    // A pointer to the member lets load and save run over the same table, so a new option needs
    // one row here and no further code.
    int32_t SettingOptions::*field;
    int32_t fallback;
    int32_t minimum;
    int32_t maximum;
};

constexpr OptionKey kOptionKeys[] = {
    {"SectionViewMode", &SettingOptions::sectionViewMode, 2, 0, 2},
    {"SlideMouseHidden", &SettingOptions::slideMouseHidden, 0, 0, 1},
    {"SliderButtonHidden", &SettingOptions::sliderButtonHidden, 0, 0, 1},
    {"SliderCursorHidden", &SettingOptions::sliderCursorHidden, 0, 0, 1},
    {"SliderMoveMode", &SettingOptions::sliderMoveMode, 1, 0, 2},
    {"SliderMoveRatio", &SettingOptions::sliderMoveRatio, 100, 1, 1000},
    {"DisplayPositionByFrame", &SettingOptions::displayPositionByFrame, 0, 0, 1},
    {"SliderDirectMove", &SettingOptions::sliderDirectMove, 0, 0, 1},
    {"VisibleSubGroupLabel", &SettingOptions::visibleSubGroupLabel, 1, 0, 1},
};

std::shared_ptr<Edit::Scene> currentScene() {
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit != nullptr ? edit->getCurrentScene() : nullptr;
}

// Frame 0 stands in when there is no edit service or no current scene.
int32_t currentCursorFrame() {
    const std::shared_ptr<Edit::Scene> scene = currentScene();
    return scene ? scene->cursorFrame : 0;
}

} // namespace

// ---- options and sections

SettingOptions SettingOptions::load(const System::IniFile& file) {
    SettingOptions options;
    const System::IniFile::SectionRef section = file.findSection(kSection);
    for (const OptionKey& key : kOptionKeys) {
        int32_t value = key.fallback;
        try {
            // A number out of range is pulled to the nearest limit, not replaced by the default: a
            // SliderMoveRatio of 5000 becomes 1000, while a missing one becomes 100.
            value = std::clamp(section.findValue(key.key).toInt(key.fallback), key.minimum, key.maximum);
        } catch (const std::exception&) {
            // A value that throws costs only its own key; the loop goes on with the others.
            value = key.fallback;
        }
        options.*key.field = value;
    }
    return options;
}

void SettingOptions::save(System::IniFile& file) const {
    for (const OptionKey& key : kOptionKeys)
        file.getValue(kSection, key.key).text = std::to_string(this->*key.field);
}

// Usable before the setting service exists and with a malformed layout value: both give the
// fallback. The constructor's initialiser list relies on this for headerHeight.
int32_t settingStyleValue(const char* key, int32_t fallback) {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        return fallback;
    try {
        return settings->layout.findValue(key).toInt(fallback);
    } catch (const std::exception&) {
        return fallback;
    }
}

// Finds the section under the frame and the nearer of its two end points. With points at 0, 100
// and 200, frame 60 lies in section 0 but nearer to point 1: nearestIndex is 1, and sectionIndex
// is 0 in mode 2 and 1 in the other modes.
SectionPlace findSectionPlace(const Edit::Object& object, int32_t frame, int32_t sectionViewMode) {
    SectionPlace place;
    const int32_t boundaries = static_cast<int32_t>(object.boundaries.size());
    place.sectionCount = boundaries + 1;
    // The clamp keeps the index usable for getPointFrame and boundaries even when the frame lies
    // outside the object.
    const int32_t i = std::clamp(object.findSectionIndex(frame), 0, boundaries);
    place.sectionIndex = place.nearestIndex = i;
    // Boundaries are stored relative to the object's start, while the end is an absolute frame.
    // The sums are made in 64 bits so that large frames can't overflow.
    const int64_t start = object.getPointFrame(i);
    const int64_t next = i < boundaries ? int64_t{object.start} + object.boundaries[i] : int64_t{object.end};
    const int64_t length = next - start;
    if (frame > start + length / 2) {
        // In the last section this gives sectionCount, the object's end point, which is no
        // section. With one boundary the index can be 2 although the sections are 0 and 1, so
        // bound it before using it to index boundaries.
        place.nearestIndex = i + 1;
        if (sectionViewMode != 2)
            place.sectionIndex = i + 1;
    }
    return place;
}

// ---- the window

SettingComponent::SettingComponent(const Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      headerHeight(settingStyleValue("SettingHeaderHeight", Window::Style::SettingItemHeight + 4)),
      focusGroup(std::make_shared<Control::EditFocusGroup::Members>()),
      controls(hostWindow, depth, &clientRect, &clientRect),
      header(*this, controls, 0, 0, -Window::Style::ScrollBarSize, headerHeight),
      viewport(controls, 0, headerHeight, -Window::Style::ScrollBarSize, 0),
      scrollBar(controls, -Window::Style::ScrollBarSize, 0, Window::Style::ScrollBarSize, 0),
      blockContainer(hostWindow, depth + 1, &viewport.visibleRect, &viewport.fullRect) {
    takesContextMenu = true;
    takesRightButton = true;
    takesWheel = true;
    // Without a setting service or a state file the options keep their initial values.
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        if (settings->stateFile())
            options = SettingOptions::load(*settings->stateFile());
    scrollBar.lineStep = 2 * (itemHeight() + 2);
    scrollBar.scrollCallback = [this](Control::ScrollBarControl&, int32_t first) { scrollTo(first); };
    if (Event::EventService* events = Event::EventService::Get()) {
        addListener(events->cursorFrame, [this](int frame) { updateCursorFrame(frame); });
        addListener(events->focusObject,
                    [this](const std::shared_ptr<Edit::Object>& object) { setTarget(object); });
        addListener(events->objectChange,
                    [this](const std::shared_ptr<Edit::Object>& object) { onObjectChanged(object); });
        // setTarget does nothing when the object is unchanged, for example null in both scenes, so
        // the cursor frame is brought up to date separately.
        addListener(events->changeScene, [this](int) {
            const std::shared_ptr<Edit::Scene> scene = currentScene();
            setTarget(scene ? scene->focusObject : nullptr);
            updateCursorFrame(currentCursorFrame());
        });
    }
    if (ComponentWiring* wiring = ComponentWiring::Get()) {
        refreshRegistration_ = wiring->editRefresh.windows.add(*this);
        settingRegistration_ = wiring->settingWindow.windows.add(*this);
        anchorRegistration_ = wiring->anchor.windows.add(*this);
    }
    installControlFactory(true);
    // Takes the copies that recreateClient put aside, so copied effects survive docking and
    // detaching. The list is emptied so that no later window takes them again.
    copiedEffects = std::move(handedOverCopies);
    handedOverCopies.clear();
    Effect::EffectPresetManager::setPresetMenu(&showPresetMenu);
    previous_ = std::exchange(instance, this);
    // The block container was given pointers to the viewport's rectangles, so the controls, the
    // viewport among them, are laid out before the blocks.
    controls.updateLayout();
    updateScroll(0);
}

SettingComponent::~SettingComponent() {
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        if (settings->stateFile())
            options.save(*settings->stateFile());
    // Blocks go first, then the target, so that publishTarget announces a null object and
    // listeners don't keep a window's last target after it has closed.
    effectSettings.clear();
    targetObject.reset();
    publishTarget();
    // If a newer window has taken over, instance isn't this one and the factory and preset menu
    // stay installed for it. They are removed only when no window is left.
    if (instance == this) {
        instance = previous_;
        if (instance == nullptr) {
            installControlFactory(false);
            Effect::EffectPresetManager::setPresetMenu({});
        }
    }
}

SettingComponent* SettingComponent::Get() {
    return instance;
}

// At least 1, so that the unit in updateScroll is positive and its clamp always gets a lower limit
// below the upper one.
int32_t SettingComponent::itemHeight() const {
    return std::max(Window::Style::SettingItemHeight, 1);
}

// Compares addresses only and never reads through the pointer.
bool SettingComponent::ownsBlock(const EffectSetting* block) const {
    return std::any_of(effectSettings.begin(), effectSettings.end(),
                       [block](const std::unique_ptr<EffectSetting>& own) { return own.get() == block; });
}

// Sends the view mode before the target, so that whoever reacts to the target already has the mode
// it is to be read with.
void SettingComponent::publishTarget() {
    if (ComponentWiring* wiring = ComponentWiring::Get()) {
        wiring->anchor.publishSectionViewMode(options.sectionViewMode);
        wiring->anchor.publishSettingTarget(targetObject, sectionIndex);
    }
}

// The same object returns at once without remaking anything. Code that needs fresh blocks for an
// unchanged target uses rebuildSetting or createSettings instead.
void SettingComponent::setTarget(const std::shared_ptr<Edit::Object>& object) {
    if (object == targetObject)
        return;
    // The target and the height are reset before the blocks go, so nothing that runs during their
    // destruction finds the old object here.
    targetObject.reset();
    contentHeight = 0;
    dropBlocks();
    if (object) {
        targetObject = object;
        // The section comes before the blocks, so that rows made by createSettings can already
        // read the right sectionIndex.
        updateSection(currentCursorFrame());
        createSettings();
        layoutSettings();
    }
    // updateSection has published a new object already; this call is what announces a null one.
    publishTarget();
    header.gauge.cursorFrame = currentCursorFrame();
    header.updateTarget();
    // One layout of the new blocks, from the top.
    scrollPosition = 0;
    procMove();
    procPaint();
}

void SettingComponent::updateCursorFrame(int32_t frame) {
    // The gauge keeps the frame even without a target, so it is right as soon as an object is set.
    header.gauge.cursorFrame = frame;
    if (!targetObject)
        return;
    updateSection(frame);
    redrawItems();
    header.gauge.procPaint();
}

void SettingComponent::updateSection(int32_t frame) {
    if (!targetObject)
        return;
    const SectionPlace place = findSectionPlace(*targetObject, frame, options.sectionViewMode);
    sectionCount = place.sectionCount;
    sectionIndex = place.sectionIndex;
    nearestIndex = place.nearestIndex;
    publishTarget();
}

void SettingComponent::dropBlocks() {
    // The selection is shared by the blocks, so it is cleared while they still exist.
    EffectSetting::clearSelection();
    // Only the blocks and their rows live in the container: forgetting them at once spares every
    // control's search for itself in the list on its way out.
    blockContainer.controls.clear();
    effectSettings.clear();
}

// Makes one block per effect, except that an output effect gets none. One directly behind an input
// is handed to the input's block: input, output, filter gives two blocks, the first holding both
// input and output. An output elsewhere in the list is passed over.
void SettingComponent::createSettings() {
    dropBlocks();
    if (!targetObject)
        return;
    const auto& effects = targetObject->effects;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const std::shared_ptr<Effect::EffectBase>& effect = effects[i];
        if (effect->effectType == Effect::EffectBase::kOutput)
            continue;
        std::shared_ptr<Effect::EffectBase> output;
        if (effect->effectType == Effect::EffectBase::kInput && i + 1 < effects.size() &&
            effects[i + 1]->effectType == Effect::EffectBase::kOutput)
            output = effects[i + 1];
        effectSettings.push_back(std::make_unique<EffectSetting>(*this, effect, std::move(output)));
    }
}

// Rows are placed relative to their block, starting below its header row, and blocks relative to
// the container. A folded block is as high as its header row, and its rows keep their old places.
// Scrolling isn't applied here: call procMove or updateScroll afterwards.
void SettingComponent::layoutSettings() {
    int32_t y = 0;
    for (const std::unique_ptr<EffectSetting>& block : effectSettings) {
        int32_t rowY = block->headerRowHeight();
        if (!block->mainEffect->hide)
            for (const std::shared_ptr<EffectItemBaseControl>& row : block->itemControls) {
                row->x = 0;
                row->y = rowY;
                row->w = 0;
                // A row with a smaller right share shares its line with the row after it.
                if (row->rightRatio >= 1.0f)
                    rowY += row->h;
            }
        block->x = 0;
        block->y = y;
        block->w = 0;
        block->h = rowY;
        y += rowY;
    }
    contentHeight = y;
}

// Clamps the position and leaves a margin below the last block. With a unit of 26, a window height
// of 400, a header of 30 and content of 1000, the margin is 400 / 8 = 50 and the largest position
// 680. The view then runs from 680 to 1050, which is exactly the bar's maximum. Content that fits
// gives 0.
void SettingComponent::updateScroll(int32_t position) {
    const int32_t unit = itemHeight() + 2;
    const int32_t height = clientRect.height;
    const int32_t margin = std::clamp(height / 8, unit, 4 * unit);
    const int32_t maxScroll = std::max(0, contentHeight + headerHeight + margin - height);
    scrollPosition = std::clamp(position, 0, maxScroll);
    scrollBar.minimum = 0;
    scrollBar.maximum = contentHeight + margin;
    scrollBar.setViewRange(scrollPosition, scrollPosition + height - headerHeight);
    blockContainer.scrollY = scrollPosition;
    blockContainer.updateLayout();
}

void SettingComponent::scrollTo(int32_t position) {
    updateScroll(position);
    procPaint();
}

// Only tells the existing rows to follow the new section; no row is made or moved, which keeps it
// cheap enough for each cursor move.
void SettingComponent::redrawItems() {
    for (const std::unique_ptr<EffectSetting>& block : effectSettings)
        for (const std::shared_ptr<EffectItemBaseControl>& row : block->itemControls)
            row->updateSectionIndex();
}

void SettingComponent::toggleAllFolding() {
    if (!targetObject)
        return;
    // One open effect is enough to fold them all; only when all are folded does the command open
    // them. A mixed state therefore becomes uniform at the first use.
    const bool anyUnfolded =
        std::any_of(targetObject->effects.begin(), targetObject->effects.end(),
                    [](const std::shared_ptr<Effect::EffectBase>& effect) { return !effect->hide; });
    for (const std::shared_ptr<Effect::EffectBase>& effect : targetObject->effects)
        effect->hide = anyUnfolded;
    remakeRows();
}

// Keeps the blocks and replaces their rows. Pointers to rows are invalid afterwards. The heights
// may have changed, so the layout follows, and procMove clamps the old scroll position to the new
// height.
void SettingComponent::remakeRows() {
    for (const std::unique_ptr<EffectSetting>& block : effectSettings)
        block->createItemControls();
    layoutSettings();
    procMove();
    procPaint();
}

void SettingComponent::setOptions(const SettingOptions& changed) {
    // Compared before options is overwritten, as the old mode is gone afterwards.
    const bool modeChanged = changed.sectionViewMode != options.sectionViewMode;
    options = changed;
    // The sliders read the options from the state file.
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        if (settings->stateFile())
            options.save(*settings->stateFile());
    // The blocks are remade, not just redrawn, because options can change which rows exist and how
    // they are built.
    if (targetObject) {
        updateSection(currentCursorFrame());
        createSettings();
        layoutSettings();
    }
    procMove();
    procPaint();
    publishTarget();
    // Comes last, when this window is consistent again: the null notification also returns to
    // onObjectChanged here, which takes null as a change that may concern its target.
    if (modeChanged)
        if (Event::EventService* events = Event::EventService::Get())
            events->objectChange.notify(nullptr);
}

// A null object stands for any object, so the target is checked too; a change to some other object
// is ignored.
void SettingComponent::onObjectChanged(const std::shared_ptr<Edit::Object>& object) {
    if (!targetObject || (object && object != targetObject))
        return;
    // A negative layer index means that the object is no longer on a layer, so the window lets go
    // of it.
    if (targetObject->layerIndex < 0) {
        setTarget(nullptr);
        return;
    }
    // While a row is being edited the rows only reread their values. Remaking them would destroy
    // the control that the user is working in.
    if (rowEditing && !effectSettings.empty() && sectionCount != 0) {
        for (const std::unique_ptr<EffectSetting>& block : effectSettings)
            for (const std::shared_ptr<EffectItemBaseControl>& row : block->itemControls)
                row->refreshItemValue();
        return;
    }
    // Blocks dropped by rebuildSetting are made again here, at the next change of the target.
    if (effectSettings.empty()) {
        updateSection(currentCursorFrame());
        createSettings();
        layoutSettings();
        procMove();
    }
    // findSectionPlace gives at least 1, so a count of 0 means that the section has to be worked
    // out again. After the branch above it is no longer 0, and this step is skipped.
    if (sectionCount == 0) {
        updateSection(currentCursorFrame());
        redrawItems();
    }
    header.updateTarget();
    procPaint();
}

// Drops the blocks but keeps the target. They return with the next object change, since setTarget
// with the same object would return early.
void SettingComponent::rebuildSetting() {
    dropBlocks();
    contentHeight = 0;
}

// Copies the effects' states into the existing controls without remaking them. The enable box
// shows the opposite of disable, and a block may lack either box.
void SettingComponent::refreshSetting() {
    if (!targetObject)
        return;
    for (const std::unique_ptr<EffectSetting>& block : effectSettings) {
        if (block->effectHeader.enableCheck != nullptr)
            block->effectHeader.enableCheck->checked = !block->mainEffect->disable;
        if (block->effectHeader.lockCheck != nullptr)
            block->effectHeader.lockCheck->checked = block->mainEffect->lock;
        for (const std::shared_ptr<EffectItemBaseControl>& row : block->itemControls)
            row->updateItemValue();
    }
    procPaint();
}

EffectItemBaseControl* SettingComponent::findItemControl(EffectSetting& block,
                                                         const Effect::EffectItem& item) {
    // A block that createSettings is still constructing isn't in effectSettings yet; the second
    // test accepts it once its settingComponent names this window.
    return ownsBlock(&block) || block.settingComponent == this ? block.findItemControl(item) : nullptr;
}

void SettingComponent::sendItemEvent(EffectItemBaseControl& control) {
    if (control.block.settingComponent == this)
        control.sendItemEvent();
}

void SettingComponent::showToolTipAtCursor(const std::string& text) {
    Window::ToolTips::showAtCursor(text, 0);
}

void SettingComponent::showPresetMenu(const std::vector<Effect::EffectPresetManager::PresetEntry>& presets,
                                      const std::function<void(const std::string&)>& apply,
                                      const std::function<void()>& create) {
    Window::PopupMenu menu;
    std::vector<std::pair<std::string, std::unique_ptr<Window::BaseMenu>>> folders;
    for (const Effect::EffectPresetManager::PresetEntry& preset : presets) {
        // Presets without a folder go straight into the menu; the others go into their folder's
        // submenu, made when the folder first appears. Folders thus keep the order of the list,
        // even if their presets are not adjacent.
        Window::BaseMenu* into = &menu;
        if (!preset.folder.empty()) {
            auto found = std::find_if(folders.begin(), folders.end(),
                                      [&preset](const auto& folder) { return folder.first == preset.folder; });
            // The submenus are held by pointer, so they stay in place when folders grows. The list
            // is declared after menu and is therefore destroyed before the parent that they refer
            // to.
            if (found == folders.end())
                found = folders.emplace(folders.end(), preset.folder,
                                        std::make_unique<Window::BaseMenu>(menu, preset.folder));
            into = found->second.get();
        }
        // The action holds its own copies of apply and the path and doesn't depend on the loop
        // variable.
        into->insertItem(preset.name, [apply, path = preset.path] { apply(path); });
    }
    if (!presets.empty())
        menu.insertSeparator();
    menu.insertItem(Translate::isActive() && Translate::TranslateService::Get() != nullptr
                        ? std::string(Translate::TranslateService::Get()->translateText(
                              std::string_view("現在の設定でプリセットを作成")))
                        : std::string("現在の設定でプリセットを作成"),
                    [create] { create(); });
    menu.show();
}

void SettingComponent::addFileButton(EffectItemBaseControl& control, const std::string& caption,
                                     std::function<void()> action) {
    // Only path rows have a caption that can carry the button; for other rows the call does
    // nothing.
    auto* row = dynamic_cast<EffectItemPathRow*>(&control);
    if (row == nullptr)
        return;
    if (bitmapList != nullptr)
        row->caption.iconBitmap = &(*bitmapList)[Resource::BitmapList::Gear];
    row->caption.iconTooltipText = caption;
    // The action is tested at the click, so an empty function gives a button that does nothing
    // instead of throwing.
    row->caption.iconClickCallback = [action = std::move(action)](Control::TextIconButtonControl&) {
        if (action)
            action();
    };
    row->caption.procMove();
}

// The model is taken by value because the actions are moved out of its entries; it can't be shown
// a second time.
void SettingComponent::showPopupMenu(Effect::PopupMenuModel model) {
    Window::PopupMenu menu;
    const auto add = [](Window::BaseMenu& into, Effect::PopupMenuModel::Entry& entry) {
        const Window::BaseMenu::Item item = into.insertItem(entry.label, std::move(entry.action));
        if (Window::MenuItem* shown = item.menu->findCommand(item.id); shown != nullptr && entry.checked)
            shown->checked = shown->radio = true;
    };
    for (Effect::PopupMenuModel::Entry& entry : model.entries)
        add(menu, entry);
    for (Effect::PopupMenuModel::Submenu& submenu : model.submenus) {
        Window::BaseMenu sub(menu, submenu.label);
        for (Effect::PopupMenuModel::Entry& entry : submenu.entries)
            add(sub, entry);
        // The submenu's entry in the parent is found through sub, so this is done before sub goes
        // out of scope. Without an entry there is nothing to grey.
        if (const int32_t at = menu.getSubMenuPosition(sub); submenu.greyed && at >= 0)
            menu.menu()->items()[static_cast<std::size_t>(at)].enabled = false;
    }
    if (menu.menu()->size() != 0)
        menu.show();
}

// Sets the section directly, without a range check and without touching nearestIndex or
// sectionCount. It holds until updateSection next works it out from the cursor frame.
void SettingComponent::setCurrentSection(int32_t section) {
    sectionIndex = section;
    publishTarget();
    redrawItems();
}

// ---- menus

namespace {

// A toggle of `field` in `menu`, marked while the field is nonzero (`markedWhenZero`: while it is 0).
void appendOptionToggle(SettingComponent& window, Window::BaseMenu& menu, const char* text,
                        int32_t SettingOptions::*field, bool markedWhenZero) {
    // The options are copied at the click, not when the menu is built, so the other fields keep
    // their current values.
    const Window::BaseMenu::Item item = menu.insertItem(text, [&window, field] {
        SettingOptions changed = window.options;
        changed.*field = changed.*field == 0 ? 1 : 0;
        window.setOptions(changed);
    });
    // For the "Hidden" options the caption says "show", so the mark is inverted:
    // sliderButtonHidden 0 with markedWhenZero gives false != true, a marked entry.
    if (Window::MenuItem* shown = item.menu->findCommand(item.id))
        shown->checked = (window.options.*field != 0) != markedWhenZero;
}

} // namespace

void SettingComponent::appendFilterMenu(Window::BaseMenu& menu, Effect::EffectBase* position) {
    Window::BaseMenu filters(menu, "フィルタ効果を追加");
    insertFilterEffects(filters, position);
}

void SettingComponent::insertFilterEffects(Window::BaseMenu& menu, Effect::EffectBase* position) {
    // Also guards the front() below, which needs a non-empty list.
    if (!targetObject || targetObject->effects.empty())
        return;
    const auto& effects = targetObject->effects;
    const Effect::EffectBase& first = *effects.front();
    const int32_t mode = std::string_view(first.name) == "フィルタオブジェクト" ? 203 : 201;
    int32_t media = first.objectType;
    // An input of this type doesn't settle the media by itself, so the effect behind it decides.
    // Without a second effect the input's own type stays.
    if (first.effectType == Effect::EffectBase::kInput && effects.size() >= 2 &&
        media == Effect::EffectBase::kVideoAudio)
        media = effects[1]->mediaType;
    Menu::insertEffectMenu(menu, *targetObject, mode, media, position);
}

void SettingComponent::appendPasteItem(Window::BaseMenu& menu) {
    const Window::BaseMenu::Item paste = menu.insertItem("貼り付け", [this] { EffectSetting::pasteEffect(*this, nullptr); });
    // The entry stays visible but greyed while nothing has been copied.
    if (Window::MenuItem* shown = paste.menu->findCommand(paste.id))
        shown->enabled = !copiedEffects.empty();
}

void SettingComponent::procContextMenu(int32_t, int32_t y) {
    Window::PopupMenu menu;
    // Over the header the menu holds just the window's own entries, even without a target. Below
    // it a target is needed, and without one no menu opens.
    if (y < headerHeight) {
        appendContextMenu(menu);
    } else {
        if (!targetObject)
            return;
        appendFilterMenu(menu, nullptr);
        appendPasteItem(menu);
        menu.insertSeparator();
        menu.insertItem("全ての項目を折りたたみ/展開", [this] { toggleAllFolding(); });
        menu.insertSeparator();
        appendContextMenu(menu);
    }
    if (menu.menu()->size() != 0)
        menu.show();
}

void SettingComponent::appendContextMenu(Window::BaseMenu& menu) {
    {
        Window::BaseMenu optionMenu(menu, "オプション");
        {
            Window::BaseMenu sections(optionMenu, "区間表示");
            static constexpr std::pair<const char*, int32_t> kModes[] = {
                {"区間表示しない", 0}, {"区間表示する", 2}, {"2点間のみ表示", 1}};
            for (const auto& [text, mode] : kModes) {
                // The mode is copied into the action, as the loop variable is gone by the time the
                // entry is chosen.
                const Window::BaseMenu::Item item = sections.insertItem(text, [this, mode = mode] {
                    SettingOptions changed = options;
                    changed.sectionViewMode = mode;
                    setOptions(changed);
                });
                if (Window::MenuItem* shown = item.menu->findCommand(item.id)) {
                    shown->radio = true;
                    shown->checked = options.sectionViewMode == mode;
                }
            }
        }
        optionMenu.insertSeparator();
        optionMenu.insertItem("スライダーの移動量の設定", [this] { showSliderSetting(); });
        optionMenu.insertSeparator();
        appendOptionToggle(*this, optionMenu, "スライダーをクリックした位置に移動",
                           &SettingOptions::sliderDirectMove, false);
        appendOptionToggle(*this, optionMenu, "スライダーの増減ボタンを表示",
                           &SettingOptions::sliderButtonHidden, true);
        appendOptionToggle(*this, optionMenu, "スライダーの値の位置を表示",
                           &SettingOptions::sliderCursorHidden, true);
        appendOptionToggle(*this, optionMenu, "スライド時にマウスを移動しない",
                           &SettingOptions::slideMouseHidden, false);
        appendOptionToggle(*this, optionMenu, "再生位置をフレーム番号で表示",
                           &SettingOptions::displayPositionByFrame, false);
        appendOptionToggle(*this, optionMenu, "サブグループ項目を表示", &SettingOptions::visibleSubGroupLabel,
                           false);
    }
    WindowClient::appendContextMenu(menu);
}

void SettingComponent::showSliderSetting() {
    Dialog::SliderSettingDialog dialog(options.sliderMoveMode, options.sliderMoveRatio);
    // Points to a local object, so it is reset on both ways out, after a normal return and when
    // show throws. It is non-null only while the dialog is open.
    sliderDialog = &dialog;
    bool accepted = false;
    try {
        accepted = dialog.show();
    } catch (...) {
        sliderDialog = nullptr;
        throw;
    }
    sliderDialog = nullptr;
    if (!accepted)
        return;
    // Starts from the options as they are after the dialog has closed, so changes made meanwhile
    // to other fields are kept.
    SettingOptions changed = options;
    changed.sliderMoveMode = dialog.moveMode;
    changed.sliderMoveRatio = dialog.moveRatio;
    setOptions(changed);
}

// ---- input and painting

void SettingComponent::procMove() {
    // The controls come first because the viewport's rectangles place the blocks; updateScroll
    // then fits the old position to the new window height.
    controls.updateLayout();
    // Lays the blocks out.
    updateScroll(scrollPosition);
}

void SettingComponent::procRButtonDown(int32_t x, int32_t y) {
    // The start position is kept for the whole drag. The drag begins only if the press landed on
    // this window itself and not on one of its controls.
    dragScrollStart = scrollPosition;
    if (router != nullptr && router->pressedTarget == this)
        router->beginDrag(x, y, Window::Cursor::SizeAll);
}

void SettingComponent::procMouseDrag(int32_t, int32_t dy) {
    // dy counts from the press, not from the last step: with a start of 200, a dy of -30 gives
    // 230, so the content follows the mouse. updateScroll clamps the result.
    scrollTo(dragScrollStart - dy);
}

void SettingComponent::procMouseWheel(int32_t x, int32_t y, int32_t delta) {
    scrollBar.procMouseWheel(x, y, delta);
}

void SettingComponent::setVisible(bool show) {
    WindowClient::setVisible(show);
    // Takes the focus object on hiding as well as on showing, so the target is current either way.
    const std::shared_ptr<Edit::Scene> scene = currentScene();
    setTarget(scene ? scene->focusObject : nullptr);
}

void SettingComponent::recreateClient() {
    // Destroys this window: its list makes the new one, which shows the focus object again.
    ComponentWiring* wiring = ComponentWiring::Get();
    // The copies leave the window before it is remade, because the new window's constructor
    // collects them and this one's members are gone afterwards.
    handedOverCopies = std::move(copiedEffects);
    if (wiring != nullptr && wiring->recreateToolWindow(*this)) {
        // This window is gone; copies no new window took go now.
        handedOverCopies.clear();
        // No member may be touched between the successful call and this return.
        return;
    }
    // The window still exists here, with no wiring or with a remake that didn't happen, so it
    // takes its copies back before throwing.
    copiedEffects = std::move(handedOverCopies);
    handedOverCopies.clear();
    throw System::Exception::fromMessage(
            "System::Singleton<class Component::SettingComponent>::recreateInstance",
            "singleton instance not created.");
}

void SettingComponent::paintContent() {
    const Window::Rect& r = clientRect;
    header.procPaint();
    // Blocks scrolled out of view have no visible height and are skipped.
    for (const std::unique_ptr<EffectSetting>& block : effectSettings)
        if (block->visibleRect.height > 0)
            block->procPaint();
    // The lower edge of the content in window coordinates. With a header of 30, content of 100 and
    // no scrolling it is 130, so a window of height 400 is filled from 130 down. The max keeps the
    // fill off the header, and the width leaves out the scroll bar.
    const int32_t bottom = headerHeight + contentHeight - scrollPosition;
    if (bottom < r.height)
        fillRectangle(0, std::max(bottom, headerHeight), r.width - Window::Style::ScrollBarSize, r.height,
                      (*brushList)[Resource::ColorBrushList::Background]);
    scrollBar.procPaint();
}

void SettingComponent::procPaint() {
    const Window::Rect r = clientRect;
    // A hidden or empty window, or one without a render target, paints nothing, so the other
    // methods can call this without checking first.
    if (isHidden() || r.width <= 0 || r.height <= 0 || target == nullptr)
        return;
    ++paintCount;
    // The drawing lasts as long as this object, so all painting has to happen before it goes out
    // of scope.
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    paintContent();
}

} // namespace Component
