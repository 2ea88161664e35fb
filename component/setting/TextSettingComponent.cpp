/*
 * Edits the text item of the focused object in a dockable window. Focus and scene events lead
 * through setTarget to the field, which holds the object, effect and item as one target; a hidden
 * window is given an empty one. Typing and the tag operations both end in commitText, which writes
 * the item inside an edit scope, while refreshText brings changes of the item back into the field.
 * Tag operations work on a TagText copy of the text and selection, put back by applyTagText.
 */
#include "component/setting/TextSettingComponent.h"

#include "component/ComponentWiring.h"
#include "component/setting/EffectItemChoiceControls.h"
#include "component/preview/PreviewWindowParts.h"
#include "component/setting/ItemRowValues.h"
#include "component/setting/SettingComponent.h"
#include "core/file/File.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "dialog/ErrorBox.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/Palette.h"
#include "effect/input/TextInput.h"
#include "effect/item/EffectItem.h"
#include "media/text/FontManager.h"
#include "platform/KeyMap.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"
#include "window/control/TitleControl.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;

// The newest window. Each window keeps the one it replaced in previous_ and puts it back when
// destroyed.
EffectTextSettingComponent* instance = nullptr;

constexpr int32_t kUndoCode = Window::Shortcut::kCtrl | 'Z';
constexpr int32_t kRedoCode = Window::Shortcut::kCtrl | Window::Shortcut::kShift | 'Z';
// A dropped file past this size is refused rather than loaded into the field.
constexpr std::uintmax_t kDropLimit = 16u << 20;

// Null when there is no edit service, no current scene or no focused object, so callers test only
// the result.
std::shared_ptr<Edit::Object> focusObject() {
    const Edit::EditService* edit = Edit::EditService::Get();
    const std::shared_ptr<Edit::Scene> scene = edit != nullptr ? edit->getCurrentScene() : nullptr;
    return scene ? scene->focusObject : nullptr;
}

bool isTextFile(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // Folds ASCII letters alone, independent of the locale: ".TXT" becomes ".txt".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension == ".txt";
}

} // namespace

// ---- the field

EffectTextSettingControl::EffectTextSettingControl(Window::WindowControl& parent, EffectTextSettingComponent& owner)
    : EditControl(parent, 0, -settingStyleValue("ScrollBarSize", Window::Style::ScrollBarSize)), window(owner) {
    // Matches every character except the variation selectors U+FE00 to U+FE0F, so insertFile drops
    // those from a file's text.
    filter.emplace(L"[^\uFE00-\uFE0F]");
    takesDrops = true;
    // There is nothing to edit until setTarget supplies an item.
    enabled = false;
    // The hook receives only the key, so the modifiers come from the message being handled.
    keyHook = [this](int32_t key) { return procTextKey(key, Window::WindowHandle::currentMessage().modifiers); };
    textChangedCallback = [this](Control::EditControl&) { commitText(); };
}

// Expects a target with an item, since its text is read at once. The same target again returns
// early, so a repeated focus event keeps the caret and selection.
void EffectTextSettingControl::setTarget(const Target& next) {
    if (target.object == next.object && target.effect == next.effect && target.item == next.item)
        return;
    target = next;
    text = System::String::utf8ToWide(target.item->text);
    // Offsets into the previous text may lie past the end of the new one, so they return to 0
    // before the layout is rebuilt.
    caret = anchor = selectionStart = selectionEnd = 0;
    updateTextLayout();
    updateScroll();
    enabled = true;
    procPaint();
}

// Returns whether there was a target to drop; without one nothing is repainted.
bool EffectTextSettingControl::clearTarget() {
    if (!target)
        return false;
    target = Target{};
    text.clear();
    caret = anchor = selectionStart = selectionEnd = 0;
    updateTextLayout();
    enabled = false;
    procPaint();
    return true;
}

void EffectTextSettingControl::refreshText() {
    if (!target)
        return;
    const auto& effects = target.object->effects;
    // An object with a negative layer index, or one whose list no longer has the effect, ends the
    // editing. The test comes before the item is read, because the item was found through that
    // effect.
    if (target.object->layerIndex < 0 || std::find(effects.begin(), effects.end(), target.effect) == effects.end()) {
        clearTarget();
        return;
    }
    std::wstring fresh = System::String::utf8ToWide(target.item->text);
    // Equal text stops here, so a refresh that follows the field's own commit normally costs no
    // layout or paint.
    if (fresh == text)
        return;
    text = std::move(fresh);
    updateTextLayout();
    updateScroll();
    procPaint();
}

