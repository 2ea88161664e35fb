#pragma once

// The Etc menu ("その他"): the lists of loaded plug-ins and scripts, the data folders and the web page
// opened by the desktop (xdg-open, each child reaped when it ends; without xdg-open one warning and
// nothing shown), and the version box.
//
// Main thread only; built after the plug-ins and the effects are in, and again after a language
// change. The lists are gathered each time they open.

#include "window/popup/WindowMenu.h"

#include <string>
#include <vector>

namespace Plugin {
class CommonPluginService;
class InputService;
class OutputService;
} // namespace Plugin

namespace Menu {

// The product's web site: the item's label and the page it opens.
inline constexpr const char* kWebSiteLabel = "Tavrin Fendra2 Web Site";
inline constexpr const char* kWebSiteAddress = "https://tavrin-fendra2.example.org/";
// The version box's one line: the product, its version (the build's project version) and its author.
std::string versionText();

// Hands the path to "xdg-open" (looked up in PATH) as its one argument, never through a shell; the
// child is reaped on a thread of its own when it ends. False, with one warning, when xdg-open is not
// on PATH.
bool openWithDesktop(const std::string& path);

class EtcMenu final : public MenuBase {
public:
    // Any service may be null: its rows are missing.
    EtcMenu(Window::WindowMenu& menu, Plugin::InputService* input, Plugin::OutputService* output,
            Plugin::CommonPluginService* plugins);
    void initialize() override;

    // The two lists' rows (information text, kind) as they open now.
    std::vector<std::vector<std::string>> pluginRows() const;
    static std::vector<std::vector<std::string>> scriptRows();

    // The data folders: each item's label and its path variable.
    struct Folder {
        const char* label;
        const char* variable;
    };
    static const std::vector<Folder>& folders();

private:
    Plugin::InputService* input_;
    Plugin::OutputService* output_;
    Plugin::CommonPluginService* plugins_;
};

} // namespace Menu
