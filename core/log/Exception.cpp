#include "core/log/Exception.h"

#include "core/log/Log.h"
#include "core/text/String.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <ucontext.h>
#include <utility>

namespace System::Exception {
namespace {

constexpr const char* kLogPlace = "Exception";

std::runtime_error make(std::string text) {
    return std::runtime_error(std::move(text));
}

// The records held by this thread's scopes, each ended by a NUL; the innermost scope's come last.
constexpr std::size_t kHeldLimit = 64 * 1024;
thread_local RecordScope* innermost = nullptr;
thread_local std::string held;

// A factory's one-line ERROR record.
void writeRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));
void writeRecord(const char* format, ...) {
    char text[String::kTextLimit + 1];
    va_list args;
    va_start(args, format);
    const std::size_t length = String::vformatBuffer(text, format, args);
    va_end(args);
    if (innermost != nullptr && held.size() + length + 1 <= kHeldLimit) {
        held.append(text, length + 1);
        return;
    }
    Log::error(kLogPlace, "%s", text);
}

} // namespace

RecordScope::RecordScope() : outer_(innermost), begin_(held.size()) {
    innermost = this;
}

RecordScope::~RecordScope() {
    try {
        release();
    } catch (...) {
        // A sink that cannot take the line loses it; a destructor cannot pass the failure on.
        held.resize(begin_);
    }
    innermost = outer_;
}

void RecordScope::release() {
    // Records made while these go out (by the sink) go straight to the log, not into the buffer read.
    RecordScope* const scope = std::exchange(innermost, nullptr);
    struct Restore {
        RecordScope* scope;
        ~Restore() { innermost = scope; }
    } restore{scope};
    std::size_t at = begin_;
    while (at < held.size()) {
        const char* text = held.c_str() + at;
        at += std::strlen(text) + 1;
        Log::error(kLogPlace, "%s", text);
    }
    held.resize(begin_);
}

void RecordScope::drop() {
    held.resize(begin_);
}

uint32_t hresultFromCode(int32_t code) {
    if (code <= 0)
        return static_cast<uint32_t>(code);
    return (static_cast<uint32_t>(code) & 0xFFFFu) | 0x80070000u;
}

std::string systemMessage(uint32_t hresult) {
    if (hresult == 0)
        return "Success";
    if ((hresult & 0xFFFF0000u) != 0x80070000u)
        return "unknown error";
    int code = static_cast<int>(hresult & 0xFFFFu);
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    // glibc answers "Unknown error N" for codes it has no text for.
    if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0)
        return "unknown error";
    std::string message(text);
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    return message;
}

std::runtime_error fromHResult(const char* call, const char* place, uint32_t hresult) {
    return fromLibraryError(call, place, hresult, systemMessage(hresult).c_str());
}

std::runtime_error fromLibraryError(const char* call, const char* place, uint32_t code, const char* text) {
    writeRecord("%s() failed in %s() [%s] (HRESULT: 0x%08X)", call, place, text, code);
    return make(String::format("%s() failed.\n\n[Note]\nHRESULT: 0x%08X\n%s\n\n[Place]\n%s()", call, code, text,
                               place));
}

std::runtime_error fromLastError(const char* call, const char* place) {
    return fromErrno(call, place, errno);
}

std::runtime_error fromErrno(const char* call, const char* place, int error) {
    return fromHResult(call, place, hresultFromCode(error));
}

std::runtime_error fromErrorCode(const char* place, uint32_t code) {
    // These three keep their own numbers and texts; errno has other meanings for the same values.
    std::string message;
    switch (code) {
    case 14: message = "Not enough memory resources are available to complete this operation."; break;
    case 29: message = "The system cannot write to the specified device."; break;
    case 30: message = "The system cannot read from the specified device."; break;
    default: message = systemMessage(hresultFromCode(static_cast<int32_t>(code))); break;
    }
    writeRecord("%s in %s()", message.c_str(), place);
    return make(String::format("%s\n\n[Place]\n%s()", message.c_str(), place));
}

std::runtime_error fromMessage(const char* place, const char* message, const char* note) {
    if (note != nullptr) {
        writeRecord("%s in %s() [%s]", message, place, note);
        return make(String::format("%s\n\n[Note]\n%s\n\n[Place]\n%s()", message, note, place));
    }
    writeRecord("%s in %s()", message, place);
    return make(String::format("%s\n\n[Place]\n%s()", message, place));
}

std::runtime_error fromMessageFormat(const char* place, const char* message, const char* noteFormat, ...) {
    va_list args;
    va_start(args, noteFormat);
    std::string note = String::vformat(noteFormat, args);
    va_end(args);
    return fromMessage(place, message, note.c_str());
}

std::runtime_error fromStructuredException(const char* call, const char* place, const StructuredRecord& record) {
    auto address = reinterpret_cast<unsigned long long>(record.address);
    writeRecord("%s() structured exception in %s() [Code: 0x%08X Address: 0x%016llX Module: %s]", call, place,
                record.code, address, record.module);
    return make(String::format("%s() structured exception\n\n[Note]\nCode: 0x%08X\nAddress 0x%016llX\nModule: "
                               "%s\n\n[Place]\n%s()",
                               call, record.code, address, record.module, place));
}

