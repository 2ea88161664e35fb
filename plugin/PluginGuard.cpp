/*
 * Keeps a per-thread record of the running plug-in call, so that other threads can see what is
 * running, since when and for which plug-in. A CallScope fills its thread's slot on entry and
 * clears it on exit; the detached watchdog thread, stuckCall and waitForRunningCalls read the
 * slots through one shared list. Where both locks are held, the watchdog's mutex is taken first
 * and a slot's second. The other functions turn crashes, exceptions and host failures into throws,
 * read plug-in texts within a bound and look up module names.
 */
#include "plugin/PluginGuard.h"

#include "core/log/Log.h"
#include "core/text/String.h"
#include "dialog/ErrorBox.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace Plugin {

namespace {

constexpr const char* kWatchdogPlace = "Plugin::guardedCall";

using Clock = std::chrono::steady_clock;

// One thread's running watched call. The texts are the caller's (literals) and a copy of the label.
struct Slot {
    // Guards every field below: the owning thread writes them while the watchdog and waiting
    // threads read them.
    std::mutex mutex;
    const char* call = nullptr;
    const char* place = nullptr;
    char label[256] = {};
    Clock::time_point start{};
    uint64_t serial = 0; // counts this thread's watched calls
    bool running = false;
    uint64_t reported = 0; // serial of the last call the watchdog named
};

// The caller holds slot.mutex, since the texts change when the thread starts its next call. A
// longer text is cut to `size`.
void describe(const Slot& slot, char* text, std::size_t size) {
    std::snprintf(text, size, "plug-in call not returning: %s in %s() [Plugin: %s]", slot.call, slot.place,
                  slot.label);
}

// Slots of the living threads, and the watchdog thread. Never destroyed: the watchdog is detached and
// threads may end during the process's own exit.
struct Watchdog {
    std::mutex mutex;
    std::vector<Slot*> slots;

    // Notified, under `mutex`, whenever a watched call returns while someone waits for one.
    std::condition_variable callEnded;
    std::atomic<int> waiters{0};

    Watchdog() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        char text[1024];
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(mutex);
            for (Slot* slot : slots) {
                {
                    std::lock_guard hold(slot->mutex);
                    // Serials start at 1 and `reported` at 0, so a first call can be named; once
                    // reported equals serial, later passes skip that call until the next one
                    // raises the serial.
                    if (!slot->running || slot->reported == slot->serial || now - slot->start < callTimeout())
                        continue;
                    slot->reported = slot->serial;
                    describe(*slot, text, sizeof text);
                }
                // The slot's mutex is already released, so the reported thread can return from its
                // call while this logs. The watchdog's mutex is still held, so nothing called here
                // may take it.
                System::Log::error(kWatchdogPlace, "%s", text);
                Dialog::postError("%s", text);
            }
        }
    }
};

Watchdog& watchdog() {
    static Watchdog* instance = new Watchdog;
    return *instance;
}

// This thread's slot, registered on first use and removed when the thread ends.
struct ThreadSlot {
    Slot slot;
    ThreadSlot() {
        Watchdog& dog = watchdog();
        std::lock_guard lock(dog.mutex);
        dog.slots.push_back(&slot);
    }
    // Waits for the watchdog's lock, so no reader going through the list under that lock is left
    // with a pointer to a dead slot.
    ~ThreadSlot() {
        Watchdog& dog = watchdog();
        std::lock_guard lock(dog.mutex);
        std::erase(dog.slots, &slot);
    }
};

Slot& threadSlot() {
    thread_local ThreadSlot slot;
    return slot.slot;
}

thread_local detail::CallScope* innermost = nullptr;

std::string& callbackName() {
    static std::string name = "unknown";
    return name;
}

} // namespace

