#pragma once

// A small reference-counted object base for the callback objects other parts of the program hold by
// interface (the drop targets the desktop bridge keeps, the explorer's navigation listener).
//
// An interface derives from System::Unknown, declares its operations pure and names its id
// (`static constexpr InterfaceId kInterfaceId`). ComInterface<T> answers QueryInterface for
// kUnknownId and T's id, and counts references atomically; a new object starts at 0 and its creator
// takes the first reference. Release deletes the object when the count reaches 0.
//
// Any thread may add or release references; the operations of T say their own thread.

#include <atomic>
#include <cstdint>

namespace System {

struct InterfaceId {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    friend bool operator==(const InterfaceId&, const InterfaceId&) = default;
};

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline constexpr InterfaceId kUnknownId{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class Unknown {
public:
    virtual HRESULT QueryInterface(const InterfaceId& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    Unknown() = default;
    ~Unknown() = default;
};

template <class T> class ComInterface : public T {
public:
    ComInterface() = default;
    ComInterface(const ComInterface&) = delete;
    ComInterface& operator=(const ComInterface&) = delete;

    HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
        if (out == nullptr)
            return E_INVALIDARG;
        if (iid == kUnknownId || iid == T::kInterfaceId) {
            *out = static_cast<T*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    uint32_t referenceCount() const { return count_.load(std::memory_order_relaxed); }

protected:
    // Only Release deletes.
    virtual ~ComInterface() = default;

private:
    std::atomic<uint32_t> count_{0};
};

} // namespace System
