#pragma once

// The edit service with its registry, events, undo and main loop for the whole process, for the fuzz
// targets of the general plug-in host.

#include "core/app/EventService.h"
#include "core/file/IniFile.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "fuzz/FuzzEditEffects.h"

#include <memory>

namespace Fuzz {

inline void acquireEditServices() {
    acquireEditRegistry();
    static System::MainThread loop;
    System::Singleton<Event::EventService>::acquire();
    System::Singleton<Undo::UndoService>::acquire(std::make_shared<System::IniFile>());
    System::Singleton<Edit::EditService>::acquire();
}

} // namespace Fuzz