namespace detail {

CallScope::CallScope(const char* call, const char* place, std::string_view label, Watch watch) noexcept
    : outer_(innermost) {
    // Scopes form a stack through outer_, so they must end in reverse order on the thread that
    // made them. Unwatched calls join it too, because host failures are marked on them as well.
    innermost = this;
    if (watch == Watch::No)
        return;
    Slot& slot = threadSlot();
    std::lock_guard lock(slot.mutex);
    // Only the outermost watched call of a thread is timed: a call nested in it runs inside its time.
    if (slot.running)
        return;
    watched_ = true;
    slot.running = true;
    ++slot.serial;
    slot.call = call;
    slot.place = place;
    // The label is cut to 255 bytes to leave room for the NUL: one of 300 bytes keeps its first
    // 255. `call` and `place` are kept as pointers and must outlive the call.
    const std::size_t n = std::min(label.size(), sizeof slot.label - 1);
    std::memcpy(slot.label, label.data(), n);
    slot.label[n] = '\0';
    slot.start = Clock::now();
}

CallScope::~CallScope() {
    innermost = outer_;
    if (!watched_)
        return;
    Slot& slot = threadSlot();
    {
        // Released before the watchdog's mutex is taken below; holding both here would reverse the
        // lock order and could deadlock with the watchdog's pass.
        std::lock_guard lock(slot.mutex);
        slot.running = false;
    }
    Watchdog& dog = watchdog();
    // Read only after `running` is cleared. A waiter raises the count before it looks at the
    // slots, so either it sees the call ended or this sees the waiter.
    if (dog.waiters.load() > 0) {
        // Under the lock the waiter checks in: the return cannot fall between its check and its sleep.
        std::lock_guard lock(dog.mutex);
        dog.callEnded.notify_all();
    }
}

void throwNotReturning(const char* call, const char* place, std::string_view label) {
    const std::string message = std::string("plug-in call not returning: ") + call;
    throw NotReturning(System::Exception::fromMessageFormat(place, message.c_str(), "Plugin: %.*s",
                                                            static_cast<int>(label.size()), label.data())
                           .what());
}

// Does nothing when the thread is in no guarded call. Only the innermost scope is marked; outer
// ones stay unmarked.
void markHostFailure() noexcept {
    if (innermost != nullptr)
        innermost->hostFailed_ = true;
}

void throwPluginFailure(const char* call, const char* place, std::string_view label, uint32_t code) {
    System::StructuredRecord record;
    record.code = code;
    throwCrash(call, place, record, label);
}

void throwCrash(const char* call, const char* place, const System::StructuredRecord& record,
                std::string_view label) {
    System::Exception::detail::throwStructured(call, place, record, label);
}

void logHostFailure(const char* place, const char* what) noexcept {
    try {
        System::Log::error(place, "%s", what);
    } catch (...) {
        // Nothing more can be said from inside a plug-in's frame.
    }
}

} // namespace detail

std::chrono::seconds callTimeout() {
    static const std::chrono::seconds timeout = [] {
        const char* text = std::getenv("TAVRIN2_PLUGIN_TIMEOUT");
        // Text without a leading number gives 0 and so the default: "abc", "0" and "-3" all mean
        // 10 seconds, while "5s" means 5.
        const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
        return std::chrono::seconds(seconds >= 1 ? seconds : kWatchdogSeconds);
    }();
    return timeout;
}

namespace {
// A count, not a flag, so that overlapping starts on several threads keep it above zero until the
// last one ends.
std::atomic<int> startingPlugins{0};
}

StartingPlugin::StartingPlugin() noexcept {
    ++startingPlugins;
}

StartingPlugin::~StartingPlugin() {
    --startingPlugins;
}

bool isStartingPlugin() noexcept {
    return startingPlugins.load() > 0;
}

// Ignores `reported`, so a call the watchdog has already named is returned again for as long as it
// runs.
std::optional<std::string> stuckCall() {
    Watchdog& dog = watchdog();
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(dog.mutex);
    for (Slot* slot : dog.slots) {
        std::lock_guard hold(slot->mutex);
        if (slot->running && now - slot->start >= callTimeout()) {
            char text[1024];
            describe(*slot, text, sizeof text);
            return std::string(text);
        }
    }
    return std::nullopt;
}

