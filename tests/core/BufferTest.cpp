/*
 * Runs the same growth, failure and move checks on System::DataBuffer and System::AlignedBuffer,
 * each typed test being instantiated once per type. The tests write a known byte pattern with fill
 * and read it back with holdsFill, so a block that lost its bytes shows up as a mismatch. Traits
 * supplies the part of the expected error text that differs between the two types. A last, untyped
 * test covers the alignment of AlignedBuffer alone.
 */
#include "core/Buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Left undefined on purpose: a type added to BufferTypes without its own kPlace does not compile.
template <class Buffer> struct Traits;
template <> struct Traits<System::DataBuffer> {
    static constexpr const char* kPlace = "System::DataBuffer::allocMemory";
};
template <> struct Traits<System::AlignedBuffer> {
    static constexpr const char* kPlace = "System::AlignedBuffer::allocMemory";
};

template <class Buffer> class BufferTest : public ::testing::Test {};
using BufferTypes = ::testing::Types<System::DataBuffer, System::AlignedBuffer>;
TYPED_TEST_SUITE(BufferTest, BufferTypes);

// Since 7 is odd, the values repeat only after 256 bytes: 1, 8, 15 and so on. A zeroed block
// already fails at index 0.
void fill(uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
}

bool holdsFill(const uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] != static_cast<uint8_t>(i * 7 + 1))
            return false;
    }
    return true;
}

TYPED_TEST(BufferTest, GrowsButNeverShrinks) {
    TypeParam buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.capacity(), 0u);

    buffer.allocMemory(0);
    EXPECT_EQ(buffer.capacity(), 0u);

    buffer.allocMemory(100);
    ASSERT_NE(buffer.data(), nullptr);
    fill(buffer.data(), 100);
    const uint8_t* block = buffer.data();

    // Smaller and equal sizes keep the block and its bytes; only the used size moves.
    for (std::size_t n : {40u, 0u, 100u}) {
        buffer.allocMemory(n);
        EXPECT_EQ(buffer.data(), block) << n;
        EXPECT_EQ(buffer.size(), n);
        EXPECT_EQ(buffer.capacity(), 100u);
        EXPECT_TRUE(holdsFill(buffer.data(), 100)) << n;
    }

    // Capacity becomes exactly the requested size, with no rounding up. The block is filled anew
    // first, so nothing here promises that growth keeps the old bytes.
    buffer.allocMemory(5000);
    EXPECT_EQ(buffer.size(), 5000u);
    EXPECT_EQ(buffer.capacity(), 5000u);
    fill(buffer.data(), 5000);
    EXPECT_TRUE(holdsFill(buffer.data(), 5000));
}

TYPED_TEST(BufferTest, FailedGrowthThrowsNotEnoughMemory) {
    // Sizes no object may have are refused before the allocator; half the address space reaches it.
    std::pair<const char*, std::size_t> sizes[] = {
        {"above PTRDIFF_MAX", std::numeric_limits<std::size_t>::max() / 2 + 1},
        {"SIZE_MAX", std::numeric_limits<std::size_t>::max()},
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's allocator aborts on such requests instead of failing
        {"SIZE_MAX / 2", std::numeric_limits<std::size_t>::max() / 2},
#endif
    };
    const std::string expected = std::string("Not enough memory resources are available to complete this "
                                             "operation.\n\n[Place]\n") +
                                 Traits<TypeParam>::kPlace + "()";
    for (const auto& [name, n] : sizes) {
        TypeParam buffer;
        // The buffer must own a block before the failure, or the checks for null and zero below
        // would hold trivially.
        buffer.allocMemory(64);
        try {
            buffer.allocMemory(n);
            ADD_FAILURE() << name << ": nothing thrown";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(failure.what(), expected) << name;
        }
        // The failed buffer is empty, not dangling, and can grow again.
        EXPECT_EQ(buffer.data(), nullptr) << name;
        EXPECT_EQ(buffer.size(), 0u) << name;
        EXPECT_EQ(buffer.capacity(), 0u) << name;
        buffer.allocMemory(16);
        fill(buffer.data(), 16);
        EXPECT_EQ(buffer.size(), 16u) << name;
    }
}

TYPED_TEST(BufferTest, MoveHandsTheBlockOver) {
    TypeParam first;
    first.allocMemory(32);
    fill(first.data(), 32);
    const uint8_t* block = first.data();

    TypeParam second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.capacity(), 0u);
    EXPECT_EQ(second.data(), block);

    TypeParam third;
    // The target owns a block of its own here, so the assignment has to replace one, not just fill
    // an empty buffer. The unchanged address then shows that the 32 bytes were not copied.
    third.allocMemory(8);
    third = std::move(second);
    EXPECT_EQ(third.data(), block);
    EXPECT_EQ(third.size(), 32u);
    EXPECT_TRUE(holdsFill(third.data(), 32));
}

TEST(AlignedBuffer, BlocksAreAlignedTo32Bytes) {
    System::AlignedBuffer buffer;
    // Sizes ascend so that each call exceeds the capacity and gets a new block. In descending
    // order the first block would be kept and its address merely tested again.
    for (std::size_t n : {1u, 31u, 33u, 1000u, 4097u, 1u << 20}) {
        buffer.allocMemory(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % 32, 0u) << n;
        // The whole requested size is writable.
        std::memset(buffer.data(), 0xAB, n);
    }
}

} // namespace