void EffectTextSettingControl::commitText() {
    Edit::EditService* edit = Edit::EditService::Get();
    if (!target || edit == nullptr)
        return;
    // The copy keeps one object, effect and item for the whole edit, even if something the edit
    // sets off changes the field's target.
    const Target held = target;
    Edit::EditScope scope = edit->beginEdit();
    scope.notifyObject = true;
    scope.refreshTimeSetting = true;
    scope.object = held.object;
    // The effect goes to undo before storeText runs, while the item still has its old text.
    if (Undo::UndoService* undo = scope.openUndo())
        undo->addEffectUpdate(held.effect);
    storeText(*held.item, utf8());
    // Sent after the text is stored and while the scope is open, so receivers read the new text
    // and can use the same edit.
    held.effect->sendItemChangeEvent(&scope, held.object.get(), held.effect, *held.item);
}

// Finishes an edit made by code. The text, caret and selection must be set beforehand, since the
// layout, scroll and IME position follow from them.
void EffectTextSettingControl::updateText() {
    // As a typed change, but the selection the operation made stays.
    updateTextLayout();
    if (focused)
        showCaret();
    updateScroll();
    updateImePosition();
    procPaint();
    if (router != nullptr)
        router->setCursor(router->mouseCursor.defaultCursor);
    commitText();
}

TagText EffectTextSettingControl::tagText() const {
    TagText t;
    t.text = text;
    if (hasSelection()) {
        // The caret lies at one end of the selection.
        t.caret = caret;
        // With a selection of 3 to 7, a caret at 3 gives anchor 7 and a caret at 7 gives anchor 3.
        t.anchor = caret == selectionStart ? selectionEnd : selectionStart;
    } else {
        t.caret = t.anchor = caret;
    }
    return t;
}

// Replaces the whole text and takes the selection from the anchor and caret, then commits through
// updateText. Call it only for a real change, as each call opens an edit.
void EffectTextSettingControl::applyTagText(const TagText& changed) {
    text = changed.text;
    anchor = changed.anchor;
    caret = changed.caret;
    selectToCaret();
    updateText();
}

// Returns true for a key it has used up, even if the text stayed as it was, and false for keys it
// does not act on.
bool EffectTextSettingControl::procTextKey(int32_t virtualKey, uint16_t modifiers) {
    if (!target)
        return false;
    const Window::Shortcut* shortcut = Window::Shortcut::Get();
    // The shortcut table is asked first; a result of 0 falls back to the code of the pressed keys
    // themselves.
    int32_t code = shortcut != nullptr ? shortcut->getDefaultCode(virtualKey, modifiers) : 0;
    if (code == 0)
        code = Window::Shortcut::makeCode(virtualKey, modifiers);
    // Undo and redo are tested before the Ctrl check below, because the table may map a key
    // without Ctrl to them. They act on this item's text alone.
    if (code == kUndoCode || code == kRedoCode) {
        if (Undo::UndoService* undo = Undo::UndoService::Get()) {
            if (code == kUndoCode)
                undo->undoText(*target.item);
            else
                undo->redoText(*target.item);
        }
        return true;
    }
    if ((modifiers & Platform::ModControl) == 0)
        return false;
    TagText t = tagText();
    switch (virtualKey) {
    case Platform::VK_SPACE:
        complete();
        return true;
    case Platform::VK_LEFT:
    case Platform::VK_UP:
    case Platform::VK_RIGHT:
    case Platform::VK_DOWN: {
        // Left gives (-1, 0) and Down gives (0, 1), so y grows downwards.
        const int32_t dx = virtualKey == Platform::VK_LEFT ? -1 : virtualKey == Platform::VK_RIGHT ? 1 : 0;
        const int32_t dy = virtualKey == Platform::VK_UP ? -1 : virtualKey == Platform::VK_DOWN ? 1 : 0;
        // A false result means there is nothing to apply, so no edit or undo step is made.
        if (movePosition(t, dx, dy))
            applyTagText(t);
        return true;
    }
    case Platform::VK_ADD:
    case Platform::VK_SUBTRACT:
        if (changeSize(t, virtualKey == Platform::VK_ADD ? 1 : -1))
            applyTagText(t);
        return true;
    default:
        return false;
    }
}

