#pragma once

// A move-only callable that keeps a function object of up to `Size` bytes inside itself, so that
// queues of callables (the main thread's posted closures) take no heap memory per entry. A larger
// function object, or one that may throw when moved, is kept in a heap block of its own instead.
// A std::function (32 bytes) fits the default size, as does a lambda capturing up to six pointers.
//
// Threads: as the function object it holds. Ownership: owns the function object; a moved-from
// SmallFunction is empty.

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace System {

template <class Signature, std::size_t Size = 48> class SmallFunction;

namespace detail {
template <class T> constexpr bool isStdFunction = false;
template <class S> constexpr bool isStdFunction<std::function<S>> = true;
} // namespace detail

template <class R, class... Args, std::size_t Size> class SmallFunction<R(Args...), Size> {
public:
    // Whether a function object of type F is kept inside.
    template <class F>
    static constexpr bool
        storedInside = sizeof(F) <= Size &&
                       alignof(F) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<F>;

    SmallFunction() noexcept = default;
    SmallFunction(std::nullptr_t) noexcept {}
    template <
        class F, class D = std::decay_t<F>,
        class = std::enable_if_t<!std::is_same_v<D, SmallFunction> && std::is_invocable_r_v<R, D&, Args...>>>
    SmallFunction(F&& function) {
        // An empty std::function or a null pointer makes an empty SmallFunction.
        if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D> || detail::isStdFunction<D>) {
            if (!static_cast<bool>(function))
                return;
        }
        if constexpr (storedInside<D>) {
            ::new (static_cast<void*>(buffer_)) D(std::forward<F>(function));
            ops_ = &insideOps<D>;
        } else {
            ::new (static_cast<void*>(buffer_)) D*(new D(std::forward<F>(function)));
            ops_ = &heapOps<D>;
        }
    }
    SmallFunction(SmallFunction&& other) noexcept { take(other); }
    SmallFunction& operator=(SmallFunction&& other) noexcept {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    SmallFunction& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    SmallFunction(const SmallFunction&) = delete;
    SmallFunction& operator=(const SmallFunction&) = delete;
    ~SmallFunction() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    // Throws std::bad_function_call when empty.
    R operator()(Args... args) {
        if (ops_ == nullptr)
            throw std::bad_function_call();
        return ops_->call(buffer_, std::forward<Args>(args)...);
    }
    void reset() noexcept {
        if (ops_ != nullptr) {
            ops_->destroy(buffer_);
            ops_ = nullptr;
        }
    }

private:
    struct Ops {
        R (*call)(void* buffer, Args&&... args);
        // Move-constructs into `to` and destroys what `from` held.
        void (*move)(void* from, void* to) noexcept;
        void (*destroy)(void* buffer) noexcept;
    };

    template <class D>
    static constexpr Ops insideOps = {
        [](void* buffer, Args&&... args) -> R {
            return std::invoke(*std::launder(static_cast<D*>(buffer)), std::forward<Args>(args)...);
        },
        [](void* from, void* to) noexcept {
            D* source = std::launder(static_cast<D*>(from));
            ::new (to) D(std::move(*source));
            source->~D();
        },
        [](void* buffer) noexcept { std::launder(static_cast<D*>(buffer))->~D(); },
    };
    template <class D>
    static constexpr Ops heapOps = {
        [](void* buffer, Args&&... args) -> R {
            return std::invoke(**std::launder(static_cast<D**>(buffer)), std::forward<Args>(args)...);
        },
        [](void* from, void* to) noexcept { ::new (to) D*(*std::launder(static_cast<D**>(from))); },
        [](void* buffer) noexcept { delete *std::launder(static_cast<D**>(buffer)); },
    };

    void take(SmallFunction& other) noexcept {
        if (other.ops_ == nullptr)
            return;
        other.ops_->move(other.buffer_, buffer_);
        ops_ = other.ops_;
        other.ops_ = nullptr;
    }

    alignas(std::max_align_t) unsigned char buffer_[Size < sizeof(void*) ? sizeof(void*) : Size];
    const Ops* ops_ = nullptr;
};

} // namespace System
