#include "edit/undo/GestureStep.h"

#include "core/log/Log.h"
#include "edit/undo/UndoService.h"

#include <exception>

namespace Undo {

GestureStep::~GestureStep() {
    end();
}

void GestureStep::begin() {
    UndoService* undo = UndoService::Get();
    if (open_ || undo == nullptr || undo->isStepOpen())
        return;
    undo->openStep();
    open_ = true;
}

void GestureStep::end() noexcept {
    if (!open_)
        return;
    open_ = false;
    UndoService* undo = UndoService::Get();
    if (undo == nullptr || !undo->isStepOpen())
        return;
    try {
        undo->commit();
    } catch (const std::exception& exception) {
        // Runs from destructors: the step is closed, the rest of the gesture's ending goes on.
        System::Log::error("Undo::GestureStep::end", "%s", exception.what());
    }
}

} // namespace Undo
