#pragma once

// The message of the exception a call throws, for tables of failure cases.

#include <exception>
#include <string>
#include <utility>

namespace Test {

// What `body` throws, or empty when it returns.
template <class Body> std::string failureOf(Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return {};
}

} // namespace Test
