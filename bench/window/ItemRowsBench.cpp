// The setting window's item rows in a 1920 x 1080 main window (SDL's offscreen driver), every figure
// from one run:
// - keystroke: one character typed into a text row holding 100,000 characters (its edit scope, undo
//   record, item event and the row's repaint), against the bare Control::EditControl taking the same
//   keystroke on the same text;
// - paste: 20 copied filters pasted into the shown object, against EffectManager::setEffectByName and
//   setItemData for the same 20 in one scope with the same refreshes (the window's blocks remade);
// - repaint: the block of an effect with an item of every kind repainted, with its heap allocations per
//   repaint after the warm-up.

#include "AllocationCount.h"
#include "Latencies.h"
#include "ToolWindowServices.h"
#include "component/ComponentWiring.h"
#include "component/setting/EffectItemValueControls.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/SettingComponent.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "tests/effect/TestEffect.h"
#include "window/control/EditControl.h"
#include "window/dock/DockPlaceholder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

class RowServices {
public:
    RowServices() : services_("offscreen", 1920, 1080) {
        Effect::EffectService::Get()->registerEffect<Test::AllItemsEffect>();
        tools_ = services_.wiring.makeToolWindows(0);
        Window::WindowService::Get()->updateWindowLayout();
        setting = Component::SettingComponent::Get();
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scope.updateLayerObject = true;
        object = scope.scene->createObject("画像ファイル", 0, 0, 299);
        Edit::EffectManager(*object).setEffectByName(Test::AllItemsEffect::kName);
    }
    ~RowServices() {
        object.reset();
        tools_.reset();
    }

    // Closes a scope that remakes the window's blocks for the object, as the paste's does.
    static void markRebuild(Edit::EditScope& scope, const std::shared_ptr<Edit::Object>& target) {
        scope.rebuildSetting = true;
        scope.refreshTimeSetting = true;
        scope.refreshColorSetting = true;
        scope.refreshTextSetting = true;
        scope.notifyObject = true;
        scope.object = target;
    }
    // Drops every effect after the first `keep`, outside the timings.
    void trim(std::size_t keep) {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        markRebuild(scope, object);
        object->effects.resize(keep);
    }

    Component::SettingComponent* setting = nullptr;
    std::shared_ptr<Edit::Object> object;

private:
    Bench::ToolWindowServices services_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
};

Component::EffectItemTextControl* findTextRow(Component::SettingComponent& window) {
    for (const auto& block : window.effectSettings)
        for (const auto& row : block->itemControls)
            if (auto* text = dynamic_cast<Component::EffectItemTextControl*>(row.get()))
                return text;
    return nullptr;
}

void BM_ItemRows(benchmark::State& state) {
    RowServices services;
    Component::SettingComponent& window = *services.setting;
    window.setTarget(services.object);
    const std::wstring longText(100000, L'a');

    // Keystroke: the bare field first, then the row, alternating so that both see the same load.
    Control::EditControl bare(window.controls, 0, 0, 400, 100);
    bare.text = longText;
    bare.updateTextLayout();
    Component::EffectItemTextControl* row = findTextRow(window);
    if (row == nullptr) {
        state.SkipWithError("no text row");
        return;
    }
    row->edit.text = longText;
    row->edit.updateTextLayout();
    row->edit.updateAfterEdit(); // the item holds the long text too
    row = findTextRow(window);
    Bench::Latencies keystroke, bareKeystroke;
    for (int n = 0; n < 60; ++n) {
        auto start = Clock::now();
        bare.setCaretPosition(bare.length() / 2);
        bare.insertText(L"x");
        bare.updateAfterEdit();
        bareKeystroke.add(Clock::now() - start);
        row = findTextRow(window);
        start = Clock::now();
        row->edit.setCaretPosition(row->edit.length() / 2);
        row->edit.insertText(L"x");
        row->edit.updateAfterEdit();
        keystroke.add(Clock::now() - start);
    }

    // Paste against the manager's own placing of the same 20 in one scope.
    window.setTarget(nullptr);
    window.setTarget(services.object);
    static constexpr const char* kFilters[] = {"座標", "拡大率", "透明度", "回転"};
    const std::size_t kept = services.object->effects.size();
    {
        Edit::EffectManager manager(*services.object);
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        for (int n = 0; n < 20; ++n)
            manager.setEffectByName(kFilters[n % 4]);
    }
    // The 20 placed filters are the copies: the paste takes their values as they are.
    const std::vector<std::shared_ptr<Effect::EffectBase>> copies(
        services.object->effects.begin() + static_cast<std::ptrdiff_t>(kept), services.object->effects.end());
    services.trim(kept);
    window.copiedEffects = copies;
    Bench::Latencies paste, place;
    for (int n = 0; n < 10; ++n) {
        auto start = Clock::now();
        {
            Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
            RowServices::markRebuild(scope, services.object);
            Edit::EffectManager manager(*services.object);
            for (const auto& copy : copies)
                manager.setEffectByName(copy->name)->setItemData(*copy);
        }
        place.add(Clock::now() - start);
        services.trim(kept);
        start = Clock::now();
        Component::EffectSetting::pasteEffect(window, nullptr);
        paste.add(Clock::now() - start);
        services.trim(kept);
    }

    // Repaint of the every-kind block, counted after the warm-up.
    Component::EffectSetting& block = *window.effectSettings.at(1);
    window.scrollTo(block.y);
    for (int warm = 0; warm < 5; ++warm)
        block.procPaint();
    Bench::Latencies repaint;
    uint64_t allocations = 0;
    int64_t repaints = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const uint64_t before = Test::allocationCount();
        block.procPaint();
        allocations += Test::allocationCount() - before;
        repaint.add(Clock::now() - start);
        ++repaints;
    }

    state.counters["keystroke_us"] = keystroke.percentile(0.5);
    state.counters["bare_keystroke_us"] = bareKeystroke.percentile(0.5);
    state.counters["keystroke_ratio"] = keystroke.percentile(0.5) / std::max(bareKeystroke.percentile(0.5), 1e-9);
    state.counters["paste_us"] = paste.percentile(0.5);
    state.counters["place_us"] = place.percentile(0.5);
    state.counters["paste_ratio"] = paste.percentile(0.5) / std::max(place.percentile(0.5), 1e-9);
    state.counters["repaint_us"] = repaint.percentile(0.5);
    state.counters["allocs_per_repaint"] = repaints > 0 ? static_cast<double>(allocations) / repaints : 0.0;
}

BENCHMARK(BM_ItemRows)->Iterations(200)->UseRealTime();

} // namespace
