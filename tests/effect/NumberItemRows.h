#pragma once

// Checks number items against rows of their definition: default, scale from the step, and values beyond
// either end clamped to it.

#include "effect/EffectBase.h"
#include "effect/item/EffectItemNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Test {

struct ItemRow {
    const char* name;
    double defaultValue, minimum, maximum, step;
};

inline void expectNumbers(const Effect::EffectBase& effect, const std::vector<ItemRow>& rows) {
    for (const ItemRow& row : rows) {
        auto* item = dynamic_cast<Effect::EffectItemNumber*>(effect.findItem(row.name));
        ASSERT_NE(item, nullptr) << row.name;
        EXPECT_DOUBLE_EQ(item->valueAt(0), row.defaultValue) << row.name;
        EXPECT_EQ(item->scale, static_cast<int32_t>(1 / row.step + 0.5)) << row.name;
        item->setValue(row.maximum * 10 + 1, 0);
        EXPECT_DOUBLE_EQ(item->valueAt(0), row.maximum) << row.name;
        item->setValue(row.minimum * 10 - 1, 0);
        EXPECT_DOUBLE_EQ(item->valueAt(0), row.minimum) << row.name;
    }
}

} // namespace Test
