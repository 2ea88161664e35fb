#pragma once

// Stand-ins for the built-in tool windows that have no real window yet: one tool window per built-in
// section (and one per "ExplorerWindowNum" explorer), each filling its rectangle and drawing its title,
// so that the docking layout can be used and seen. They dock, float, group and close like the real
// windows and keep their arrangement in the state file. The explorers show a folder view over their
// whole area, with its view kept in their section.
//
// Main thread only; made after the window service, destroyed before it.

#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Control {
class ExplorerControl;
} // namespace Control

namespace Window {

class DockPlaceholders;

class DockPlaceholder final : public WindowClientRenderTarget {
public:
    DockPlaceholder(DockPlaceholders& owner, const DockBuiltin& builtin);
    ~DockPlaceholder() override;

    void procPaint() override;
    void procMove() override;
    // Through the owner, after the message that asked for it; explorers (flags 0) refuse.
    void recreateClient() override;
    // What System::Singleton calls after a re-creation.
    void show() { setVisible(true); }

    int32_t paintCount = 0;
    // An explorer's folder view in its area; null for the other windows.
    std::unique_ptr<ControlContainer> explorerArea;
    std::unique_ptr<::Control::ExplorerControl> explorer;

private:
    DockPlaceholders& owner_;
    ::Control::ButtonText titleText_;
};

class DockPlaceholders {
public:
    // The real window for a section, or null where the stand-in is to be made.
    using WindowFactory = std::function<std::unique_ptr<WindowClient>(const DockBuiltin& builtin)>;

    // The twelve built-in windows and `explorers` explorers (the style's "ExplorerWindowNum" when
    // negative), in the program's start-up order. A section for which `makeWindow` gives a real window
    // gets that window and no stand-in.
    explicit DockPlaceholders(int32_t explorers = -1, const WindowFactory& makeWindow = {});
    // Last made first, each saving its section.
    ~DockPlaceholders();
    DockPlaceholders(const DockPlaceholders&) = delete;
    DockPlaceholders& operator=(const DockPlaceholders&) = delete;

    // Destroys the window and makes it again from its saved section, shown.
    void recreate(DockPlaceholder& window);
    // The same for a real window; false when it is none of this list's.
    bool recreate(WindowClient& window);
    // The stand-in of the section; null when none, also where a real window took its place.
    DockPlaceholder* find(const std::string& section) const;

    struct Entry {
        std::string section;
        std::string title;
        DockBuiltin builtin;
        // The stand-in, or null where `real` holds the section's window.
        std::unique_ptr<DockPlaceholder> window;
        std::unique_ptr<WindowClient> real;
    };
    std::vector<Entry> entries;

private:
    WindowFactory makeWindow_;
};

} // namespace Window
