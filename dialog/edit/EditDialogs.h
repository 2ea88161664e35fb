#pragma once

// The dialogs the editing commands and windows ask their values with: a length or time as seconds or
// frames, the scene settings, the preview grid, a name with a label folder (and the alias name), a
// one-line text, a movement's settings and the preset to save. Each runs modally over the main window
// and changes nothing until OK; Cancel leaves every value as it was.
//
// Main thread only; each dialog lives on the stack of the function that shows it.

#include "core/Color.h"
#include "dialog/frame/DialogItems.h"
#include "dialog/frame/DialogTemplate.h"
#include "dialog/frame/FrameLengthSync.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Edit {
class Scene;
}
namespace Effect {
class EffectPresetTargetList;
}

namespace Dialog {

// Seconds and frames kept equal at the scene's rate and scale; the caller adds the two rows.
class FrameLengthDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;

    // The whole question: "秒数指定" and "フレーム数指定" (0 .. 2,000,000,000) with `frames` filled in; the
    // entered frame count for OK, none for Cancel.
    static std::optional<int32_t> ask(std::string title, int32_t rate, int32_t scale, int32_t frames);

    bool procMessage(Window::WindowHandle* hwnd, uint32_t message, Window::WPARAM wParam,
                     Window::LPARAM lParam) override;
    void onCreated() override { synchronise(); }
    void synchronise();

    int32_t rate = 0;
    int32_t scale = 0;
    DialogItemInteger* frameRow = nullptr;
    DialogItemNumber* timeRow = nullptr;
    FrameLengthLink link;
};

// Rows only for the values given; a colour row draws its swatch and redraws it as digits are typed.
class SceneDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;

    // Null pointers leave their rows out. `rateScale` is the frame rate as rate / scale.
    bool show(std::string* name, int32_t* width, int32_t* height, std::pair<int32_t, int32_t>* rateScale,
              int32_t* audioRate, Media::Color::RGBA* colour);

    bool procMessage(Window::WindowHandle* hwnd, uint32_t message, Window::WPARAM wParam,
                     Window::LPARAM lParam) override;

    DialogItemColor* colourRow = nullptr;
};

// The grid of the current scene; OK stores it in the scene and as the defaults of new scenes.
class GridDialog : public DialogTemplate {
public:
    GridDialog() : DialogTemplate("グリッド(XY軸)の設定") {}
    // The current scene's grid; false without one.
    bool show();
    // The grid of `scene` (the preview's scene).
    bool show(Edit::Scene& scene);
};

class InputNameLabelFolderDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;
};

// Titled "エイリアスを作成 - <subject>", the first part translated.
class AliasDialog : public InputNameLabelFolderDialog {
public:
    explicit AliasDialog(const std::string& subject);
    // The name row "エイリアス名" and the label folders to choose from; true for OK.
    bool show(std::string& name, std::string& label, const std::vector<std::string>& labels);
};

// Text rows added with addName.
class InputStringDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;
    // One row `label` holding `text`; the entered text for OK.
    static std::optional<std::string> ask(std::string title, const std::string& label,
                                          const std::string& text, bool required = false);
};

// One integer row; OK takes only a value inside its range.
class InputIntegerDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;
    // The entered value for OK.
    static std::optional<int32_t> ask(std::string title, const std::string& label, int32_t value, int32_t minimum,
                                      int32_t maximum);
};

// A required name row and a "ラベル" row with choices; neither takes the characters a file name or a
// "label.name" pair could not hold.
class InputNameLabelDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;
    // True for OK, with both values written back.
    bool show(std::string nameLabel, std::string& name, std::string& label, const std::vector<std::string>& labels);
};

// One integer row per parameter, -2147483648 .. 2147483647.
class MovementSettingDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;
    bool show(const std::vector<std::string>& labels, std::vector<int32_t>& values);
};

// The preset's name, label, range and the items it saves; the marks go straight into `targets`.
class EffectPresetDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;
    bool show(std::string& name, std::string& label, const std::vector<std::string>& labels,
              Effect::EffectPresetTargetList& targets, bool& includeFollowing);
};

} // namespace Dialog
