#pragma once

// The row kinds of the dialogs: each makes its controls in the rectangle layout gives it, checks its
// text on submit (a refusal shows its hint under the control and keeps the dialog open) and keeps its
// value for the dialog's caller. update of ListBox, Number, ImageSize, Color and ConfirmButton is not
// available (the base throws). Main thread only.

#include "dialog/frame/DialogTemplate.h"
#include "dialog/frame/DialogValue.h"

#include <functional>
#include <string>
#include <vector>

namespace Dialog {

class DialogItemText : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override;
    void update() override;

    std::string value;
    bool required = false;

protected:
    // The control's text through `rule`; an accepted text becomes the value.
    bool submitWith(const Refusal& refusal, const std::string& text);
    std::string controlText() const;
};

class DialogItemNameText : public DialogItemText {
public:
    bool submit() override;
};

class DialogItemMoveFrameText : public DialogItemText {
public:
    bool submit() override;
};

// A path with a button at its right end; the dialog adds an unlabelled button entry whose command id
// is `buttonCommand` and opens a picker from its callback.
class DialogItemFile : public DialogItemText {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    void measure(DialogMeasure& measure) override;

    std::string buttonLabel;
    int32_t buttonWidth = 0;
    int32_t buttonCommand = 0;
};

class DialogItemComboBox : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override;
    void update() override;

    std::string value;
    bool required = false;
    std::vector<std::string> choices;
    // Refills the choices when update runs.
    std::function<void(std::vector<std::string>&)> choiceProvider;
};

class DialogItemNameComboBox : public DialogItemComboBox {
public:
    bool submit() override;
};

// A label that may name nested folders, separated by backslashes.
class DialogItemNameFolderComboBox : public DialogItemComboBox {
public:
    bool submit() override;
};

class DialogItemListBox : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override;

    void addItem(std::string text) { choices.push_back(std::move(text)); }
    // The first choice equal to the text becomes the selection; none equal keeps it.
    void selectText(std::string_view text);

    int32_t selectedIndex = 0;
    std::vector<std::string> choices;
};

class DialogItemInteger : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override;
    void update() override;

    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
};

class DialogItemNumber : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override;

    double value = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
};

class DialogItemImageSize : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override;

    int32_t widthValue = 0;
    int32_t heightValue = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    Window::WindowControl* widthEdit = nullptr;
    Window::WindowControl* heightEdit = nullptr;
};

class DialogItemColor : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override;

    DialogColor color;
    Window::WindowControl* swatch = nullptr; // drawn by the dialog (WM_DRAWITEM)
};

class DialogItemStatic : public DialogItem {
public:
    DialogItemStatic();
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override { return true; }
    void update() override {}
    void measure(DialogMeasure& measure) override;

    std::string text;
    uint32_t extraStyle = 0;
    // Draws the icon into its square (the box icons); empty: none.
    std::function<void(Window::WindowControl&)> icon;
    int32_t iconSize = 32;
    bool bold = false;
    // Off for texts that come translated already (the boxes' messages).
    bool translate = true;
};

class DialogItemMargin : public DialogItem {
public:
    void create(DialogTemplate&, int32_t, int32_t, int32_t, int32_t) override {}
    bool submit() override { return true; }
    void update() override {}
};

class DialogItemSeparator : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override { return true; }
    void update() override {}
};

// A pair of large buttons in place of OK and Cancel: confirm submits (command 6), decline cancels (2).
class DialogItemConfirmButton : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override { return true; }
    void measure(DialogMeasure& measure) override;

    int32_t declineWidth = 64;
    std::string confirmLabel = "このプラグイン・スクリプトを信頼して使用する";
    std::string declineLabel;
};

} // namespace Dialog
