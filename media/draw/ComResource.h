#pragma once

// A drawing or GPU state object created on first use through a bound generator (brushes, text
// formats, stroke styles, bitmaps, layouts, GPU states), or stored directly by its owner, which then
// uses the holder only to read the object back and to release it.
//
// Threads: not synchronised; a holder is used on the thread of its owner.
// Ownership: the holder owns the object (through `Pointer`); createResource and get return a plain
// pointer that stays valid until the holder is reset or destroyed.

#include "core/log/Exception.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Media {

// The type's name in failure places, e.g. "struct IDWriteTextFormat". A class names itself through
// `kResourceName`; a foreign type gets a specialisation.
template <class T> struct ResourceName { static constexpr const char* value = T::kResourceName; };

template <class T, class Pointer = std::unique_ptr<T>> class ComResource {
public:
    // Creates the object and stores it in the pointer it is given.
    using Generator = std::function<void(Pointer& pointer)>;

    ComResource() = default;
    explicit ComResource(Generator generator) : generator_(std::move(generator)) {}
    // The object goes before the generator: a generator may own what the object was made from.
    ~ComResource() { pointer_ = Pointer(); }

    ComResource(const ComResource&) = delete;
    ComResource& operator=(const ComResource&) = delete;
    // Member order keeps the rule above: the object is replaced before the generator.
    ComResource(ComResource&&) noexcept = default;
    ComResource& operator=(ComResource&&) noexcept = default;

    // The object, created through the generator when there is none. The generator stays bound, so a
    // released object is made again by the next call.
    T* createResource() {
        if (pointer_)
            return std::to_address(pointer_);
        if (!generator_) {
            std::string place =
                std::string("Media::ComResource<") + ResourceName<T>::value + ">::createResource";
            throw System::Exception::fromMessage(place.c_str(), "resource generator not set.");
        }
        generator_(pointer_);
        return pointer_ ? std::to_address(pointer_) : nullptr;
    }

    // Null while nothing has been created or stored.
    T* get() const { return pointer_ ? std::to_address(pointer_) : nullptr; }
    explicit operator bool() const { return static_cast<bool>(pointer_); }

    // Stores an object made by the owner (or releases the current one when `pointer` is empty).
    void reset(Pointer pointer = Pointer()) { pointer_ = std::move(pointer); }

    void setGenerator(Generator generator) { generator_ = std::move(generator); }
    bool hasGenerator() const { return static_cast<bool>(generator_); }

private:
    Pointer pointer_{};
    Generator generator_;
};

} // namespace Media