// Replaces the half-open range from first to last and leaves the new text selected. Six digits put
// over 5 to 11 give anchor 5 and caret 11.
void EffectTextSettingControl::replaceField(int32_t first, int32_t last, const std::wstring& inserted) {
    // A choice made for an empty field changes nothing.
    if (first >= last)
        return;
    text.replace(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first), inserted);
    anchor = first;
    caret = first + static_cast<int32_t>(inserted.size());
    selectToCaret();
    updateText();
}

// Offers what fits the tag field at the caret: colours for fields 0 and 1 of a # tag, fonts for
// field 0 of an @ tag or field 1 of an s tag, and the word list for everything else.
void EffectTextSettingControl::complete() {
    // A caret just before '<' stands outside the tag that begins there, so no tag is looked up.
    const std::optional<TagPlace> tag =
        caret < length() && text[static_cast<std::size_t>(caret)] == L'<' ? std::nullopt : findTag(text, caret);
    const int32_t field = tag ? tagFieldAt(text, *tag, caret) : -1;
    const bool colourField = tag && tag->letter == L'#' && (field == 0 || field == 1);
    const bool fontField = tag && ((tag->letter == L'@' && field == 0) || (tag->letter == L's' && field == 1));
    if (!colourField && !fontField) {
        showWordMenu();
        return;
    }
    // The dereference relies on the field number coming from tagFieldAt for this same tag and
    // text.
    const auto [first, last] = *tagField(text, *tag, field);
    // Selects the field before the menu opens, showing which part a choice will replace.
    anchor = first;
    caret = last;
    selectToCaret();
    updateScroll();
    procPaint();
    Window::PopupMenu menu;
    if (colourField) {
        Menu::insertPresetColorMenu(menu, [this, first = first, last = last](const Effect::PresetColorDefine& define) {
            const Media::Color::RGBBytes bytes = Media::Color::toBytes(define.color);
            // Six hex digits and the terminator take 7 of the 8 bytes; red 255, green 128, blue 0
            // gives "ff8000".
            char digits[8];
            std::snprintf(digits, sizeof digits, "%02x%02x%02x", bytes.r, bytes.g, bytes.b);
            replaceField(first, last, System::String::utf8ToWide(digits));
        });
    } else {
        Menu::insertFontMenu(
            menu,
            [this, first = first, last = last](const Media::FontDefine& font) {
                replaceField(first, last, System::String::utf8ToWide(font.fontName));
            },
            Window::Style::DefaultFamily);
    }
    menu.show();
}

// Loads on first use and keeps the list. If no file could be read the list stays empty, and the
// next call tries again.
void EffectTextSettingControl::loadWordList() {
    if (!words.empty())
        return;
    std::string path = System::FileName("%Default%/default.word").str();
    std::error_code error;
    // The file under %Default% takes precedence; the one under %AppInstall% serves only when the
    // first is not a regular file.
    if (!std::filesystem::is_regular_file(path, error))
        path = System::FileName("%AppInstall%/default.word").str();
    std::string bytes;
    if (!std::filesystem::is_regular_file(path, error) || !System::File::readText(path, bytes))
        return;
    words = parseWordList(bytes);
}

void EffectTextSettingControl::showWordMenu() {
    loadWordList();
    Window::PopupMenu menu;
    for (const WordItem& word : words) {
        const std::string label = System::String::wideToUtf8(word.label);
        // The callback holds its own copies of the word's strings and reads the text and selection
        // when the item is chosen, not when the menu is built.
        menu.insertItem(rowText(label.c_str()) + "\t" + System::String::wideToUtf8(word.insert),
                        [this, insert = word.insert, closing = word.closing] {
                            TagText t = tagText();
                            insertWord(t, insert, closing);
                            applyTagText(t);
                        });
    }
    menu.show();
}

