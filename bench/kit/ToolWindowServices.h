#pragma once

// The main window with the program's services under its tool windows (events, effects, undo, edit and
// the wiring between the windows) for window benchmarks. Members are made in order and go in reverse.

#include "MainWindowServices.h"
#include "component/ComponentWiring.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "core/file/IniFile.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"

#include <memory>

namespace Bench {

struct ToolWindowServices {
    ToolWindowServices(const char* driver, int width, int height) : window(driver, width, height, true) {}

    MainWindowServices window;
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Undo::UndoService>::Holder undo{std::make_shared<System::IniFile>()};
    System::Singleton<Edit::EditService>::Holder edit;
    Component::ComponentWiring wiring;
};

} // namespace Bench
