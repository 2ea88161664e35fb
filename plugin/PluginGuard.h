#pragma once

// The one way into plug-in code. A crash signal inside the call, a C++ exception leaving the plug-in,
// and a failure of a host function the plug-in called back into all reach the caller as the plug-in
// failure (System::Exception::fromPluginStructuredException) naming the call, the host place and the
// plug-in's label; the failure logs its ERROR line.
//
// Host functions a plug-in calls never throw into plug-in frames (a C plug-in has no unwind tables):
// each runs its body through hostBoundary, which catches there, logs, marks the thread's innermost
// guarded call and answers a neutral value; that call then fails when the plug-in returns.
//
// A watched call notes itself in its thread's slot (no allocation); the watchdog thread logs one ERROR
// line per call still running after kWatchdogSeconds and posts it as an error box. A stuck plug-in
// cannot be stopped inside one process: it is named. Settings dialogs and calls that wait for the user
// or the editor by nature are not watched.
//
// A call that may hang where no thread can wait for ever (a plug-in's start, on the main thread during
// start-up) runs as a timed call: on a thread of its own, waited for up to callTimeout(); one that has not
// returned by then fails with "plug-in call not returning" and is left running where it is.
//
// Threads: any; the guard keeps per-thread state only. setCallbackModuleName and callbackModuleName:
// main thread.

#include "core/log/Exception.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace Plugin {

// The exception code of a C++ exception that left a plug-in, or of a host function's failure inside one.
inline constexpr uint32_t kCppExceptionCode = 0xE06D7363;
inline constexpr int kWatchdogSeconds = 10;

enum class Watch { Yes, No };

namespace detail {

// A guarded call on this thread: the host-failure mark of the innermost one, and the watchdog slot.
class CallScope {
public:
    CallScope(const char* call, const char* place, std::string_view label, Watch watch) noexcept;
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    bool hostFailed() const noexcept { return hostFailed_; }

private:
    friend void markHostFailure() noexcept;
    CallScope* outer_;
    bool hostFailed_ = false;
    bool watched_ = false;
};

void markHostFailure() noexcept;
[[noreturn]] void throwPluginFailure(const char* call, const char* place, std::string_view label,
                                     uint32_t code);
[[noreturn]] void throwCrash(const char* call, const char* place, const System::StructuredRecord& record,
                             std::string_view label);
void logHostFailure(const char* place, const char* what) noexcept;

} // namespace detail

// Calls `function` (plug-in code) and gives back its result; see the file comment for the failures.
// `label` names the plug-in: its path while it loads, its table's text or file name afterwards.
template <class F>
auto guardedCall(F&& function, const char* call, const char* place, std::string_view label,
                 Watch watch = Watch::Yes) {
    using Result = std::remove_cvref_t<std::invoke_result_t<F&>>;
    detail::CallScope scope(call, place, label, watch);
    System::StructuredRecord record;
    struct Context {
        std::remove_reference_t<F>* function;
        std::conditional_t<std::is_void_v<Result>, char, Result> result{};
        bool threw = false;
    } context{&function};
    auto body = [](void* raw) {
        auto* c = static_cast<Context*>(raw);
        try {
            if constexpr (std::is_void_v<Result>)
                (*c->function)();
            else
                c->result = (*c->function)();
        } catch (...) {
            c->threw = true;
        }
    };
    if (!System::Exception::detail::runGuarded(body, &context, record))
        detail::throwCrash(call, place, record, label);
    if (context.threw || scope.hostFailed())
        detail::throwPluginFailure(call, place, label, kCppExceptionCode);
    if constexpr (!std::is_void_v<Result>)
        return std::move(context.result);
}

// How long a plug-in call may run before it counts as not returning: kWatchdogSeconds, or the whole
// seconds of the environment's TAVRIN2_PLUGIN_TIMEOUT (at least 1) when set, so that tests need not
// wait the full time. Read once.
std::chrono::seconds callTimeout();

// The failure of a timed call that did not return in time.
class NotReturning : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
[[noreturn]] void throwNotReturning(const char* call, const char* place, std::string_view label);
}

