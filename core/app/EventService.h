#pragma once

// The event service: the application events' listener lists, and the event commands through which
// other threads hand work back to the main thread.
//
// Main thread only, except postEventTask (any thread). Listeners are registered on behalf of an
// Event::EventInstance, whose destruction removes them from every list, and are called in registration
// order. A list may be changed by its own listeners while it is being called: a listener added then is
// first called by the next notification; one removed then is not called any more.
//
// Event commands arrive through System::MainThread. Commands 0 to 4 and 7 are the service's own; the
// others go to a receiver slot that the subsystem owning the command fills (and clears) through
// setCommandReceiver. A command whose slot is empty is logged at VERBOSE and its payload destroyed.

#include "core/app/EventCommand.h"
#include "core/app/RenderTaskType.h"
#include "core/app/Singleton.h"
#include "core/thread/WorkerThread.h"

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace Edit {
class Object;
}

namespace Event {

class EventInstance;

class EventListenerListBase {
public:
    virtual ~EventListenerListBase() = default;
    // Removes every listener of `owner`, keeping the order of the others.
    virtual void remove(const EventInstance* owner) = 0;
};

template <class... Args> class EventListenerList final : public EventListenerListBase {
public:
    using Listener = std::function<void(Args...)>;

    // Appends a listener; an empty function object is ignored.
    void add(const EventInstance* owner, Listener listener) {
        if (listener)
            entries_.push_back({owner, std::move(listener), true});
    }

    // Calls every listener in registration order.
    void notify(Args... args) {
        // Listeners added meanwhile wait for the next notification; entries are only marked while
        // any notification runs, so the function object being called is never moved or destroyed.
        const std::size_t count = entries_.size();
        ++depth_;
        struct Leave {
            EventListenerList* list;
            ~Leave() {
                if (--list->depth_ == 0)
                    list->compact();
            }
        } leave{this};
        for (std::size_t i = 0; i < count; ++i) {
            Entry& entry = entries_[i];
            if (entry.alive)
                entry.listener(args...);
        }
    }

    void remove(const EventInstance* owner) override {
        for (Entry& entry : entries_)
            if (entry.owner == owner)
                entry.alive = false;
        if (depth_ == 0)
            compact();
    }

    std::size_t size() const {
        std::size_t alive = 0;
        for (const Entry& entry : entries_)
            alive += entry.alive ? 1 : 0;
        return alive;
    }

private:
    struct Entry {
        const EventInstance* owner;
        Listener listener;
        bool alive;
    };

    void compact() {
        std::erase_if(entries_, [](const Entry& entry) { return !entry.alive; });
    }

    // A deque keeps the address of every entry while others are appended.
    std::deque<Entry> entries_;
    int depth_ = 0;
};

class EventService : public System::SingletonAccess<EventService> {
public:
    // Receives the payload of one command on the main thread; the payload is destroyed after it.
    using CommandReceiver = std::function<void(std::any& payload)>;

    // Starts "EventTaskWorker" (queue bound 16) and takes the main thread's event commands.
    EventService();
    // Stops the worker (queued tasks are dropped unrun), then destroys the lists last to first, then
    // the worker.
    ~EventService();
    EventService(const EventService&) = delete;
    EventService& operator=(const EventService&) = delete;

    Worker::WorkerThread worker;

    EventListenerList<int> cursorFrame;                                  // frame
    EventListenerList<int, int> timelineRange;                           // first visible frame, count
    EventListenerList<int, int> selectRange;                             // start frame, end frame
    EventListenerList<const std::shared_ptr<Edit::Object>&> focusObject; // may be empty
    EventListenerList<int> cursorLayer;                                  // layer
    EventListenerList<int> currentSection;                               // section index
    EventListenerList<int> changeScene;                                  // scene index
    // The render task type (Render::RenderTaskType): 1 or 3 for the main preview, 2 or 4 for the scene
    // preview; 3 and 4 while playback runs.
    EventListenerList<int, int> previewFrame; // task type, frame
    EventListenerList<int, int> audioLevel;   // task type, frame
    EventListenerList<> waveformUpdate;
    EventListenerList<const std::shared_ptr<Edit::Object>&> objectChange; // empty: every object
    EventListenerList<> layerChange;
    EventListenerList<> selectObject;
    EventListenerList<> bookmark;
    EventListenerList<int, bool> playState; // playback task type (3 main, 4 scene), playing
    EventListenerList<> applicationBegin;
    EventListenerList<> applicationEnd;
    EventListenerList<> projectLoad;
    EventListenerList<> projectSave;

    static constexpr std::size_t kListCount = 19;
    // The lists in declaration order.
    std::array<EventListenerListBase*, kListCount> lists();

    // Removes `owner`'s listeners from every list and clears the command slots it filled.
    void removeInstance(const EventInstance* owner);

    // Any thread. Replaces a queued task of `code`, then queues `work` on the event worker; once it
    // has run, command `code` (payload none) goes to the main thread.
    void postEventTask(EventCommandType code, std::function<void()> work);

    // Runs one command on the main thread. Command 7 throws its exception; an unknown code logs
    // "unknown EventCommandType." at WARN.
    void processEventCommandMessage(int32_t code, std::any payload);

    // Fills (or, with an empty receiver, clears) the slot of `code` on behalf of `owner`; the slot is
    // cleared with the owner's other registrations. Codes 0 to 4 and 7 have no slot:
    // std::invalid_argument.
    void setCommandReceiver(EventCommandType code, const EventInstance* owner, CommandReceiver receiver);
    bool hasCommandReceiver(EventCommandType code) const;

    // For receivers with no service object of their own (the deferred dialog boxes): registered
    // before main by a static object, copied into every event service at construction.
    static void addDefaultReceiver(EventCommandType code, CommandReceiver receiver);

private:
    struct Slot {
        const EventInstance* owner = nullptr;
        CommandReceiver receiver;
    };
    std::array<Slot, kEventCommandCount> slots_;
};

// Base of every class that listens: its destruction removes all it registered. Main thread only.
class EventInstance {
public:
    EventInstance(const EventInstance&) = delete;
    EventInstance& operator=(const EventInstance&) = delete;

protected:
    // Binds to the current event service (none when it does not exist yet).
    EventInstance();
    ~EventInstance();

    EventService* eventService() const { return service_; }

    template <class... Args, class F> void addListener(EventListenerList<Args...>& list, F&& listener) {
        list.add(this, std::forward<F>(listener));
        registered_ = true;
    }
    void setCommandReceiver(EventCommandType code, EventService::CommandReceiver receiver);

private:
    EventService* service_;
    // Destruction walks the lists only for an instance that put something there (edit scopes don't).
    bool registered_ = false;
};

} // namespace Event
