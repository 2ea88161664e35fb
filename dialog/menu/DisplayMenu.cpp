/*
 * Builds the Display menu and carries out its items. Items about zoom, timeline, level meter and
 * playback go through the DisplayAccess pointer, which is read at each click; the view switches of
 * the preview read the render worker and send edit commands instead. Neither path keeps a copy of
 * the state: a toggle asks for the current value and sends the opposite, and the check marks ask
 * the same source. The free functions hold the zoom arithmetic and the choice of playback target,
 * so they work without a menu.
 */
#include "dialog/menu/DisplayMenu.h"

#include "core/app/SettingService.h"
#include "core/log/Log.h"
#include "edit/command/EditCommand.h"
#include "render/RenderService.h"
#include "render/RenderVideoWorker.h"
#include "window/dock/DockWindowMenu.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Menu {
namespace {

// Bounds of a zoom step only; a value picked from the zoom list is passed on without this clamp.
constexpr int32_t kMinZoom = 10;
constexpr int32_t kMaxZoom = 4000;

// The render worker's view switch, or off without the render service.
bool viewSwitch(int32_t Render::RenderVideoWorker::*value) {
    // Without the service the answer is false, so an item that negates it asks for the view to be
    // switched on.
    Render::RenderService* render = Render::RenderService::Get();
    return render != nullptr && render->video().*value != 0;
}

} // namespace

// Entries keep the order of the setting, and duplicates stay. "0,50,-3,200" gives "WindowSize",
// "50%" and "200%".
std::vector<PreviewZoomEntry> readPreviewZoomList(const System::IniFile::VALUE& value) {
    std::vector<PreviewZoomEntry> entries;
    if (value.text.empty())
        return entries;
    for (const System::IniFile::VALUE& part : value.split(",")) {
        // The default of -1 lets an empty part fall under the same test as a negative one.
        const int32_t zoom = part.toInt(-1);
        if (zoom < 0)
            continue;
        entries.push_back({zoom, zoom == 0 ? std::string("WindowSize") : std::to_string(zoom) + "%"});
    }
    return entries;
}

// Steps are relative, so in and then out does not return to the start: 100 becomes 110, then 99.
// From 0 with a fit of 57, a step in gives 62.7, stored as 63. At the ends the clamp holds: 4000
// in stays 4000, and 10 out would be 9 but stays 10. From 10 upwards rounding cannot swallow a
// step in, as a tenth is at least 1.
int32_t stepPreviewZoom(int32_t zoom, int32_t fitZoom, bool in) {
    const float from = static_cast<float>(zoom == 0 ? fitZoom : zoom);
    const float scaled = from * (in ? 1.1f : 0.9f);
    // std::clamp needs one type for all three arguments and std::lround returns long, hence the
    // casts.
    return static_cast<int32_t>(std::clamp(std::lround(scaled), static_cast<long>(kMinZoom),
                                           static_cast<long>(kMaxZoom)));
}

// The target is chosen anew at each call, so showing or hiding the scene preview can change what
// the same key acts on.
void togglePreviewPlayback(DisplayAccess& access, bool backToStart, bool fill) {
    using Preview = DisplayAccess::Preview;
    const Preview target = access.scenePlaybackPriority() && access.previewShown(Preview::Scene) ? Preview::Scene
                                                                                                 : Preview::Main;
    // Matters for the main preview only: the scene preview is chosen just when it is shown.
    if (!access.previewShown(target))
        return;
    // `fill` plays no part when stopping, and `backToStart` none when starting.
    if (access.playing(target))
        access.stop(backToStart);
    else
        access.play(target, fill);
}

// The access is borrowed, not owned, and must outlive its use here. Items capture `this` and not
// the pointer, so setAccess takes effect without building the menu again; the menu object in turn
// must outlive its items.
DisplayMenu::DisplayMenu(Window::WindowMenu& menu, DisplayAccess* access) : MenuBase(menu), access_(access) {}

// Stores an explicit percentage even when the zoom was 0, so the first step leaves the fit to the
// window.
void DisplayMenu::zoomPreview(bool in) {
    if (access_ == nullptr)
        return;
    access_->setPreviewZoom(stepPreviewZoom(access_->previewZoom(), access_->previewFitZoom(), in));
}

