/*
 * Routes numbered commands from other threads to listeners and receivers on the main thread. The
 * constructor installs a dispatcher that feeds processEventCommandMessage, which notifies a list,
 * rethrows a carried exception, or calls the receiver stored in the code's slot. postEventTask
 * runs work on the event worker first and posts the command afterwards, so listeners see finished
 * results. EventInstance ties registrations to an object's lifetime by calling removeInstance on
 * destruction.
 */
#include "core/app/EventService.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace Event {
namespace {

constexpr const char* kProcessPlace = "Event::EventService::processEventCommandMessage";
constexpr int32_t kQueueBound = 16;

// The codes listed here are the ones processEventCommandMessage handles itself, so both switches
// must change together. The default branch also guards the slot index: a cast from -1 or 15 is
// refused, 14 is accepted.
bool hasSlot(EventCommandType code) {
    switch (code) {
    case EventCommandType::MainPreviewFrame:
    case EventCommandType::MainAudioLevel:
    case EventCommandType::ScenePreviewFrame:
    case EventCommandType::SceneAudioLevel:
    case EventCommandType::WaveformUpdate:
    case EventCommandType::ThrowException:
        return false;
    default:
        return static_cast<int32_t>(code) >= 0 && static_cast<int32_t>(code) < kEventCommandCount;
    }
}

void checkSlot(EventCommandType code) {
    if (!hasSlot(code))
        throw std::invalid_argument("invalid EventCommandType.");
}

// Receivers are added by static objects before main, in no fixed order between source files;
// building the vector on first use makes it exist for whichever comes first.
std::vector<std::pair<EventCommandType, EventService::CommandReceiver>>& defaultReceivers() {
    static std::vector<std::pair<EventCommandType, EventService::CommandReceiver>> receivers;
    return receivers;
}

} // namespace

EventService::EventService() : worker("EventTaskWorker") {
    worker.setQueueBound(kQueueBound);
    // If a code was registered twice, the later entry wins. The slot's owner stays null, which
    // marks the receiver as belonging to no instance.
    for (auto& [code, receiver] : defaultReceivers())
        slots_[static_cast<std::size_t>(code)].receiver = receiver;
    // Moving the payload into the by-value parameter means it is destroyed when the call ends,
    // even if a receiver throws.
    System::MainThread::setEventCommandDispatcher(
        [this](int32_t code, std::any& payload) { processEventCommandMessage(code, std::move(payload)); });
}

EventService::~EventService() {
    // The dispatcher captures this, so it is detached before any member goes away.
    System::MainThread::setEventCommandDispatcher(nullptr);
    worker.stop();
}

// A new list needs both an entry here and a higher kListCount. Raising the count alone leaves a
// null pointer at the end, which removeInstance would dereference.
std::array<EventListenerListBase*, EventService::kListCount> EventService::lists() {
    return {&cursorFrame,      &timelineRange,  &selectRange,  &focusObject, &cursorLayer,
            &currentSection,   &changeScene,    &previewFrame, &audioLevel,  &waveformUpdate,
            &objectChange,     &layerChange,    &selectObject, &bookmark,    &playState,
            &applicationBegin, &applicationEnd, &projectLoad,  &projectSave};
}

void EventService::removeInstance(const EventInstance* owner) {
    for (EventListenerListBase* list : lists())
        list->remove(owner);
    for (Slot& slot : slots_) {
        // Default receivers have a null owner, so without the null test a call with nullptr would
        // wipe them. Resetting a slot does not bring back a default receiver that the owner had
        // replaced.
        if (slot.owner == owner && owner != nullptr)
            slot = Slot{};
    }
}

void EventService::postEventTask(EventCommandType code, std::function<void()> work) {
    const auto key = static_cast<int32_t>(code);
    // Dropping the queued task first means a burst of requests for one code leaves just the latest
    // waiting.
    worker.removeTask(key);
    worker.postTask(key, [code, work = std::move(work)] {
        // If the work throws, the command is not posted. It carries no payload, so the code must
        // be one that needs none; codes 0 to 3 would fail the cast to int.
        work();
        System::MainThread::postEventCommand(code);
    });
}

void EventService::processEventCommandMessage(int32_t code, std::any payload) {
    // Read only by the cases that carry a frame. The cast needs exactly an int: a payload holding
    // a long throws std::bad_any_cast.
    auto frame = [&payload] { return std::any_cast<int>(payload); };
    switch (code) {
    case static_cast<int32_t>(EventCommandType::MainPreviewFrame):
        previewFrame.notify(Render::EditPreview, frame());
        return;
    case static_cast<int32_t>(EventCommandType::MainAudioLevel):
        audioLevel.notify(Render::EditPreview, frame());
        return;
    case static_cast<int32_t>(EventCommandType::ScenePreviewFrame):
        previewFrame.notify(Render::ScenePreview, frame());
        return;
    case static_cast<int32_t>(EventCommandType::SceneAudioLevel):
        audioLevel.notify(Render::ScenePreview, frame());
        return;
    case static_cast<int32_t>(EventCommandType::WaveformUpdate):
        waveformUpdate.notify();
        return;
    case static_cast<int32_t>(EventCommandType::ThrowException): {
        std::exception_ptr exception = std::any_cast<std::exception_ptr>(payload);
        payload.reset();
        std::rethrow_exception(exception);
    }
    default:
        break;
    }
    if (code < 0 || code >= kEventCommandCount) {
        System::Log::warn(kProcessPlace, "unknown EventCommandType.");
        return;
    }
    // A copy: the receiver may clear its own slot while it runs.
    CommandReceiver receiver = slots_[static_cast<std::size_t>(code)].receiver;
    if (!receiver) {
        System::Log::verbose(kProcessPlace, "no receiver for EventCommandType %d.", code);
        return;
    }
    // Passed by reference, so the receiver can move the content out instead of copying it.
    receiver(payload);
}

// A code has one receiver: a new one silently replaces the old, whoever owned it, and an empty one
// clears the slot without checking the owner.
void EventService::setCommandReceiver(EventCommandType code, const EventInstance* owner,
                                      CommandReceiver receiver) {
    checkSlot(code);
    Slot& slot = slots_[static_cast<std::size_t>(code)];
    slot.owner = receiver ? owner : nullptr;
    slot.receiver = std::move(receiver);
}

// The range test must come first, as it keeps an invalid code from indexing the array.
bool EventService::hasCommandReceiver(EventCommandType code) const {
    return hasSlot(code) && static_cast<bool>(slots_[static_cast<std::size_t>(code)].receiver);
}

// Services already built don't see the addition, because each copies the list in its constructor.
void EventService::addDefaultReceiver(EventCommandType code, CommandReceiver receiver) {
    checkSlot(code);
    defaultReceivers().emplace_back(code, std::move(receiver));
}

// The service is looked up once; an instance built before the service keeps a null pointer, and
// its setCommandReceiver throws even after one is created.
EventInstance::EventInstance() : service_(EventService::Get()) {}

EventInstance::~EventInstance() {
    // The service outlives its listeners in the start-up order; a stale pointer is never used.
    if (registered_ && service_ != nullptr && EventService::Get() == service_)
        service_->removeInstance(this);
}

void EventInstance::setCommandReceiver(EventCommandType code, EventService::CommandReceiver receiver) {
    if (service_ == nullptr)
        throw System::Exception::fromMessage("Event::EventInstance::setCommandReceiver",
                                             "event service not created.");
    service_->setCommandReceiver(code, this, std::move(receiver));
    // Set only after the call succeeds, so a code refused with an exception doesn't mark the
    // instance as registered.
    registered_ = true;
}

} // namespace Event
