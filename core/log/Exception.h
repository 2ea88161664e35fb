#pragma once

// Failure texts. Every failure is a std::runtime_error whose message is ready to show to the user;
// each factory also writes one ERROR line with the place "Exception" before the caller throws, unless
// a RecordScope on the calling thread holds it back. Factories may run on any thread.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace System {

// Filled when a crash signal hits guarded code.
struct StructuredRecord {
    void* address = nullptr;  // the faulting instruction
    uint32_t code = 0;        // exception code, e.g. 0xC0000005 for an access violation
    char module[256] = "unknown"; // file name of the module holding the address
};

namespace Exception {

// An error code as an HRESULT-style value: v when v <= 0, else 0x8007xxxx.
uint32_t hresultFromCode(int32_t code);
// The system's text for such a value ("unknown error" when there is none).
std::string systemMessage(uint32_t hresult);

std::runtime_error fromHResult(const char* call, const char* place, uint32_t hresult);
// A library call's failure (Cairo, GL, ...) with the library's own code and text, in fromHResult's form.
std::runtime_error fromLibraryError(const char* call, const char* place, uint32_t code, const char* text);
// A failed C call: the code comes from errno, read once.
std::runtime_error fromLastError(const char* call, const char* place);
std::runtime_error fromErrno(const char* call, const char* place, int error);
// 14 (not enough memory), 29 (write fault), 30 (read fault) have fixed texts.
std::runtime_error fromErrorCode(const char* place, uint32_t code);
std::runtime_error fromMessage(const char* place, const char* message, const char* note = nullptr);
std::runtime_error fromMessageFormat(const char* place, const char* message, const char* noteFormat, ...)
    __attribute__((format(printf, 3, 4)));
std::runtime_error fromStructuredException(const char* call, const char* place, const StructuredRecord& record);
std::runtime_error fromPluginStructuredException(const char* call, const char* place, const StructuredRecord& record,
                                                 std::string_view pluginName);

// While one lives on a thread, the factories' records on that thread wait for its owner's verdict, who
// knows by then how the step went: a caller that logs a failure repeated on every frame once per run
// drops the records of the frames it does not tell about. The innermost scope of a thread holds them;
// scopes nest by lifetime and stay on the thread that made them. What is still held when a scope ends
// is logged then. Records wait in one buffer per thread that is reused, so a scope allocates nothing
// once its thread held records before. Past 64 KiB held per thread, records are logged at once.
class RecordScope {
public:
    RecordScope();
    ~RecordScope();
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;

    // Logs the records held so far, in the order they were made.
    void release();
    // Forgets them.
    void drop();

private:
    RecordScope* outer_;
    std::size_t begin_;
};

// Installs the crash guard's handlers for SIGSEGV, SIGFPE, SIGILL, SIGBUS and SIGABRT now; otherwise
// the first guarded call does. Once per process; later calls do nothing. The actions found then are the
// ones a crash outside guarded code goes on to. SIGABRT (abort(), std::terminate) is never caught by a
// guarded call: it is always a crash outside guarded code.
void installCrashGuard();
// Called once per process, on the faulting thread, when a crash signal hits code outside every
// guarded call, before the signal takes the course it had before the guard (its earlier handler, or
// the default action, which ends the process). A crash inside the hook skips it and ends the process.
// Null removes it. Any thread.
void setUnguardedCrashHook(void (*hook)(int signal));

namespace detail {
// Runs body(context) on the calling thread; returns false when a crash signal (SIGSEGV, SIGFPE,
// SIGILL, SIGBUS) hit it, with `record` filled. C++ exceptions pass through unchanged.
bool runGuarded(void (*body)(void*), void* context, StructuredRecord& record);
[[noreturn]] void throwStructured(const char* call, const char* place, const StructuredRecord& record,
                                  std::string_view pluginName);
} // namespace detail

// Calls foreign code (plug-ins, codecs). A crash inside becomes the structured-exception failure naming
// `call`, `place` and, when given, the plug-in. Objects of the crashed frames are not destroyed.
template <class F>
auto guardedCall(const char* call, const char* place, F&& function, std::string_view pluginName = {}) {
    using Result = std::invoke_result_t<F&>;
    StructuredRecord record;
    if constexpr (std::is_void_v<Result>) {
        auto body = [](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); };
        if (!detail::runGuarded(body, &function, record))
            detail::throwStructured(call, place, record, pluginName);
    } else {
        struct Context {
            std::remove_reference_t<F>* function;
            std::remove_cvref_t<Result> result{};
        } context{&function};
        auto body = [](void* raw) {
            auto* c = static_cast<Context*>(raw);
            c->result = (*c->function)();
        };
        if (!detail::runGuarded(body, &context, record))
            detail::throwStructured(call, place, record, pluginName);
        return std::move(context.result);
    }
}

} // namespace Exception
} // namespace System
