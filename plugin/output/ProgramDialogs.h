#pragma once

// The dialogs of exports in the running program: the save picker with the writer's settings bar,
// the AVI settings, the integer dialog, the numbered writer's settings and the popup at the cursor.
// Installed at start-up with setOutputDialogs. Main thread only.

#include "plugin/output/OutputPlugin.h"

namespace Window {
class WindowHandle;
}

namespace Plugin {

class ProgramOutputDialogs : public OutputDialogs {
public:
    std::optional<std::string> selectSaveFile(const SaveFileRequest& request) override;
    bool aviSettings(const std::string& title, std::string& videoType, std::string& audioType) override;
    bool inputInteger(const std::string& title, const std::string& label, int32_t minimum, int32_t maximum,
                      int32_t& value) override;
    bool imageSaveSettings(const std::string& title, int32_t& transparent, int32_t& quality) override;
    int32_t popupMenu(const std::string* items, int32_t count, int32_t checked) override;

private:
    // The picker a settings dialog opened from the bar belongs to; null: the main window.
    Window::WindowHandle* owner() const;

    OutputPlugin* picking_ = nullptr;
};

} // namespace Plugin
