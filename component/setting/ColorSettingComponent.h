#pragma once

// The colour window ("色設定"): edits one colour item of one object, its target, through a working
// colour kept in floats with its HSV form apart (a grey keeps its hue, black its saturation). A hue
// ring around a saturation-value square, RGB and HSV slider rows, a swatch with the previous colour
// and a palette of 64 slots change the working colour; every change is written to the target (and the
// same item of the other selected objects when opened from a row with several selected) as an undo
// step, one per drag. The target follows the focus object; the title bar's menu, the colour rows and
// a screen pick choose it or its colour.
//
// Threads: main thread. Every write to the project goes through an edit scope.

#include "component/Forwarders.h"
#include "core/Color.h"
#include "core/app/Config.h"
#include "core/app/EventService.h"
#include "edit/EditScope.h"
#include "edit/undo/GestureStep.h"
#include "edit/undo/UndoStates.h"
#include "component/setting/ColorCircle.h"
#include "window/WindowClient.h"
#include "window/control/LayoutControl.h"
#include "window/control/SliderInputControl.h"
#include "window/dock/DockLayout.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Edit {
class Object;
} // namespace Edit

namespace Effect {
class EffectBase;
class EffectItemColor;
struct Palette;
} // namespace Effect

namespace Media {
class Bitmap;
} // namespace Media

namespace Component {

class EffectColorSettingComponent;
class WindowTitleControl;

// The questions of the window and its palette grid. Empty members ask with the program's dialogs (none
// without a display, which answers Cancel); tests answer them.
struct ColorSettingPrompts {
    // The base angle dialog, 0..360; none for Cancel.
    std::function<std::optional<int32_t>(int32_t current)> baseAngle;
    // The palette name dialog: name and label; false for Cancel.
    std::function<bool(const std::string& title, std::string& name, std::string& label,
                       const std::vector<std::string>& labels)>
        paletteName;
    // The preset name dialog: name and folder; false for Cancel.
    std::function<bool(std::string& name, std::string& folder, const std::vector<std::string>& folders)>
        presetName;
    // An OK/Cancel question; true for OK.
    std::function<bool(const std::string& text, bool okIsDefault)> confirm;
};

// Hue ring and saturation-value square. The pixels are kept while the size holds: the ring is made
// again for a new size or base angle, the square for a new hue; a paint copies them into a bitmap kept
// as long.
class EffectColorCircleControl final : public Window::WindowControlRenderTarget {
public:
    EffectColorCircleControl(Window::ControlContainer& container, EffectColorSettingComponent& window);
    ~EffectColorCircleControl() override;

    // The pixels of the current hue, size and base angle.
    void updateBitmap();
    // After a base angle change.
    void dropBitmap() { ringAngle_ = -1; }

    void procMouseMove(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procKeyRelease() override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procLButtonUp(int32_t x, int32_t y) override;
    void procMouseLeave() override;
    void procDragCancel() override;
    void procPaint() override;
    void procMove() override;

    // A position of the drag in control pixels.
    void applyDrag(float x, float y);
    // Ends a running drag: one undo step.
    void endDrag();

    EffectColorSettingComponent& window;
    CircleGeometry geometry;
    int32_t dragPart = 0;
    int32_t hoverPart = 0;
    std::vector<uint32_t> pixels;

private:
    int32_t controlX(int32_t x) const { return x + visibleRect.x - fullRect.x; }
    int32_t controlY(int32_t y) const { return y + visibleRect.y - fullRect.y; }
    void drawCircle(float cx, float cy, float radius, const Media::Brush& brush, float width);

    std::unique_ptr<Media::Bitmap> bitmap_;
    int32_t ringAngle_ = -1;
    float squareHue_ = -1.0f;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
};

// Three labelled slider rows of the working colour; the two kinds say what a row means.
class EffectColorInputBase : public Window::WindowControlRenderTarget {
public:
    EffectColorInputBase(Window::ControlContainer& container, EffectColorSettingComponent& window,
                         const std::array<const char*, 3>& labels);
    ~EffectColorInputBase() override;

    void procPaint() override;
    void procMove() override;
    // The rows from the window's colour, with the slider options read again.
    virtual void updateValue();