void DisplayMenu::toggleTimelineOption(DisplayAccess::TimelineOption option) {
    if (access_ == nullptr)
        return;
    // The access owns the state; reading it here keeps the toggle right when something else has
    // changed the option since the last click.
    const bool on = !access_->timelineOption(option);
    if (option == DisplayAccess::TimelineOption::TempoGrid)
        System::Log::info("Edit::EditCommand::setTempoGrid", "set tempo grid enable=%d", on ? 1 : 0);
    else
        System::Log::info("Edit::EditCommand::setWaveform", "set waveform enable=%d", on ? 1 : 0);
    access_->setTimelineOption(option, on);
}

void DisplayMenu::toggleLevelMeter() {
    if (access_ == nullptr)
        return;
    const bool visible = !access_->levelMeterVisible();
    System::Log::info("Edit::EditCommand::setVisibleLevelMeter", "set visible level meter enable=%d",
                      visible ? 1 : 0);
    access_->setLevelMeterVisible(visible);
}

// Asks for the scene preview directly, without the priority setting that togglePreviewPlayback
// consults. While that preview is hidden nothing happens, so its playback cannot be started or
// stopped from here.
void DisplayMenu::toggleScenePlayback(bool backToStart, bool fill) {
    using Preview = DisplayAccess::Preview;
    if (access_ == nullptr || !access_->previewShown(Preview::Scene))
        return;
    if (access_->playing(Preview::Scene))
        access_->stop(backToStart);
    else
        access_->play(Preview::Scene, fill);
}

