#pragma once

// The windows registered with one program-level forwarder, in registration order. A registration is a
// move-only handle that unregisters when it goes, so a window registers in its constructor and is gone
// from the list when it is destroyed. A receiver may unregister itself or another one while a call is
// being forwarded: the slot is emptied and the list closes up after the outermost walk ends, so a walk
// neither skips nor repeats a receiver and allocates nothing.
//
// Threads: main thread only (registration and every walk).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Component {

template <class T> class ReceiverList {
public:
    class Registration {
    public:
        Registration() = default;
        Registration(ReceiverList* list, T* receiver) : list_(list), receiver_(receiver) {}
        Registration(Registration&& other) noexcept
            : list_(std::exchange(other.list_, nullptr)), receiver_(std::exchange(other.receiver_, nullptr)) {
        }
        Registration& operator=(Registration&& other) noexcept {
            if (this != &other) {
                reset();
                list_ = std::exchange(other.list_, nullptr);
                receiver_ = std::exchange(other.receiver_, nullptr);
            }
            return *this;
        }
        ~Registration() { reset(); }

        void reset() {
            if (list_ != nullptr)
                list_->remove(receiver_);
            list_ = nullptr;
            receiver_ = nullptr;
        }
        explicit operator bool() const { return list_ != nullptr; }

    private:
        ReceiverList* list_ = nullptr;
        T* receiver_ = nullptr;
    };

    ReceiverList() = default;
    ReceiverList(const ReceiverList&) = delete;
    ReceiverList& operator=(const ReceiverList&) = delete;

    // Appends `receiver`; the caller keeps it alive while the handle lives.
    [[nodiscard]] Registration add(T& receiver) {
        receivers_.push_back(&receiver);
        return Registration(this, &receiver);
    }

    bool empty() const {
        for (T* receiver : receivers_)
            if (receiver != nullptr)
                return false;
        return true;
    }
    std::size_t size() const {
        std::size_t count = 0;
        for (T* receiver : receivers_)
            count += receiver != nullptr ? 1 : 0;
        return count;
    }

    // Calls `call(receiver)` for each receiver, in registration order; those added during the walk are
    // called too.
    template <class F> void forEach(F&& call) {
        Walk walk(*this);
        for (std::size_t i = 0; i < receivers_.size(); ++i)
            if (T* receiver = receivers_[i])
                call(*receiver);
    }

    // The first answer `ask(receiver)` gives that is true-like, in registration order; the default-made
    // answer when none does.
    template <class F> auto firstAnswer(F&& ask) -> decltype(ask(std::declval<T&>())) {
        Walk walk(*this);
        for (std::size_t i = 0; i < receivers_.size(); ++i)
            if (T* receiver = receivers_[i])
                if (auto answer = ask(*receiver))
                    return answer;
        return {};
    }

    // The answer of the first receiver in registration order; `none` without one.
    template <class F, class Answer> Answer askFirst(F&& ask, Answer none) {
        T* receiver = first();
        return receiver != nullptr ? Answer(ask(*receiver)) : none;
    }

    // The first receiver in registration order, or null.
    T* first() const {
        for (T* receiver : receivers_)
            if (receiver != nullptr)
                return receiver;
        return nullptr;
    }

private:
    // Keeps the slots in place while a walk runs; the outermost walk closes up the emptied slots.
    class Walk {
    public:
        explicit Walk(ReceiverList& list) : list_(list) { ++list_.depth_; }
        ~Walk() {
            if (--list_.depth_ == 0 && list_.removed_) {
                std::erase(list_.receivers_, nullptr);
                list_.removed_ = false;
            }
        }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        ReceiverList& list_;
    };

    void remove(T* receiver) {
        for (auto it = receivers_.begin(); it != receivers_.end(); ++it) {
            if (*it != receiver)
                continue;
            if (depth_ > 0) {
                *it = nullptr;
                removed_ = true;
            } else {
                receivers_.erase(it);
            }
            return;
        }
    }

    std::vector<T*> receivers_;
    int32_t depth_ = 0;
    bool removed_ = false;
};

} // namespace Component
