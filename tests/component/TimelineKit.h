#pragma once

// The timeline window on the main window (SDL's offscreen driver) over the real edit service, with
// readers of its drawn pixels.

#include "../window/MainWindowKit.h"

#include "component/ComponentWiring.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "media/cache/CacheService.h"
#include "plugin/InputService.h"
#include "window/popup/Menu.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace TimelineKit {

using Component::EditComponent;
using Component::EditLayerObjectControl;

class TimelineTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        edit_.emplace();
        wiring_.emplace();
    }
    void TearDown() override {
        timeline_.reset();
        wiring_.reset();
        edit_.reset();
        MainWindowKit::TearDown();
    }

    // The effect registry, the input service and the media caches, for objects with real effects.
    void startMediaServices() {
        effects_.emplace();
        input_.emplace(std::make_shared<System::IniFile>());
        Plugin::InputService::Get()->updateExtTypeList();
        caches_.emplace(Plugin::InputService::Get(), std::make_shared<System::IniFile>());
    }
    // The timeline, the wiring, the edit service, then the media services (the caches' workers read
    // the settings, which the window kit's tear-down releases).
    void stopEditAndMediaServices() {
        timeline_.reset();
        wiring_.reset();
        edit_.reset();
        caches_.reset();
        input_.reset();
        effects_.reset();
    }

    // The window with the router, then the undo service, the media services, the edit service and the
    // wiring, as the editing tests start them; false where the set-up stopped.
    bool setUpEditing() {
        if (!setUpWindowWithRouter())
            return false;
        editUndo_.emplace(std::make_shared<System::IniFile>());
        startMediaServices();
        edit_.emplace();
        wiring_.emplace();
        return true;
    }
    // Their end, in reverse, with the popup menu's answer cleared.
    void tearDownEditing() {
        Window::PopupMenu::track = nullptr;
        stopEditAndMediaServices();
        editUndo_.reset();
        MainWindowKit::TearDown();
    }

    Setting::SettingService& settings() { return *Setting::SettingService::Get(); }
    void setLayout(const char* key, const char* value) { settings().layout.getValue(key).text = value; }
    Edit::Scene& scene() { return *Edit::EditService::Get()->getCurrentScene(); }

    // The timeline at a client size of its own, laid out for it.
    EditComponent& open(int32_t width = 800, int32_t height = 400) {
        timeline_ = std::make_unique<EditComponent>();
        resize(width, height);
        return *timeline_;
    }
    void resize(int32_t width, int32_t height) {
        timeline_->clientRect = {0, 0, width, height};
        timeline_->procMove();
        timeline_->procPaint();
    }

    std::shared_ptr<Edit::Object> add(int32_t layer, int32_t start, int32_t end) {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        std::shared_ptr<Edit::Object> object = scope.scene->createEmptyObject(layer, start, end);
        scope.updateLayerObject = true;
        scope.notifyObject = true;
        return object;
    }

    // 0xRRGGBB of the window's drawing surface (opaque pixels).
    uint32_t pixel(int32_t x, int32_t y) {
        cairo_surface_t* surface = timeline_->target->surface();
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        uint32_t value = 0;
        std::memcpy(&value, data + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
        return value & 0xFFFFFF;
    }
    // The key's colour drawn over `below` (its alpha blends).
    uint32_t colour(const char* key, uint32_t below = 0) {
        const Media::Color::RGBA c = settings().color.findValue(key).toRGBA();
        const auto channel = [&](float v, int shift) {
            const float under = static_cast<float>((below >> shift) & 0xFF);
            return static_cast<uint32_t>(std::lround(v * 255.0f * c.a + under * (1.0f - c.a))) << shift;
        };
        return channel(c.r, 16) | channel(c.g, 8) | channel(c.b, 0);
    }
    // Equal within one step per channel (premultiplied storage rounds).
    static bool near(uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    }
    // Where the object area's pixel (x, y) is in the window.
    int32_t areaX(int32_t x) { return timeline_->objectArea->fullRect.x + x; }
    int32_t areaY(int32_t y) { return timeline_->objectArea->fullRect.y + y; }
    // The object area's row of a layer: its top in the window.
    int32_t rowTop(int32_t layer) { return areaY((layer - scene().displayLayer) * timeline_->layerHeight); }

    std::optional<System::Singleton<Undo::UndoService>::Holder> editUndo_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::optional<Component::ComponentWiring> wiring_;
    std::unique_ptr<EditComponent> timeline_;
    std::optional<System::Singleton<Effect::EffectService>::Holder> effects_;
    std::optional<System::Singleton<Plugin::InputService>::Holder> input_;
    std::optional<System::Singleton<Cache::CacheService>::Holder> caches_;
};

} // namespace TimelineKit