// Notes the running calls once, then waits for them in turn; calls started later are not waited
// for. Deadlines are absolute, so waits do not add up: with a 10 second limit, calls begun 3 and 8
// seconds ago hold this for at most 7 seconds. Called from inside a watched call, it would wait
// for that call too.
std::optional<std::string> waitForRunningCalls() {
    Watchdog& dog = watchdog();
    struct Running {
        Slot* slot;
        uint64_t serial;
        Clock::time_point end;
    };
    std::vector<Running> running;
    // Raised before the slots are read, so that a call ending from here on knows to notify.
    ++dog.waiters;
    struct Leave {
        std::atomic<int>& waiters;
        ~Leave() { --waiters; }
    } leave{dog.waiters};
    std::unique_lock lock(dog.mutex);
    for (Slot* slot : dog.slots) {
        std::lock_guard hold(slot->mutex);
        if (slot->running)
            running.push_back({slot, slot->serial, slot->start + callTimeout()});
    }
    // A slot goes only with its thread, under the watchdog's lock: one still listed is alive.
    const auto returned = [&](const Running& call) {
        if (std::find(dog.slots.begin(), dog.slots.end(), call.slot) == dog.slots.end())
            return true;
        std::lock_guard hold(call.slot->mutex);
        // A changed serial means the noted call ended and the thread is already in another: noted
        // as 4, now running 5, counts as returned.
        return !call.slot->running || call.slot->serial != call.serial;
    };
    for (const Running& call : running) {
        if (dog.callEnded.wait_until(lock, call.end, [&] { return returned(call); }))
            continue;
        char text[1024];
        {
            // The wait has taken the watchdog's lock again and found the slot still listed, so the
            // pointer is valid here.
            std::lock_guard hold(call.slot->mutex);
            describe(*call.slot, text, sizeof text);
        }
        return std::string(text);
    }
    return std::nullopt;
}

void guardedUnloadCall(void (*uninitialize)(), const char* place, std::string_view file) {
    constexpr const char* kCall = "(void (*)())uninitializeProc";
    detail::CallScope scope(kCall, place, file, Watch::Yes);
    System::StructuredRecord record;
    struct Context {
        void (*function)();
        bool threw = false;
    } context{uninitialize};
    auto body = [](void* raw) {
        auto* c = static_cast<Context*>(raw);
        try {
            // Exceptions are caught inside the body, so they never unwind through runGuarded; the
            // flag carries them out to the check below.
            c->function();
        } catch (...) {
            c->threw = true;
        }
    };
    if (!System::Exception::detail::runGuarded(body, &context, record))
        throw System::Exception::fromStructuredException(kCall, place, record);
    if (context.threw || scope.hostFailed()) {
        record.code = kCppExceptionCode;
        throw System::Exception::fromStructuredException(kCall, place, record);
    }
}

std::size_t pluginTextLength(const wchar_t* text) noexcept {
    std::size_t n = 0;
    // The bound is tested before the character is read, so nothing at or past index kMaxPluginText
    // is touched.
    if (text != nullptr)
        while (n < kMaxPluginText && text[n] != 0)
            ++n;
    return n;
}

std::string readPluginText(const wchar_t* text) {
    if (text == nullptr)
        return {};
    return System::String::wideToUtf8(std::wstring_view(text, pluginTextLength(text)));
}

std::string readPluginFilter(const wchar_t* filter) {
    if (filter == nullptr)
        return std::string(1, '\0');
    std::size_t n = 0;
    // Stops at a NUL that is first or follows another. For "Text", NUL, "*.txt", NUL, NUL it stops
    // at n = 11, so the view keeps the NUL ending "*.txt" but not the closing one.
    while (n < kMaxPluginText && !(filter[n] == 0 && (n == 0 || filter[n - 1] == 0)))
        ++n;
    std::string text = System::String::wideToUtf8(std::wstring_view(filter, n));
    // An empty filter, or one cut by the bound inside a text, lacks the NUL of its last entry; it
    // is added before the closing one.
    if (text.empty() || text.back() != '\0')
        text += '\0';
    text += '\0';
    return text;
}

std::string moduleNameOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0')
        return "unknown";
    // Keeps what follows the last slash: "/opt/plugins/a.so" gives "a.so". A name without a slash
    // is returned whole.
    const char* file = std::strrchr(info.dli_fname, '/');
    return file != nullptr ? file + 1 : info.dli_fname;
}

void setCallbackModuleName(const void* address) {
    // Plug-ins stay loaded while the editor runs: a callback's module is looked up once.
    static const void* last = nullptr;
    if (address != nullptr && address == last)
        return;
    // Set before `last`, so if the lookup throws, the next call with this address tries again.
    callbackName() = moduleNameOf(address);
    last = address;
}

// The reference follows later changes; copy the string to keep the present name.
const std::string& callbackModuleName() {
    return callbackName();
}

} // namespace Plugin
