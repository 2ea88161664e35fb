#pragma once

// The holder of every service and singleton window: one static instance per class and a count of
// holders. Only the entry point acquires and releases services (main thread); singleton windows may be
// rebuilt with recreateInstance while the main loop runs.

#include "core/log/Exception.h"

#include <cstdint>
#include <string>

namespace System {

template <class T> class Singleton {
public:
    static inline T* instance = nullptr;
    static inline int32_t count = 0;

    // Creates the instance when absent (a throwing constructor leaves it absent), then counts a holder.
    template <class... Args> static void acquire(Args&&... args) {
        if (instance == nullptr)
            instance = new T(std::forward<Args>(args)...);
        ++count;
    }

    static void release() {
        if (--count == 0 && instance != nullptr) {
            T* old = instance;
            instance = nullptr;
            delete old;
        }
    }

    // Rebuilds a singleton window in place; the count stays. T names itself through kSingletonName
    // ("Component::EditComponent") for the failure's place.
    static void recreateInstance() {
        if (instance == nullptr) {
            std::string place = std::string("System::Singleton<class ") + T::kSingletonName + ">::recreateInstance";
            throw Exception::fromMessage(place.c_str(), "singleton instance not created.");
        }
        delete instance;
        instance = nullptr;
        instance = new T();
        if constexpr (requires(T& t) { t.show(); })
            instance->show();
    }

    // A scope object: constructing it acquires, destroying it releases, so an exception during
    // start-up releases exactly what was acquired, in reverse order.
    class Holder {
    public:
        template <class... Args> explicit Holder(Args&&... args) { acquire(std::forward<Args>(args)...); }
        ~Holder() { release(); }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
    };
};

// Gives a class the static accessor `Get()` (null while the instance is absent).
template <class T> class SingletonAccess {
public:
    static T* Get() { return Singleton<T>::instance; }
};

} // namespace System
