#pragma once

// The text window ("テキスト編集"): the text of the focus object's text effect in a large field, each
// change written back as an undoable edit so that the preview follows the typing. Ctrl+Space completes
// from the word list (or offers preset colours and fonts inside a colour or font tag), Ctrl+arrows and
// Ctrl+keypad plus/minus wrap the selection in position and size tags and nudge them, the undo keys act
// only on this text's own steps, and dropped ".txt" files go in at the caret.
//
// Threads: main thread. Each commit holds the edit lock exclusively for its scope.

#include "component/Forwarders.h"
#include "component/setting/TextTagEdit.h"
#include "core/app/Config.h"
#include "core/app/EventService.h"
#include "edit/EditScope.h"
#include "window/WindowClient.h"
#include "window/control/EditControl.h"
#include "window/control/LayoutControl.h"
#include "window/control/RangeControl.h"
#include "window/dock/DockLayout.h"

#include <memory>
#include <string>
#include <vector>

namespace Edit {
class Object;
} // namespace Edit

namespace Effect {
class EffectBase;
class EffectItemText;
} // namespace Effect

namespace Component {

class EffectTextSettingComponent;
class WindowTitleControl;

class EffectTextSettingControl final : public Control::EditControl {
public:
    EffectTextSettingControl(Window::WindowControl& parent, EffectTextSettingComponent& window);

    struct Target {
        std::shared_ptr<Edit::Object> object;
        std::shared_ptr<Effect::EffectBase> effect;
        Effect::EffectItemText* item = nullptr;
        explicit operator bool() const { return item != nullptr; }
    };

    // Takes the target's text with the caret at 0, unless it is the target already.
    void setTarget(const Target& next);
    // Forgets the target and empties the field; whether there was one.
    bool clearTarget();
    // The item's text again after an edit elsewhere; a target whose object or effect went is cleared.
    void refreshText();

    // The field's text into the item, as one undo step with the item change event.
    void commitText();
    // The keys of the window; true when taken.
    bool procTextKey(int32_t virtualKey, uint16_t modifiers);
    void complete();
    void showWordMenu();
    // A text change made by the window itself: laid out, shown, committed.
    void updateText();
    // The selection, caret and text through a tag operation.
    TagText tagText() const;
    void applyTagText(const TagText& changed);
    // Reads the word file when the list is empty.
    void loadWordList();
    // Inserts a dropped file's text at the caret; false (with the error posted) when it cannot be read.
    bool insertFile(const std::string& path);

    bool procDragOver(int32_t x, int32_t y, Window::DropRecord& record) override;
    bool procDrop(int32_t x, int32_t y, Window::DropRecord& record) override;

    EffectTextSettingComponent& window;
    Target target;
    std::vector<WordItem> words;

private:
    // Replaces [first, last) by `text`, selects it and commits; nothing for an empty range.
    void replaceField(int32_t first, int32_t last, const std::wstring& text);
};

class EffectTextSettingComponent final : public Window::WindowClientRenderTarget,
                                         public Event::EventInstance,
                                         public Edit::EditRefreshAccess {
public:
    static constexpr const char* kSection = "Window.setting.text";

    explicit EffectTextSettingComponent(const Window::DockBuiltin& builtin);
    ~EffectTextSettingComponent() override;

    // The newest window alive, or null.
    static EffectTextSettingComponent* Get();

    // The object's text item when its first effect is the built-in text effect.
    static EffectTextSettingControl::Target findTextItem(const std::shared_ptr<Edit::Object>& object);
    void setTarget(const std::shared_ptr<Edit::Object>& object);
    // Focus or scene change: retargets a shown window, or shows a hidden one for a text object when the
    // option asks.
    void onFocusObject(const std::shared_ptr<Edit::Object>& object);
    // The edit command's start on the focus object: its text in the shown window, the field focused.
    void startTextEdit(Edit::Object& object);
    void updateTitleColor();

    // ---- Edit::EditRefreshAccess: only the text refresh is this window's
    void resetSection() override {}
    void rebuildSetting() override {}
    void refreshSetting() override {}
    void refreshTimeSetting(const std::shared_ptr<Edit::Object>&) override {}
    void refreshColorSetting() override {}
    void refreshTextSetting() override { field.refreshText(); updateTitleColor(); }

    // ---- Window::WindowClient
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procPaint() override;
    void procMove() override;
    void appendContextMenu(Window::BaseMenu& menu) override;
    void setVisible(bool show) override;
    void recreateClient() override;

    int32_t showOnFocus = 0;
    int32_t paintCount = 0;
    Window::ControlContainer controls;
    std::unique_ptr<WindowTitleControl> title;
    Control::LayoutControl body;
    EffectTextSettingControl field;
    Control::EditScrollBarControl scrollBar;

private:
    System::Config::ParameterSet options_{kSection};
    System::Config::Int showParameter_{options_, "ShowWindowFocusTextObject", &showOnFocus, 0};
    std::unique_ptr<System::Config::Binding> binding_;
    ReceiverList<Edit::EditRefreshAccess>::Registration refreshRegistration_;
    EffectTextSettingComponent* previous_ = nullptr;
};

} // namespace Component