std::runtime_error fromPluginStructuredException(const char* call, const char* place, const StructuredRecord& record,
                                                 std::string_view pluginName) {
    auto address = reinterpret_cast<unsigned long long>(record.address);
    std::string plugin(pluginName);
    writeRecord("%s() structured exception in %s() [Code: 0x%08X Address: 0x%016llX Module: %s Plugin: %s]",
                call, place, record.code, address, record.module, plugin.c_str());
    return make(String::format("%s() structured exception\n\n[Note]\nCode: 0x%08X\nAddress 0x%016llX\nModule: "
                               "%s\n\n[Place]\n%s()\n\n[Plugin]\n%s",
                               call, record.code, address, record.module, place, plugin.c_str()));
}

// ---- crash guard --------------------------------------------------------------------------------

namespace detail {
namespace {

struct Guard {
    sigjmp_buf jump;
    StructuredRecord* record;
    Guard* outer;
};

thread_local Guard* currentGuard = nullptr;

// SIGABRT is a crash too (a failed assertion, std::terminate), but never a guarded call's: abort()
// cannot be left by a jump, so it always takes the unguarded course.
constexpr int kCrashSignals[] = {SIGSEGV, SIGFPE, SIGILL, SIGBUS, SIGABRT};
struct sigaction previousActions[std::size(kCrashSignals)];
std::atomic<void (*)(int)> unguardedHook{nullptr};
std::atomic<bool> unguardedHookRan{false};

uint32_t codeOf(int signal, int signalCode) {
    switch (signal) {
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return 0xC0000094; // integer divide by zero
        case FPE_INTOVF: return 0xC0000095; // integer overflow
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        default: return 0xC0000090; // invalid floating-point operation
        }
    case SIGILL: return 0xC000001D; // illegal instruction
    default: return 0xC0000005;     // access violation (SIGSEGV, SIGBUS)
    }
}

void onCrashSignal(int signal, siginfo_t* info, void* rawContext) {
    Guard* guard = signal == SIGABRT ? nullptr : currentGuard;
    if (guard == nullptr) {
        // A second crash (in the hook itself, or on another thread meanwhile) goes straight on.
        if (void (*hook)(int) = unguardedHook.load(); hook != nullptr && !unguardedHookRan.exchange(true))
            hook(signal);
        // Not ours: hand the signal to whoever handled it before, or let it take its default course.
        for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
            if (kCrashSignals[i] != signal)
                continue;
            const struct sigaction& previous = previousActions[i];
            if (previous.sa_flags & SA_SIGINFO) {
                previous.sa_sigaction(signal, info, rawContext);
                return;
            }
            if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
                previous.sa_handler(signal);
                return;
            }
        }
        std::signal(signal, SIG_DFL);
        // A sent signal (abort() raises its own) has no instruction to fault again: send it once more,
        // now to the default.
        if (info->si_code <= 0)
            raise(signal);
        return; // the faulting instruction runs again and takes the default action
    }
    void* address = info->si_addr;
#if defined(__x86_64__)
    address = reinterpret_cast<void*>(static_cast<ucontext_t*>(rawContext)->uc_mcontext.gregs[REG_RIP]);
#endif
    guard->record->address = address;
    guard->record->code = codeOf(signal, info->si_code);
    currentGuard = guard->outer;
    siglongjmp(guard->jump, 1);
}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
            struct sigaction action {};
            action.sa_sigaction = &onCrashSignal;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
            sigemptyset(&action.sa_mask);
            sigaction(kCrashSignals[i], &action, &previousActions[i]);
        }
    });
}

// A stack overflow in guarded code still reaches the handler on this thread's alternate stack.
void ensureAlternateStack() {
    thread_local bool done = false;
    if (done)
        return;
    done = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    static constexpr std::size_t kSize = 64 * 1024;
    thread_local std::unique_ptr<char[]> memory(new char[kSize]);
    stack_t stack{};
    stack.ss_sp = memory.get();
    stack.ss_size = kSize;
    sigaltstack(&stack, nullptr);
}

void findModule(StructuredRecord& record) {
    Dl_info info{};
    if (dladdr(record.address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return;
    const char* name = std::strrchr(info.dli_fname, '/');
    name = name ? name + 1 : info.dli_fname;
    std::strncpy(record.module, name, sizeof record.module - 1);
    record.module[sizeof record.module - 1] = '\0';
}

} // namespace

bool runGuarded(void (*body)(void*), void* context, StructuredRecord& record) {
    installHandlers();
    ensureAlternateStack();
    Guard guard;
    guard.record = &record;
    guard.outer = currentGuard;
    if (sigsetjmp(guard.jump, 1) != 0) {
        findModule(record);
        return false;
    }
    currentGuard = &guard;
    struct Restore {
        Guard* outer;
        ~Restore() { currentGuard = outer; }
    } restore{guard.outer};
    body(context);
    return true;
}

void throwStructured(const char* call, const char* place, const StructuredRecord& record,
                     std::string_view pluginName) {
    if (!pluginName.empty())
        throw fromPluginStructuredException(call, place, record, pluginName);
    throw fromStructuredException(call, place, record);
}

} // namespace detail

void installCrashGuard() {
    detail::installHandlers();
}

void setUnguardedCrashHook(void (*hook)(int signal)) {
    detail::unguardedHook.store(hook);
}

} // namespace System::Exception