    EffectColorSettingComponent& window;
    int32_t rowHeight = 0;
    int32_t rowPitch = 0;
    Window::ControlContainer children;
    std::array<std::unique_ptr<Control::TextControl>, 3> labelTexts;
    std::array<std::unique_ptr<Control::SliderInputControl>, 3> sliders;

protected:
    // A row's value changed by the user.
    virtual void applyRow(int32_t row, double value) = 0;
    virtual double rowValue(int32_t row) const = 0;
};

class EffectColorInputRGBControl final : public EffectColorInputBase {
public:
    EffectColorInputRGBControl(Window::ControlContainer& container, EffectColorSettingComponent& window);

protected:
    void applyRow(int32_t row, double value) override;
    double rowValue(int32_t row) const override;
};

class EffectColorInputHSVControl final : public EffectColorInputBase {
public:
    EffectColorInputHSVControl(Window::ControlContainer& container, EffectColorSettingComponent& window);

protected:
    void applyRow(int32_t row, double value) override;
    double rowValue(int32_t row) const override;
};

// The working colour with the previous one in its lower right quarter, which swaps them when clicked.
class EffectColorPreviewControl final : public Window::WindowControlRenderTarget {
public:
    EffectColorPreviewControl(Window::ControlContainer& container, EffectColorSettingComponent& window);

    void procMouseMove(int32_t x, int32_t y) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseLeave() override;
    void procPaint() override;
    void procMove() override;

    // The swap: one undo step holding both colours and the items.
    void swapColors();

    EffectColorSettingComponent& window;
    int32_t cornerX = 0;
    int32_t cornerY = 0;
    bool hoveredCorner = false;

private:
    // One pair for each colour, so that a repaint of the same colours makes no brush again.
    Media::SolidColorBrush currentFill_{Media::Color::RGBA{0, 0, 0, 1}};
    Media::SolidColorBrush currentOutline_{Media::Color::RGBA{0.66f, 0.66f, 0.66f, 1}};
    Media::SolidColorBrush previousFill_{Media::Color::RGBA{0, 0, 0, 1}};
    Media::SolidColorBrush previousOutline_{Media::Color::RGBA{0.66f, 0.66f, 0.66f, 1}};
};

// The 8 x 8 slots of the selected palette: a click takes a slot's colour, the slot menu stores, copies
// and names slots (named slots are the preset colours). Palette edits are saved at once and are not
// undoable.
class EffectColorPaletteControl final : public Window::WindowControlRenderTarget {
public:
    EffectColorPaletteControl(Window::ControlContainer& container, EffectColorSettingComponent& window);

    // The palette of that full name, or the manager's first; the window's option follows.
    void setPalette(const std::string& fullName);
    // The palette menu of the title bar button.
    void selectPalette();
    void createPalette();
    void renamePalette();
    // The preset name dialog of slot `index`.
    void setPresetName(int32_t index);
    // The slot under (x, y) of the control; -1 for a collapsed grid.
    int32_t hitSlot(int32_t x, int32_t y) const;
    // The slot menu's actions.
    void storeCurrent(int32_t index);
    void copySlot(int32_t index);
    void pasteSlot(int32_t index);
    void clearPresetName(int32_t index);

    void procMouseMove(int32_t x, int32_t y) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseLeave() override;
    void procContextMenu(int32_t x, int32_t y) override;
    void procMouseHover() override;
    void procPaint() override;

    EffectColorSettingComponent& window;
    std::shared_ptr<Effect::Palette> palette;
    int32_t hoverIndex = -1;
    bool menuOpen = false;

private:
    // Saves the palette and registers the preset colours again.
    void saveAndReload();
    int32_t controlX(int32_t x) const { return x + visibleRect.x - fullRect.x; }
    int32_t controlY(int32_t y) const { return y + visibleRect.y - fullRect.y; }