bool EffectTextSettingControl::insertFile(const std::string& path) {
    std::error_code error;
    // The size is asked only of a regular file. The limit is 16 << 20, or 16777216 bytes, and a
    // file of exactly that size is still accepted.
    const bool readable = std::filesystem::is_regular_file(path, error) &&
                          std::filesystem::file_size(path, error) <= kDropLimit && !error;
    std::string bytes;
    if (!readable || !System::File::readText(path, bytes)) {
        Dialog::postError("%s", Effect::TextInput::kReadFailed);
        return false;
    }
    // The selection stays in the text: the file goes in at the caret.
    const std::wstring inserted = Control::keepMatches(System::String::utf8ToWide(bytes), *filter);
    std::wstring normalised = inserted;
    // Line ends are normalised before the insertion, so the length added to the caret below
    // matches what entered the text: caret 4 and 10 characters give 14.
    Control::normalizeLineEnds(normalised);
    text.insert(static_cast<std::size_t>(std::clamp(caret, 0, length())), normalised);
    caret += static_cast<int32_t>(normalised.size());
    // Drops the selection, whose offsets were for the text before the insertion.
    collapse();
    updateText();
    return true;
}

// Accepts a drag only with a target set and a .txt file first in the list; further files are
// ignored. procDrop repeats the test.
bool EffectTextSettingControl::procDragOver(int32_t, int32_t, Window::DropRecord& record) {
    if (!target || record.files.empty() || !isTextFile(record.files.front()))
        return false;
    Window::POINT at = record.point;
    // Moves the hint down by the cursor's height so that the pointer does not cover it.
    at.y += Window::ToolTips::cursorHeight();
    Window::ToolTips::show(at, rowText("テキストを追加"), 0);
    return true;
}

bool EffectTextSettingControl::procDrop(int32_t, int32_t, Window::DropRecord& record) {
    if (!target || record.files.empty() || !isTextFile(record.files.front()))
        return false;
    return insertFile(record.files.front());
}

// ---- the window

