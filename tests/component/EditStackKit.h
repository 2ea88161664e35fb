#pragma once

// The services the edit components stand on, made in start-up order and removed in reverse: the effect
// registry, undo (on a state of its own, in memory), the edit service and the component wiring. The
// window services (settings, drawing, GPU, window) are the caller's and come first. Main thread.

#include "component/ComponentWiring.h"
#include "core/app/Singleton.h"
#include "core/file/IniFile.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"

#include <memory>

namespace Test {

class EditStack {
public:
    EditStack() : undo_(std::make_shared<System::IniFile>()) {}

    Component::ComponentWiring& wiring() { return wiring_; }

private:
    System::Singleton<Effect::EffectService>::Holder effects_;
    System::Singleton<Undo::UndoService>::Holder undo_;
    System::Singleton<Edit::EditService>::Holder edit_;
    Component::ComponentWiring wiring_;
};

} // namespace Test
