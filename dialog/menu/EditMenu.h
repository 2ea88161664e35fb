#pragma once

// The menu bar's Edit menu ("編集"): cursor moves, object commands, frame ranges, selections, focus
// steps, the focus object's media nudges, the general plug-ins' edit entries, undo and redo, the frame
// copied as an image, and discarding the caches. Every item is a shortcut entry "編集:<label>".
//
// The items only choose a command and its arguments; the commands do the work in their own edit scope
// and write their own log line. The state callbacks read the current scene when a menu of the bar
// opens and walk the targets at most once, allocating nothing. A key runs an item whether or not it
// would be greyed, so each action checks its own preconditions.
//
// Main thread only; built at start-up and again after a language change.

#include "window/popup/WindowMenu.h"

#include <cstdint>

namespace Edit {
class EditService;
class Scene;
} // namespace Edit

namespace Undo {
class UndoService;
} // namespace Undo

namespace Menu {

class EditMenu final : public MenuBase {
public:
    // The image copy reaches the render side through the edit service.
    EditMenu(Window::WindowMenu& menu, Edit::EditService& edit, Undo::UndoService& undo);
    void initialize() override;

    // The enabled-state rules, on the current scene.
    enum class Rule : uint8_t {
        Targets,
        Clipboard,
        Split,
        Trim,
        Range,
        AddPoint,
        DeletePoint,
        Group,
        Ungroup,
        Focus,
        Text,
        Undo,
        Redo,
    };
    bool isEnabled(Rule rule) const;

    // The actions that carry their own logic.
    void moveToRangeStart();
    void moveToRangeEnd();
    void cutRange(bool closeGap);
    void renameTarget();
    void toggleTargetsShown();
    void setRangeStart();
    void setRangeEnd();
    void clearRange();
    void focusObjectAtCursor();
    void focusNextObject();
    void focusPreviousObject();
    void undo();
    void redo();

private:
    // Stores a changed range, redraws the timeline's band and tells the range listeners.
    void storeRange(int32_t start, int32_t end);

    Edit::EditService& edit_;
    Undo::UndoService& undo_;
};

} // namespace Menu