// guardedCall on a thread of its own, waited for up to callTimeout(). A call still running then is left
// to itself (it holds only what `function` holds: capture by value) and fails here with the message
// "plug-in call not returning: <call>" and the note "Plugin: <label>". The watchdog does not name it
// again.
template <class F> auto timedCall(F function, const char* call, const char* place, std::string_view label) {
    using Result = std::remove_cvref_t<std::invoke_result_t<F&>>;
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::conditional_t<std::is_void_v<Result>, char, Result>> result;
        std::exception_ptr failure;
        std::string label;
    };
    auto state = std::make_shared<State>();
    state->label = std::string(label);
    std::thread([state, function = std::move(function), call, place]() mutable {
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<Result>) {
                guardedCall(function, call, place, state->label, Watch::No);
                std::lock_guard lock(state->mutex);
                state->result.emplace('\0');
            } else {
                auto value = guardedCall(function, call, place, state->label, Watch::No);
                std::lock_guard lock(state->mutex);
                state->result.emplace(std::move(value));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->failure = failure;
        state->finished = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    if (!state->done.wait_for(lock, callTimeout(), [&] { return state->finished; }))
        detail::throwNotReturning(call, place, state->label);
    if (state->failure)
        std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*state->result);
}

// Held while a thread loads and starts a plug-in (the library's own constructors, its start calls): a
// quit during start-up need not wait for such a wait to end.
class StartingPlugin {
public:
    StartingPlugin() noexcept;
    ~StartingPlugin();
    StartingPlugin(const StartingPlugin&) = delete;
    StartingPlugin& operator=(const StartingPlugin&) = delete;
};
// Any thread: whether a StartingPlugin is held.
bool isStartingPlugin() noexcept;

// A watched call of any thread that has run for callTimeout() or longer, named as the watchdog names it
// ("plug-in call not returning: <call> in <place>() [Plugin: <label>]"); none when every call returns in
// time. Any thread.
std::optional<std::string> stuckCall();
// Waits until every watched call running now has returned, each for no longer than until it has run for
// callTimeout(); names the first one still running then, as stuckCall does. Any thread.
std::optional<std::string> waitForRunningCalls();

// The unload form: call text "(void (*)())uninitializeProc", no plug-in label in its failure. It is
// watched under `file` (the plug-in's path), so that an unload that does not return is named and does not
// hold the editor's end for ever.
void guardedUnloadCall(void (*uninitialize)(), const char* place, std::string_view file = {});

// Runs a host function's body for a plug-in: an exception is logged under `place`, marks the thread's
// innermost guarded call and gives `fallback`.
template <class F, class R = std::invoke_result_t<F&>>
R hostBoundary(const char* place, F&& body, R fallback = R()) noexcept {
    try {
        return body();
    } catch (const std::exception& exception) {
        detail::logHostFailure(place, exception.what());
    } catch (...) {
        detail::logHostFailure(place, "unknown exception");
    }
    detail::markHostFailure();
    return fallback;
}
template <class F>
requires std::is_void_v<std::invoke_result_t<F&>>
void hostBoundary(const char* place, F&& body) noexcept {
    hostBoundary(
        place, [&] { return (body(), 0); }, 0);
}

// A plug-in's NUL-ended text as UTF-8, read up to kMaxPluginText characters so that a missing
// terminator cannot run on for ever; null gives "". Run it inside a guarded call.
inline constexpr std::size_t kMaxPluginText = 1 << 16;
std::string readPluginText(const wchar_t* text);
// A plug-in's save or open filter: pairs of NUL-ended texts up to the empty one, as UTF-8 with the
// closing NUL (read within the same bound); null gives an empty filter. Run it inside a guarded call.
std::string readPluginFilter(const wchar_t* filter);
// The characters of `text` up to its NUL or the bound: the length readPluginText reads.
std::size_t pluginTextLength(const wchar_t* text) noexcept;

// Sets the current callback module name to the file name of the module holding `address`, or
// "unknown" when no module holds it.
void setCallbackModuleName(const void* address);
// The same name without setting it: any thread.
std::string moduleNameOf(const void* address);
const std::string& callbackModuleName();

} // namespace Plugin
