#pragma once

// What the object, view and alias commands ask of the window layer, the render worker and the plug-in
// host, which install it: the dialogs, the Ctrl key, the text setting window, the preview's view switches
// and the plug-ins' cache-clear handlers. Tests install a scripted one. Without one every dialog answers
// Cancel, Ctrl is up, the view switches and the text window do nothing and no handler runs.
//
// Threads: main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Edit {

class EditScope;
class Object;

class CommandDialogs {
public:
    // The preview's view switches of the video render worker.
    enum class View { GridXY, CameraGrid, CameraFreeView, VisibleClippingObject };

    virtual ~CommandDialogs() = default;

    // The text input dialog titled `title`, showing `text`; the entered text for OK, none for Cancel.
    virtual std::optional<std::string> inputString(const std::string& title, const std::string& text) = 0;
    // The movement setting dialog: one number field per label with `values` filled in; true for OK with
    // `values` changed.
    virtual bool movementSetting(const std::string& title, const std::vector<std::string>& labels,
                                 std::vector<std::int32_t>& values) = 0;
    // The alias dialog for `subject` ("オブジェクト", ...; the dialog composes and translates its title),
    // with the labels in use to choose from; true for OK with the name and label entered.
    virtual bool aliasDialog(const std::string& subject, const std::vector<std::string>& labels, std::string& name,
                             std::string& label) = 0;
    // An OK/Cancel question; true for OK.
    virtual bool confirm(const std::string& text) = 0;
    // An error box shown now.
    virtual void showError(const std::string& text) = 0;
    // Whether the Ctrl key is down.
    virtual bool isControlDown() = 0;
    // Text editing of `object` starts: the text setting window comes forward (when its option says so),
    // pending key messages are dropped and the keyboard goes to its text field.
    virtual void startTextEdit(Object& object) = 0;
    // Stores a view switch in the video render worker's options (inside an open scope).
    virtual void setView(View view, bool on) = 0;
    // Calls every plug-in cache-clear handler with the open scope bound to its edit section.
    virtual void runClearCacheHandlers(EditScope& scope) = 0;
};

// Install (null removes); the caller keeps it alive while installed.
void setCommandDialogs(CommandDialogs* dialogs);
CommandDialogs* getCommandDialogs();

// The general plug-ins' cache-clear handlers, each run as an edit callback of the open scope; the
// plug-in host installs them (null removes). A handler that fails is the caller's failure.
using ClearCacheHandlers = void (*)(EditScope& scope);
void setClearCacheHandlers(ClearCacheHandlers handlers);

} // namespace Edit
