/*
 * Two growable arrays that move raw bytes instead of running constructors, and so share one
 * pattern: a growth step allocates a new block, copies the old bytes over, frees the old storage
 * and only then adopts the new one. The first finds its values through a capacity test that
 * selects inline bytes or a heap pointer in the same union. The second reaches size and capacity
 * by stepping back from its value pointer, with null meaning empty. Constructors and assignments
 * from other containers or lists mostly end in each class's assignValues. Functions that take a
 * value by reference copy it first, because growth may free the storage it lives in.
 */
#pragma once

// A vector of trivially copyable values that keeps up to N of them inside itself and only takes heap
// memory beyond that. Meant for members that exist by the hundred thousand and usually hold one or two
// values (the keys of a number item): 16 bytes and no allocation where a std::vector takes 24 and a
// heap block.
//
// Threads: as std::vector. Ownership: owns its values; pointers and iterators are invalidated by any
// change of size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace System {

template <class T, std::size_t N> class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved with memcpy");
    static_assert(N > 0, "at least one value inside");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    SmallVector() = default;
    SmallVector(std::size_t count, const T& value) { assign(count, value); }
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    SmallVector(const std::vector<T>& values) { assign(values.begin(), values.end()); }
    SmallVector(const SmallVector& other) { assign(other.begin(), other.end()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    ~SmallVector() { release(); }

    SmallVector& operator=(const SmallVector& other) {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    // The own block goes first, because take overwrites the size, capacity and union without
    // looking at them. The self check is essential: without it, release would free the very block
    // that take then reads.
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    SmallVector& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    SmallVector& operator=(const std::vector<T>& values) {
        assign(values.begin(), values.end());
        return *this;
    }

    // Implicit, so passing this where a std::vector is expected compiles quietly but copies the
    // values into a new vector.
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    // Looked up on each call, since growing switches from the inline bytes to the heap; a pointer
    // kept across a growing call goes stale.
    T* data() { return onHeap() ? heap_ : inline_; }
    const T* data() const { return onHeap() ? heap_ : inline_; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t index) { return data()[index]; }
    const T& operator[](std::size_t index) const { return data()[index]; }
    T& at(std::size_t index) {
        checkIndex(index);
        return data()[index];
    }
    const T& at(std::size_t index) const {
        checkIndex(index);
        return data()[index];
    }
    // front and back, like operator[], do no range check; the vector must not be empty. Only at()
    // checks.
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    // Keeps any heap block and its capacity, so refilling to the same size does not allocate.
    void clear() { size_ = 0; }
    void reserve(std::size_t count) {
        if (count > capacity_)
            grow(count);
    }
    void push_back(const T& value) {
        const T copy = value; // the value may live in this vector
        // Doubling keeps repeated appends cheap: with N = 2, the third push moves to a heap block
        // of 4, the fifth to one of 8.
        if (size_ == capacity_)
            grow(std::size_t{capacity_} * 2);
        data()[size_++] = copy;
    }
    // Must not be called on an empty vector: the unsigned size would wrap around.
    void pop_back() { --size_; }
    void resize(std::size_t count) { resize(count, T{}); }
    void resize(std::size_t count, const T& value) {
        const T copy = value;
        reserve(count);
        // Only new places are filled. Going from 2 values to 5 writes indexes 2 to 4; going from 5
        // to 2 gives an empty range, and just the size changes.
        std::fill(data() + std::min<std::size_t>(size_, count), data() + count, copy);
        size_ = static_cast<uint32_t>(count);
    }
    void assign(std::size_t count, const T& value) {
        const T copy = value;
        // Setting the size to 0 makes resize fill from index 0. Otherwise, with 3 old values and a
        // count of 5, only indexes 3 and 4 would get the new value. It also spares grow from
        // copying values about to be replaced.
        clear();
        resize(count, copy);
    }
    template <class It> void assign(It first, It last) {
        // Contiguous iterators allow one block copy. Others, such as those of a list, are gathered
        // in a temporary vector first, which supplies both the count and a contiguous source.
        if constexpr (std::contiguous_iterator<It>) {
            assignValues(std::to_address(first), static_cast<std::size_t>(last - first));
        } else {
            const std::vector<T> copy(first, last);
            assignValues(copy.data(), copy.size());
        }
    }
    T* insert(const T* position, const T& value) {
        const T copy = value;
        // Taken as an index before growing, because `position` points into storage that grow may
        // free. It must lie between begin() and end(); end() appends.
        const std::size_t at = static_cast<std::size_t>(position - begin());
        if (size_ == capacity_)
            grow(std::size_t{capacity_} * 2);
        T* values = data();
        // The ranges overlap, hence memmove. With 3 values and an insert at index 1, the two
        // values from index 1 move up to index 2.
        std::memmove(values + at + 1, values + at, (size_ - at) * sizeof(T));
        values[at] = copy;
        ++size_;
        return values + at;
    }
    T* erase(const T* position) { return erase(position, position + 1); }
    // Closes the gap by moving the tail down: erasing indexes 1 and 2 of 5 values moves the last
    // two to index 1 and leaves a size of 3. The capacity stays, so values on the heap do not
    // return inside. The result points at the value that followed the erased ones, or equals
    // end().
    T* erase(const T* first, const T* last) {
        const std::size_t at = static_cast<std::size_t>(first - begin());
        const std::size_t count = static_cast<std::size_t>(last - first);
        T* values = data();
        std::memmove(values + at, values + at + count, (size_ - at - count) * sizeof(T));
        size_ -= static_cast<uint32_t>(count);
        return values + at;
    }

    friend bool operator==(const SmallVector& a, const SmallVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SmallVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // The capacity doubles as the tag of the union: exactly N means inline_ is in use, more means
    // heap_ is. Code that changes one must change the other with it.
    bool onHeap() const { return capacity_ > N; }
    void checkIndex(std::size_t index) const {
        if (index >= size_)
            throw std::out_of_range("invalid vector subscript");
    }
    void grow(std::size_t count) {
        // A block of N or fewer would be taken for inline storage by onHeap, so the capacity is
        // kept above N.
        count = std::max<std::size_t>(count, N + 1);
        // Allocated before anything is changed: if this throws, the vector still holds its old
        // values.
        T* block = static_cast<T*>(::operator new(count * sizeof(T)));
        if (size_ > 0)
            std::memcpy(block, data(), size_ * sizeof(T));
        // Must come after the copy and before heap_ is set: release frees the old heap_, and
        // writing heap_ overwrites the inline values that share its bytes.
        release();
        heap_ = block;
        capacity_ = static_cast<uint32_t>(count);
    }
    void release() {
        if (onHeap())
            ::operator delete(heap_);
        // Marks the storage as inline so the freed pointer is not used again. The size is left as
        // it was; callers set it or keep it on purpose, as grow does.
        capacity_ = N;
    }
    // A range inside this vector is never longer than the capacity, so it is not moved before it is read.
    void assignValues(const T* from, std::size_t count) {
        reserve(count);
        if (count > 0)
            std::memmove(data(), from, count * sizeof(T));
        size_ = static_cast<uint32_t>(count);
    }
    // Moves the other's values here (this holds nothing) and leaves it empty.
    void take(SmallVector& other) {
        // Whatever this vector owned must already be released. A heap block changes hands by its
        // pointer, so pointers to its values stay good, while inline values are copied to new
        // addresses.
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.onHeap())
            heap_ = other.heap_;
        else
            std::memcpy(inline_, other.inline_, sizeof inline_);
        other.size_ = 0;
        // Back to inline, so the other's destructor does not free the block that now belongs here.
        other.capacity_ = N;
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = N;
    union {
        T inline_[N] = {};
        T* heap_;
    };
};

} // namespace System

namespace System {

// A vector of trivially copyable values that is one pointer wide and takes no memory while empty: for
// members that are empty in nearly every instance (time curves, movement parameters). The size and
// capacity live in front of the values on the heap.
template <class T> class CompactVector {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved with memcpy");
    // The values start 8 bytes into the block, so a type needing stricter alignment would be
    // misplaced.
    static_assert(alignof(T) <= 8, "values follow an 8-byte header");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    CompactVector() = default;
    CompactVector(std::initializer_list<T> values) { assignValues(values.begin(), values.size()); }
    CompactVector(const std::vector<T>& values) { assignValues(values.data(), values.size()); }
    CompactVector(const CompactVector& other) { assignValues(other.data(), other.size()); }
    CompactVector(CompactVector&& other) noexcept : values_(std::exchange(other.values_, nullptr)) {}
    ~CompactVector() { release(); }

    CompactVector& operator=(const CompactVector& other) {
        // Needs no self check: its own values always fit the present capacity, so assignValues
        // keeps the block and moves the bytes onto themselves.
        assignValues(other.data(), other.size());
        return *this;
    }
    CompactVector& operator=(CompactVector&& other) noexcept {
        if (this != &other) {
            release();
            values_ = std::exchange(other.values_, nullptr);
        }
        return *this;
    }
    CompactVector& operator=(std::initializer_list<T> values) {
        assignValues(values.begin(), values.size());
        return *this;
    }
    CompactVector& operator=(const std::vector<T>& values) {
        assignValues(values.data(), values.size());
        return *this;
    }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    std::size_t size() const { return values_ != nullptr ? header()->size : 0; }
    bool empty() const { return size() == 0; }
    T* data() { return values_; }
    const T* data() const { return values_; }
    // Null when empty, as is end(), so loops and std::equal see an empty range without a special
    // case.
    T* begin() { return values_; }
    T* end() { return values_ + size(); }
    const T* begin() const { return values_; }
    const T* end() const { return values_ + size(); }
    T& operator[](std::size_t index) { return values_[index]; }
    const T& operator[](std::size_t index) const { return values_[index]; }
    T& front() { return values_[0]; }
    const T& front() const { return values_[0]; }
    T& back() { return values_[size() - 1]; }
    const T& back() const { return values_[size() - 1]; }

    // Gives the memory back: an emptied list is as small as one never filled.
    void clear() { release(); }
    void push_back(const T& value) {
        const T copy = value;
        const std::size_t count = size();
        // Grows to at least 4 and then doubles: pushes onto an empty list allocate at the first
        // value (4) and the fifth (8). While there is room, reserve returns at once and the first
        // argument has no effect.
        reserve(std::max<std::size_t>(count * 2, 4), count + 1);
        values_[count] = copy;
        header()->size = static_cast<uint32_t>(count + 1);
    }
    void resize(std::size_t count, const T& value = T{}) {
        const T copy = value;
        const std::size_t old = size();
        // Size 0 gives the block back, so a list that holds a block has at least one value.
        // Shrinking to any other size keeps the block.
        if (count == 0) {
            release();
            return;
        }
        reserve(count, count);
        std::fill(values_ + std::min(old, count), values_ + count, copy);
        header()->size = static_cast<uint32_t>(count);
    }
    template <class It> void assign(It first, It last) {
        // Copied out first, so the range may lie in this list even though assignValues can free
        // its block.
        const std::vector<T> copy(first, last);
        assignValues(copy.data(), copy.size());
    }

    friend bool operator==(const CompactVector& a, const CompactVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const CompactVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    struct Header {
        uint32_t size;
        uint32_t capacity;
    };
    static_assert(sizeof(Header) == 8);

    // Valid only while values_ is not null; size() and capacity() test that first.
    Header* header() const {
        return reinterpret_cast<Header*>(reinterpret_cast<char*>(values_) - sizeof(Header));
    }
    std::size_t capacity() const { return values_ != nullptr ? header()->capacity : 0; }
    // Room for at least `needed` values (`wanted` when it grows), keeping the present ones.
    void reserve(std::size_t wanted, std::size_t needed) {
        if (needed <= capacity())
            return;
        const std::size_t count = std::max(wanted, needed);
        char* block = static_cast<char*>(::operator new(sizeof(Header) + count * sizeof(T)));
        T* values = reinterpret_cast<T*>(block + sizeof(Header));
        const std::size_t old = size();
        if (old > 0)
            std::memcpy(values, values_, old * sizeof(T));
        // Frees the old block only after its values are copied; the new header then carries the
        // old size, and the caller sets the final one.
        release();
        values_ = values;
        *header() = Header{static_cast<uint32_t>(old), static_cast<uint32_t>(count)};
    }
    // A range inside this vector is never longer than the capacity, so it is not moved before it is read.
    void assignValues(const T* from, std::size_t count) {
        if (count == 0) {
            release();
            return;
        }
        // Dropping a block that is too small beforehand saves reserve from copying values about to
        // be overwritten. If the allocation then throws, the list is left empty.
        if (count > capacity())
            release();
        reserve(count, count);
        std::memmove(values_, from, count * sizeof(T));
        header()->size = static_cast<uint32_t>(count);
    }
    void release() {
        // The allocation starts at the header, so that address, not values_, is what must be
        // freed.
        if (values_ != nullptr)
            ::operator delete(reinterpret_cast<char*>(values_) - sizeof(Header));
        values_ = nullptr;
    }

    T* values_ = nullptr;
};

} // namespace System