    Media::SolidColorBrush slotFill_{Media::Color::RGBA{0, 0, 0, 1}};
    Media::SolidColorBrush slotOutline_{Media::Color::RGBA{0.5f, 0.5f, 0.5f, 1}};
    Media::SolidColorBrush nameStrip_{Media::Color::RGBA{0, 0, 0, 128.0f / 255.0f}};
};

class EffectColorSettingComponent final : public ::Window::WindowClientRenderTarget,
                                          public Event::EventInstance,
                                          public Edit::EditRefreshAccess,
                                          public ColorSetting::Window {
public:
    static constexpr const char* kSection = "Window.setting.color";

    struct Target {
        std::shared_ptr<Edit::Object> object;
        std::shared_ptr<Effect::EffectBase> effect;
        Effect::EffectItemColor* item = nullptr;
        std::vector<std::shared_ptr<Effect::EffectBase>> linked;
        // The object holding each of `linked`, in the same order.
        std::vector<std::shared_ptr<Edit::Object>> linkedObjects;
    };

    explicit EffectColorSettingComponent(const ::Window::DockBuiltin& builtin);
    ~EffectColorSettingComponent() override;

    // The newest window alive, or null.
    static EffectColorSettingComponent* Get();
    static inline ColorSettingPrompts prompts;

    // The first colour item of the object's first effect, or no target.
    void updateFocusTarget(const std::shared_ptr<Edit::Object>& object);
    // `item` of `object` (with the same items of the other selected objects when `linked`), shown.
    void setTarget(const std::shared_ptr<Edit::Object>& object, Effect::EffectItem& item, bool linked);
    // The target's colour read again; the previous colour stays.
    void updateTarget();
    // The working colour from RGBA; bytes equal to the current ones change nothing.
    void setColor(const Media::Color::RGBA& colour);
    // The working colour written to the target as an edit (one undo step unless a drag's is open).
    void applyColor();
    // The undo bracket of a drag or a slider change.
    void beginDragStep();
    void endDragStep();
    void updateTitle();
    // The title text of `item` of `effect` as a target (with "(複数)" when `linked`).
    std::string targetTitle(const Edit::Object& object, const Effect::EffectBase& effect,
                            const Effect::EffectItem& item, bool linked) const;
    void showTargetMenu();
    void beginScreenPick();
    void onScreenPick(const std::array<uint8_t, 3>* colour);
    // The base angle dialog; a value outside 0..360 changes nothing.
    void askBaseAngle();
    void setBaseAngle(int32_t angle);
    // The swatch, the circle and both inputs take the working colour.
    void updateValueControls();
    void repaintValueControls();
    // A target that is still there: its object on a layer of the current scene, the effect in the
    // object and the item in the effect.
    bool hasTarget() const { return colorTarget.item != nullptr && isTargetAlive(); }
    // Forgets a target that is gone (the title shows none) and drops linked effects that are gone;
    // true while a target remains. Every write to the project asks first.
    bool checkTarget();
    // True while shown and editing `item`.
    bool isEditing(const Effect::EffectItem& item) const;
    const std::shared_ptr<ColorSetting>& colorSetting() const { return colorSetting_; }

    // ---- ColorSetting::Window
    ColorSetting::Color getCurrentColor() const override;
    ColorSetting::Color getPreviousColor() const override;
    void setColors(const ColorSetting::Color& current, const ColorSetting::Color& previous) override;

    // ---- Edit::EditRefreshAccess: only the colour refresh is this window's
    void resetSection() override {}
    void rebuildSetting() override {}
    void refreshSetting() override {}
    void refreshTimeSetting(const std::shared_ptr<Edit::Object>&) override {}
    void refreshColorSetting() override { updateTarget(); }
    void refreshTextSetting() override {}

    // ---- Window::WindowClient
    void procPaint() override;
    void procMove() override;
    void appendContextMenu(::Window::BaseMenu& menu) override;
    void recreateClient() override;

    // Questions through `prompts`, or the program's dialogs.
    static std::optional<int32_t> askAngle(int32_t current);
    static bool askPaletteName(const std::string& title, std::string& name, std::string& label,
                               const std::vector<std::string>& labels);
    static bool askPresetName(std::string& name, std::string& folder, const std::vector<std::string>& folders);
    static bool askConfirm(const std::string& text, bool okIsDefault);

    Target colorTarget;
    Media::Color::RGBA current{0, 0, 0, 1};
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    Media::Color::RGBA previous{0, 0, 0, 1};
    Media::Color::RGBA paletteBuffer{0, 0, 0, 1};
    int32_t circleAngle = 60;
    std::string selectPalette;
    int32_t itemHeight = 0;
    int32_t marginWidth = 0;
    int32_t paintCount = 0;

    ::Window::ControlContainer controls;
    std::unique_ptr<WindowTitleControl> title;
    Control::RectControl separator;
    EffectColorPreviewControl swatch;
    EffectColorInputRGBControl rgbInput;
    EffectColorCircleControl circle;
    EffectColorInputHSVControl hsvInput;
    EffectColorPaletteControl paletteGrid;

    // Records the target effect and the linked ones in the open undo step.
    void recordEffects();

private:
    // Hue, saturation and value of the current colour.
    void takeHsv();
    void forgetTarget();
    bool isTargetAlive() const;

    System::Config::ParameterSet options_{kSection};
    System::Config::Int angleParameter_{options_, "ColorCircleAngle", &circleAngle, 60};
    System::Config::String paletteParameter_{options_, "SelectPalette", &selectPalette, ""};
    std::unique_ptr<System::Config::Binding> binding_;
    std::shared_ptr<ColorSetting> colorSetting_;
    Undo::GestureStep dragStep_;
    ReceiverList<Edit::EditRefreshAccess>::Registration refreshRegistration_;
    EffectColorSettingComponent* previous_ = nullptr;
};

} // namespace Component
