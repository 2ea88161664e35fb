#pragma once

// The tool windows as start-up makes them (SDL's offscreen driver) over the real effect registry (with
// the every-kind test effect), edit and undo services, the shown window's objects placed without a
// step, and the undo steps counted.

#include "../../window/MainWindowKit.h"
#include "tests/component/EditStackKit.h"
#include "tests/effect/TestEffect.h"

#include "component/setting/EffectItemControl.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/input/TextInput.h"
#include "window/WindowClient.h"
#include "window/dock/DockPlaceholder.h"

#include <memory>
#include <optional>
#include <vector>

namespace SettingKit {

class ToolWindowKit : public Test::MainWindowKit {
protected:
    // The kit's set-up, then the windows with `shown` brought into view; false where the test stops.
    template <class Window> bool setUpTools(Window*& shown) {
        if (!setUpWindowWithRouter())
            return false;
        stack_.emplace();
        Effect::EffectService::Get()->registerEffect<::Test::AllItemsEffect>();
        tools_ = stack_->wiring().makeToolWindows(0);
        service().updateWindowLayout();
        pumpAll();
        shown = Window::Get();
        if (shown == nullptr)
            return false;
        service().showClientWindow(*shown);
        pumpAll();
        return true;
    }
    void TearDown() override {
        Component::installControlFactory(true);
        tools_.reset();
        stack_.reset();
        MainWindowKit::TearDown();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    std::size_t stepCount() {
        const Undo::UndoHistory* history = undo().getHistory();
        return history != nullptr ? history->steps.size() - history->position : 0;
    }
    // An object of `input` on `layer` over frames 0..99 with the filters named.
    std::shared_ptr<Edit::Object> place(int layer, const char* input, std::vector<const char*> filters = {}) {
        Edit::EditScope scope = edit().beginEdit();
        scope.updateLayerObject = true;
        std::shared_ptr<Edit::Object> object = scope.scene->createObject(input, layer, 0, 99);
        Edit::EffectManager manager(*object);
        for (const char* filter : filters)
            manager.setEffectByName(filter);
        return object;
    }
    static Effect::TextInput& textOf(const std::shared_ptr<Edit::Object>& object) {
        return dynamic_cast<Effect::TextInput&>(*object->effects.front());
    }

    std::optional<::Test::EditStack> stack_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
};

} // namespace SettingKit
