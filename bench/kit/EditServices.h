#pragma once

// The services of the program around an edit benchmark (settings in one data folder for the whole run,
// events, the effect registry, undo and the edit service), the thread's CPU time, and an undo that
// forgets the step so that what it made goes outside the timing.

#include "BenchSettings.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"

#include <ctime>
#include <memory>
#include <vector>

namespace Bench {

// The machine may be shared, and both sides of a comparison run on this thread.
inline double threadSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// One data folder for the whole run: a second one would find the first's variable still set.
inline Settings& sharedSettings() {
    static Settings instance;
    return instance;
}

struct EditServices {
    Settings& data = sharedSettings();
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Effect::EffectService>::Holder registry;
    System::Singleton<Undo::UndoService>::Holder undo{std::make_shared<System::IniFile>()};
    System::Singleton<Edit::EditService>::Holder edit;

    Edit::EditService& service() { return *Edit::EditService::Get(); }
    Edit::Scene& scene() { return *service().getCurrentScene(); }
};

// Figures ("図形" with its standard output) made in one edit: `perLayer` on each of `layers` layers, one
// every `spacing` frames and `length` frames long. Returns the first `keep` of each layer.
inline std::vector<std::shared_ptr<Edit::Object>> fillFigures(Edit::EditService& edit, int layers, int perLayer,
                                                             int spacing, int length, int keep) {
    std::vector<std::shared_ptr<Edit::Object>> kept;
    Edit::EditScope scope = edit.beginEdit();
    scope.updateLayerObject = true;
    for (int layer = 0; layer < layers; ++layer)
        for (int i = 0; i < perLayer; ++i) {
            auto object = scope.scene->createObject("図形", layer, i * spacing, i * spacing + length - 1);
            if (i < keep)
                kept.push_back(std::move(object));
        }
    return kept;
}

// Undoes the newest step and drops it, so that its objects are destroyed outside the timing rather than
// when the next command's step replaces what could be redone.
inline void undoAndForget() {
    Undo::UndoService& undo = *Undo::UndoService::Get();
    undo.undo();
    Undo::UndoHistory& history = *undo.getHistory();
    history.steps.erase(history.steps.begin(), history.steps.begin() + static_cast<long>(history.position));
    history.position = 0;
}

} // namespace Bench