EffectTextSettingComponent::EffectTextSettingComponent(const Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      controls(hostWindow, depth, &clientRect, &clientRect),
      title(std::make_unique<WindowTitleControl>(
          controls, *this, settingStyleValue("SettingItemHeight", Window::Style::SettingItemHeight), "テキスト編集",
          bitmapList != nullptr ? &(*bitmapList)[Resource::BitmapList::LetterT] : nullptr, true)),
      body(controls, 8, settingStyleValue("SettingItemHeight", Window::Style::SettingItemHeight) + 8, -8, -8),
      field(body, *this),
      scrollBar(body, field, -settingStyleValue("ScrollBarSize", Window::Style::ScrollBarSize),
                settingStyleValue("ScrollBarSize", Window::Style::ScrollBarSize)) {
    takesContextMenu = true;
    takesWheel = true;
    binding_ = std::make_unique<System::Config::Binding>(options_, previewStateFile());
    // Any nonzero value becomes 1, because the menu and onFocusObject compare with 1.
    showOnFocus = showOnFocus != 0 ? 1 : 0;
    title->addMenuButton([this] { WindowClient::procContextMenu(0, 0); });
    if (Event::EventService* events = Event::EventService::Get()) {
        addListener(events->focusObject,
                    [this](const std::shared_ptr<Edit::Object>& object) { onFocusObject(object); });
        // This event carries no object, so the focused one is looked up again.
        addListener(events->changeScene, [this](int) { onFocusObject(focusObject()); });
    }
    if (ComponentWiring* wiring = ComponentWiring::Get())
        refreshRegistration_ = wiring->editRefresh.windows.add(*this);
    procMove();
    previous_ = std::exchange(instance, this);
}

EffectTextSettingComponent::~EffectTextSettingComponent() {
    // A window destroyed while a newer one is the instance leaves the pointer alone.
    if (instance == this)
        instance = previous_;
    // The registration and the binding end here, while the other members still exist.
    refreshRegistration_.reset();
    binding_.reset();
}

EffectTextSettingComponent* EffectTextSettingComponent::Get() {
    return instance;
}

// Only the first effect counts, and it must be a TextInput; the first text item in its list is
// taken. Otherwise the target is empty, which tests as false.
EffectTextSettingControl::Target EffectTextSettingComponent::findTextItem(const std::shared_ptr<Edit::Object>& object) {
    if (!object || object->effects.empty())
        return {};
    const std::shared_ptr<Effect::EffectBase>& first = object->effects.front();
    if (dynamic_cast<Effect::TextInput*>(first.get()) == nullptr)
        return {};
    for (Effect::EffectItem* item : first->itemList)
        if (auto* found = dynamic_cast<Effect::EffectItemText*>(item))
            return {object, first, found};
    return {};
}

// A hidden window gets an empty target whatever the object, so show the window before calling
// this.
void EffectTextSettingComponent::setTarget(const std::shared_ptr<Edit::Object>& object) {
    const EffectTextSettingControl::Target found =
        isHidden() ? EffectTextSettingControl::Target{} : findTextItem(object);
    if (found)
        field.setTarget(found);
    else
        field.clearTarget();
    // The bar follows the field, so it is updated after the text has been replaced or cleared.
    scrollBar.updateFromEdit();
    updateTitleColor();
}

void EffectTextSettingComponent::onFocusObject(const std::shared_ptr<Edit::Object>& object) {
    if (!isHidden()) {
        setTarget(object);
        return;
    }
    // A hidden window opens only if the option is on and the object has a text item. The target is
    // not set here; setVisible takes it from the focus.
    if (showOnFocus == 1 && findTextItem(object))
        if (Window::WindowService* windows = Window::WindowService::Get())
            windows->showClientWindow(*this);
}

void EffectTextSettingComponent::startTextEdit(Edit::Object& object) {
    const std::shared_ptr<Edit::Object> focus = focusObject();
    // Editing starts only for the focused object. The comparison also turns the plain reference
    // into the shared pointer that setTarget needs.
    if (focus.get() != &object)
        return;
    if (isHidden())
        if (Window::WindowService* windows = Window::WindowService::Get())
            windows->showClientWindow(*this);
    setTarget(focus);
    // The keyboard focus moves only if a text item was found and the field is therefore enabled.
    if (field.target)
        field.setFocus(true);
}

void EffectTextSettingComponent::updateTitleColor() {
    if (field.target)
        title->setTitle("テキスト編集");
    else
        title->updateTitle();
}

void EffectTextSettingComponent::setVisible(bool show) {
    // The base class goes first, because setTarget asks isHidden and would otherwise see the state
    // before the change.
    WindowClient::setVisible(show);
    if (show)
        setTarget(focusObject());
    else
        field.clearTarget();
    updateTitleColor();
}

void EffectTextSettingComponent::appendContextMenu(Window::BaseMenu& menu) {
    {
        // The inner block ends the submenu's object before the base class appends its own entries.
        Window::BaseMenu options(menu, "オプション");
        const Window::BaseMenu::Item item = options.insertItem(
            "テキストオブジェクトのフォーカス時にウィンドウを表示", [this] { showOnFocus = showOnFocus == 1 ? 0 : 1; });
        if (Window::MenuItem* shown = item.menu->findCommand(item.id))
            shown->checked = showOnFocus == 1;
    }
    WindowClient::appendContextMenu(menu);
}

void EffectTextSettingComponent::recreateClient() {
    ComponentWiring::recreateOrThrow(*this, "System::Singleton<class Component::EffectTextSettingComponent>::recreateInstance");
}

void EffectTextSettingComponent::procMouseWheel(int32_t x, int32_t y, int32_t delta) {
    // Turns client coordinates into the scroll bar's: with x 20, a client area at 100 and a bar at
    // 300, the result is -180. The wheel thus reaches the bar from anywhere in the window.
    scrollBar.procMouseWheel(x + clientRect.x - scrollBar.visibleRect.x, y + clientRect.y - scrollBar.visibleRect.y,
                             delta);
}

void EffectTextSettingComponent::procMove() {
    // The layout places the field first, and the scroll bar is then updated from it.
    controls.updateLayout();
    scrollBar.updateFromEdit();
}

void EffectTextSettingComponent::procPaint() {
    const Window::Rect r = clientRect;
    if (isHidden() || r.width <= 0 || r.height <= 0 || target == nullptr)
        return;
    ++paintCount;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    fillArea((*brushList)[Brushes::Background]);
    // The children paint after the background, inside the same draw section, so the fill does not
    // cover them.
    for (Window::WindowControl* control : controls.controls)
        if (control->visible)
            control->procPaint();
}

} // namespace Component