// Items are inserted from top to bottom, so the order of the calls is the order on screen. Check
// functions and actions run long after this returns, so what they capture from here must be
// captured by value.
void DisplayMenu::initialize() {
    Window::WindowMenuManager& manager = menu.manager();
    const std::string& category = menu.label();
    // An item of a submenu, registered under this menu's category.
    const auto insert = [&](Window::BaseMenu& submenu, std::string_view label, std::function<void()> action) {
        // A submenu's insertItem gives a plain item; copying its menu and id into a WindowMenu
        // item adds the manager and category, so that setShortcut can be chained on it as on the
        // top menu's items.
        const Window::BaseMenu::Item item = submenu.insertItem(label, std::move(action));
        Window::WindowMenu::Item result;
        result.menu = item.menu;
        result.id = item.id;
        result.manager = &manager;
        result.category = category;
        return result;
    };

    Window::insertDockWindowItems(menu);
    menu.insertSeparator();

    {
        Window::BaseMenu zoom(menu, "プレビュー編集の拡大表示");
        // Read at each build: a bad part fails the build, as any broken installed setting does.
        const Setting::SettingService* settings = Setting::SettingService::Get();
        // Without the settings service the list is left out, but the two step items below are
        // still added.
        if (settings != nullptr)
            for (const PreviewZoomEntry& entry : readPreviewZoomList(settings->system.config.findValue("PreviewZoom"))) {
                // Copied out because `entry` belongs to a temporary vector that is gone after the
                // loop, while the action runs at a later click.
                const int32_t value = entry.zoom;
                insert(zoom, entry.label, [this, value] {
                    if (access_ != nullptr)
                        access_->setPreviewZoom(value);
                }).setShortcut(0);
            }
        zoom.insertSeparator();
        // The Edit menu registered these keys first for its media moves and keeps them.
        insert(zoom, "ズームイン", [this] { zoomPreview(true); }).setShortcut(0x6B);
        insert(zoom, "ズームアウト", [this] { zoomPreview(false); }).setShortcut(0x6D);
    }
    {
        Window::BaseMenu layers(menu, "レイヤー編集の拡大表示");
        // The two helpers are locals, so the items below capture copies of them; a capture by
        // reference would dangle after initialize.
        const auto step = [this](int32_t n) {
            if (access_ != nullptr)
                access_->stepTimelineZoom(n);
        };
        const auto height = [this](int32_t n) {
            if (access_ != nullptr)
                access_->changeLayerHeight(n);
        };
        insert(layers, "ズームイン(レイヤー)", [step] { step(1); }).setShortcut(0xDE);
        insert(layers, "ズームアウト(レイヤー)", [step] { step(-1); }).setShortcut(0xDC);
        layers.insertSeparator();
        // The height items use the keys of the zoom items with 0x4000 added: 0xDE becomes 0x40DE.
        insert(layers, "レイヤーの縦幅を大きく", [height] { height(1); }).setShortcut(0x40DE);
        insert(layers, "レイヤーの縦幅を小さく", [height] { height(-1); }).setShortcut(0x40DC);
    }
    menu.insertSeparator();

    using Option = DisplayAccess::TimelineOption;
    // Makes the check function for one option. It asks the access each time it is called and
    // answers unchecked while there is none.
    const auto timelineCheck = [this](Option option) {
        return [this, option] { return access_ != nullptr && access_->timelineOption(option); };
    };
    using Worker = Render::RenderVideoWorker;
    menu.insertItem("グリッド(BPM)の表示", [this] { toggleTimelineOption(Option::TempoGrid); })
        .setCheck(timelineCheck(Option::TempoGrid))
        .setShortcut(0);
    // This item and the camera and clipping ones work without an access. Action and check read the
    // same worker field, so the mark follows the worker's value and not the click.
    menu.insertItem("グリッド(XY軸)の表示", [] { Edit::EditCommand::setGridXY(!viewSwitch(&Worker::gridXY)); })
        .setCheck([] { return viewSwitch(&Worker::gridXY); })
        .setShortcut(0);
    menu.insertItem("グリッド(カメラ制御)の表示",
                    [] { Edit::EditCommand::setCameraGrid(!viewSwitch(&Worker::cameraGrid)); })
        .setCheck([] { return viewSwitch(&Worker::cameraGrid); })
        .setShortcut(0);
    menu.insertItem("音声波形の表示", [this] { toggleTimelineOption(Option::Waveform); })
        .setCheck(timelineCheck(Option::Waveform))
        .setShortcut(0);
    menu.insertItem("編集視点(カメラ制御)表示",
                    [] { Edit::EditCommand::setCameraFreeView(!viewSwitch(&Worker::cameraFreeView)); })
        .setCheck([] { return viewSwitch(&Worker::cameraFreeView); })
        .setShortcut(0);
    menu.insertItem("クリッピングオブジェクトの視覚化",
                    [] {
                        Edit::EditCommand::setVisibleClippingObjectView(
                            !viewSwitch(&Worker::visibleClippingObject));
                    })
        .setCheck([] { return viewSwitch(&Worker::visibleClippingObject); })
        .setShortcut(0);
    menu.insertItem("音量レベルメーターの表示", [this] { toggleLevelMeter(); })
        .setCheck([this] { return access_ != nullptr && access_->levelMeterVisible(); })
        .setShortcut(0);
    menu.insertSeparator();

    Window::BaseMenu playback(menu, "プレビュー再生");
    // The first flag returns the cursor to where playback began, the second fills the buffer
    // before starting.
    const auto toggle = [this](bool backToStart, bool fill) {
        if (access_ != nullptr)
            togglePreviewPlayback(*access_, backToStart, fill);
    };
    insert(playback, "プレビュー再生・停止", [toggle] { toggle(true, false); }).setShortcut(0x20);
    insert(playback, "プレビュー再生・一時停止", [toggle] { toggle(false, false); }).setShortcut(0x4020);
    // If the target already plays, this stops it like the first item; the fill counts only for a
    // start.
    insert(playback, "再生バッファの最大まで取得して再生", [toggle] { toggle(true, true); }).setShortcut(0x6020);
    playback.insertSeparator();
    insert(playback, "シーン再生・停止", [this] { toggleScenePlayback(true, false); }).setShortcut(0);
    insert(playback, "シーン再生・一時停止", [this] { toggleScenePlayback(false, false); }).setShortcut(0);
    insert(playback, "再生バッファの最大まで取得してシーン再生", [this] { toggleScenePlayback(true, true); })
        .setShortcut(0);
}

} // namespace Menu
