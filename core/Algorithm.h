#pragma once

// Small searches over lists of pointers (raw or shared). Thread rules are those of the list searched.

#include <functional>
#include <ranges>
#include <type_traits>
#include <utility>

namespace System {

// The first element for which `predicate` answers true, or a null pointer. The predicate is taken by
// value, so whatever it captured is released when the search returns.
template <std::ranges::input_range List, class Predicate>
requires std::is_constructible_v<std::ranges::range_value_t<List>, std::nullptr_t>
    std::ranges::range_value_t<List> findIf(const List& list, Predicate predicate) {
    for (const auto& element : list) {
        if (std::invoke(predicate, element))
            return element;
    }
    return nullptr;
}

} // namespace System
