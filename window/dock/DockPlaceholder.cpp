#include "window/dock/DockPlaceholder.h"

#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/text/TranslateService.h"
#include "media/draw/ResourceService.h"
#include "window/control/ExplorerControl.h"

#include <algorithm>

namespace Window {
namespace {

using Brushes = Resource::ColorBrushList;
constexpr std::size_t kControlFont = 0;

int32_t explorerCount() {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        return 1;
    try {
        // The setting is held to 0..16: 40 gives 16, and -3 gives 0, which makes no explorers. A
        // lookup or conversion that throws counts as 1.
        return std::clamp(settings->layout.findValue("ExplorerWindowNum").toInt(1), 0, 16);
    } catch (const std::exception&) {
        return 1;
    }
}

} // namespace

DockPlaceholder::DockPlaceholder(DockPlaceholders& owner, const DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags), owner_(owner) {
    takesContextMenu = true;
    // rfind() from position 0 can match only at the start, so this is a prefix test that accepts
    // every numbered explorer section.
    if (std::string_view(builtin.section).rfind("Window.explorer", 0) == 0 &&
        Resource::ResourceService::Get() != nullptr) {
        const Setting::SettingService* settings = Setting::SettingService::Get();
        // The container comes first because the explorer is built on a reference to it; the
        // destructor takes them down the other way round.
        explorerArea = std::make_unique<ControlContainer>(hostWindow, depth, &clientRect, &clientRect);
        explorer = std::make_unique<::Control::ExplorerControl>(*explorerArea, 0, 0, 0, 0, builtin.section,
                                                                settings != nullptr ? settings->stateFile()
                                                                                    : nullptr);
        explorerArea->updateLayout();
    }
}

// The controls leave the router before the window does; the explorer stores its view first.
DockPlaceholder::~DockPlaceholder() {
    explorer.reset();
    explorerArea.reset();
}

void DockPlaceholder::procMove() {
    if (explorerArea)
        explorerArea->updateLayout();
}

void DockPlaceholder::procPaint() {
    const Rect r = clientRect;
    // paintCount counts only the paints that get past this test, so hidden or empty windows leave
    // it alone.
    if (isHidden() || r.width <= 0 || r.height <= 0 || target == nullptr)
        return;
    ++paintCount;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    fillArea((*brushList)[Brushes::Background]);
    // A created explorer covers the whole area; until it is created the title is drawn in its
    // place.
    if (explorer && explorer->created) {
        explorer->procPaint();
        return;
    }
    if (Resource::ResourceService* resources = Resource::ResourceService::Get()) {
        // The built-in text needs no copy; a translated one is looked up each time.
        if (Translate::isActive())
            titleText_.layout(resources->textFormats[kControlFont], getWindowTitle());
        else
            titleText_.layout(resources->textFormats[kControlFont], title);
        // Text wider than the window would get a negative start, so 2 is the least: width 100 with
        // text 60 starts at 20, with text 120 at 2 instead of -10.
        drawTextLayout(std::max((r.width - titleText_.width) / 2, 2),
                       std::max((r.height - titleText_.height) / 2, 2), *titleText_.layoutObject.get(),
                       (*brushList)[Brushes::Text]);
    }
}

void DockPlaceholder::recreateClient() {
    if (flags == DockOnly)
        throw System::Exception::fromMessage("Window::DockPlaceholder::recreateClient",
                                             "not support floating window");
    // The owner destroys this object during the call, so nothing after it may touch a member.
    owner_.recreate(*this);
}

DockPlaceholders::DockPlaceholders(int32_t explorers, const WindowFactory& makeWindow)
    : makeWindow_(makeWindow) {
    // Only a negative count reads the setting; 0 is a real request for no explorers, and a
    // positive count is taken unclamped.
    const int32_t count = explorers < 0 ? explorerCount() : explorers;
    const std::size_t total = dockBuiltins().size() + static_cast<std::size_t>(count);
    entries.reserve(total);
    const std::span<const DockBuiltin> builtins = dockBuiltins();
    for (const DockBuiltin& builtin : builtins.first(dockExplorerSlot()))
        entries.push_back({builtin.section, builtin.title, builtin, nullptr, nullptr});
    for (int32_t n = 1; n <= count; ++n) {
        std::string section;
        std::string title;
        const DockBuiltin explorer = dockExplorer(n, section, title);
        entries.push_back({std::move(section), std::move(title), explorer, nullptr, nullptr});
    }
    for (const DockBuiltin& builtin : builtins.subspan(dockExplorerSlot()))
        entries.push_back({builtin.section, builtin.title, builtin, nullptr, nullptr});
    // A second pass, after the last push_back: a short string keeps its characters inside itself,
    // so moving an entry would leave earlier c_str() pointers dangling.
    for (Entry& entry : entries) {
        entry.builtin.section = entry.section.c_str();
        entry.builtin.title = entry.title.c_str();
        if (makeWindow)
            entry.real = makeWindow(entry.builtin);
        if (!entry.real)
            entry.window = std::make_unique<DockPlaceholder>(*this, entry.builtin);
    }
}

DockPlaceholders::~DockPlaceholders() {
    // The windows go while their entries still exist, so the strings behind the descriptors
    // outlive them.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        it->window.reset();
        it->real.reset();
    }
}

void DockPlaceholders::recreate(DockPlaceholder& window) {
    for (Entry& entry : entries) {
        if (entry.window.get() != &window)
            continue;
        // Reset before making the new window: plain assignment would build the new one while the
        // old one still lived and had not yet saved its section. The parameter refers to a dead
        // object from here on.
        entry.window.reset();
        entry.window = std::make_unique<DockPlaceholder>(*this, entry.builtin);
        entry.window->show();
        return;
    }
}

bool DockPlaceholders::recreate(WindowClient& window) {
    for (Entry& entry : entries) {
        if (entry.real.get() != &window)
            continue;
        entry.real.reset();
        if (makeWindow_)
            entry.real = makeWindow_(entry.builtin);
        if (entry.real)
            entry.real->setVisible(true);
        else
            entry.window = std::make_unique<DockPlaceholder>(*this, entry.builtin);
        return true;
    }
    return false;
}

DockPlaceholder* DockPlaceholders::find(const std::string& section) const {
    for (const Entry& entry : entries)
        if (entry.section == section)
            return entry.window.get();
    return nullptr;
}

} // namespace Window
