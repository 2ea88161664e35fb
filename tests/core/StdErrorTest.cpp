/*
 * Pins down the number parsers and throwing helpers that stand in for the standard ones. Tables of
 * texts check the value and the number of characters used, then the exception type and its exact
 * message for each kind of failure. Further tests check that errno survives parsing, that unsigned
 * and floating texts follow the C rules, and that the two helpers throw the expected type with a
 * fixed text.
 */
#include "core/log/StdError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Std = System::Std;
using namespace std::string_literals;

namespace {

TEST(StdError, IntegerParsingFollowsStandardSemantics) {
    // used counts from the start of the text, skipped blanks included: "  \t\n-17 apples" has four
    // blanks and three characters of number, so 7. Base 0 takes the base from the prefix, which is
    // why "010" is 8 there and 10 in base 10.
    const struct {
        const char* text;
        int base;
        long long value;
        std::size_t used;
    } cases[] = {
        {"42", 10, 42, 2},
        {"  \t\n-17 apples", 10, -17, 7},
        {"+8", 10, 8, 2},
        {"12abc", 10, 12, 2},
        {"ff", 16, 255, 2},
        {"0xFF", 16, 255, 4},
        {"0x", 16, 0, 1}, // the "0" is the number, the "x" is left over
        {"0x1A", 0, 26, 4},
        {"010", 0, 8, 3},
        {"010", 10, 10, 3},
        {"z", 36, 35, 1},
        {"2147483647", 10, INT_MAX, 10},
        {"-2147483648", 10, INT_MIN, 11},
        {"1.9", 10, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t used = 0;
        EXPECT_EQ(Std::stoi(c.text, &used, c.base), c.value);
        EXPECT_EQ(used, c.used);
        // Reset so that the check below sees what stoll wrote, not what stoi left.
        used = 0;
        EXPECT_EQ(Std::stoll(c.text, &used, c.base), c.value);
        EXPECT_EQ(used, c.used);
        // A null position pointer is allowed and means that the caller does not want the count.
        EXPECT_EQ(Std::stol(c.text, nullptr, c.base), c.value);
    }
    // A view is read only as far as it reaches.
    EXPECT_EQ(Std::stoi(std::string_view("12345").substr(0, 2)), 12);
}

TEST(StdError, FailuresCarryTheFamiliarTexts) {
    // The message carries the name of the function called, so each parser needs its own rows.
    // 2147483648 fits a 64-bit long but not an int, so stoi needs a range check of its own besides
    // the one for long. For stof, 1e39 is above the largest float, about 3.4e38, though a double
    // could hold it.
    const struct {
        const char* name;
        std::function<void()> call;
        const char* what;
        bool outOfRange;
    } cases[] = {
        {"stoi empty", [] { Std::stoi(""); }, "invalid stoi argument", false},
        {"stoi blanks", [] { Std::stoi("   "); }, "invalid stoi argument", false},
        {"stoi letters", [] { Std::stoi("abc"); }, "invalid stoi argument", false},
        {"stoi sign only", [] { Std::stoi("-"); }, "invalid stoi argument", false},
        {"stoi not hex", [] { Std::stoi("zz", nullptr, 16); }, "invalid stoi argument", false},
        {"stoi bad base", [] { Std::stoi("10", nullptr, 1); }, "invalid stoi argument", false},
        {"stoi above int", [] { Std::stoi("2147483648"); }, "stoi argument out of range", true},
        {"stoi below int", [] { Std::stoi("-2147483649"); }, "stoi argument out of range", true},
        {"stoi above long", [] { Std::stoi("99999999999999999999"); }, "stoi argument out of range", true},
        {"stol", [] { Std::stol("x"); }, "invalid stol argument", false},
        {"stol range", [] { Std::stol("9223372036854775808"); }, "stol argument out of range", true},
        {"stoll", [] { Std::stoll("x"); }, "invalid stoll argument", false},
        {"stoll range", [] { Std::stoll("-9223372036854775809"); }, "stoll argument out of range", true},
        {"stoul", [] { Std::stoul("x"); }, "invalid stoul argument", false},
        {"stoul range", [] { Std::stoul("18446744073709551616"); }, "stoul argument out of range", true},
        {"stoull", [] { Std::stoull(""); }, "invalid stoull argument", false},
        {"stoull range", [] { Std::stoull("99999999999999999999"); }, "stoull argument out of range", true},
        {"stof", [] { Std::stof("."); }, "invalid stof argument", false},
        {"stof range", [] { Std::stof("1e39"); }, "stof argument out of range", true},
        {"stod", [] { Std::stod("e5"); }, "invalid stod argument", false},
        {"stod range", [] { Std::stod("1e400"); }, "stod argument out of range", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(c.outOfRange);
            EXPECT_STREQ(e.what(), c.what);
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.outOfRange);
            EXPECT_STREQ(e.what(), c.what);
        }
    }
}

TEST(StdError, ParsingLeavesErrnoAlone) {
    // Any nonzero value would do as a marker. The C parsers report overflow by setting errno to
    // ERANGE, so a wrapper over them has to put the old value back, both when it throws and when
    // it succeeds.
    errno = EINTR;
    EXPECT_THROW(Std::stod("1e400"), std::out_of_range);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(Std::stoi("5"), 5);
    EXPECT_EQ(errno, EINTR);
}

TEST(StdError, UnsignedAndFloatingParsing) {
    // 4294967296 is 2^32, one more than 32 bits hold, so the result must be a 64-bit unsigned
    // long.
    EXPECT_EQ(Std::stoul("4294967296"), 4294967296UL);
    EXPECT_EQ(Std::stoull("0x10", nullptr, 0), 16ULL);
    EXPECT_EQ(Std::stoul("-1"), ULONG_MAX); // as strtoul does: negated in the unsigned type

    // The point is the decimal sign, so "1,5" ends after the 1. " -2.25e2x" uses the blank and
    // seven characters of number, 8 in all, and leaves the x. "0x10" is read as hexadecimal, 16.
    const struct {
        const char* text;
        double value;
        std::size_t used;
    } cases[] = {
        {"1.5", 1.5, 3}, {" -2.25e2x", -225, 8}, {"1,5", 1, 1}, {"0x10", 16, 4},
        {".5", 0.5, 2},  {"1e-3", 0.001, 4},     {"+3.", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t used = 0;
        EXPECT_DOUBLE_EQ(Std::stod(c.text, &used), c.value);
        EXPECT_EQ(used, c.used);
        used = 0;
        EXPECT_FLOAT_EQ(Std::stof(c.text, &used), static_cast<float>(c.value));
        EXPECT_EQ(used, c.used);
    }
    // The words for infinity and not-a-number are valid input; an infinite result by itself must
    // not be taken for overflow.
    EXPECT_TRUE(std::isinf(Std::stod("inf")));
    EXPECT_TRUE(std::isnan(Std::stof("nan")));
}

TEST(StdError, InvalidMapKey) {
    try {
        Std::throwInvalidMapKey();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        // Returning from the handler keeps the failure below for the case that nothing was thrown.
        return;
    }
    ADD_FAILURE() << "no std::out_of_range";
}

TEST(StdError, DeadlockKeepsCodeAndText) {
    try {
        Std::throwDeadlock();
    } catch (const std::system_error& e) {
        // The standard system_error usually joins the given text with the message of its code;
        // here what() must be the bare text, with nothing added.
        EXPECT_STREQ(e.what(), "resource deadlock would occur");
        // Comparing with the errc value tests equivalence, which codes of other categories may
        // satisfy too. The next check compares with a code of the generic category, so category
        // and number must both match.
        EXPECT_EQ(e.code(), std::errc::resource_deadlock_would_occur);
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::resource_deadlock_would_occur));
        // what() is virtual, so a handler that catches std::exception must see the same text.
        const std::exception& base = e;
        EXPECT_STREQ(base.what(), "resource deadlock would occur");
        return;
    }
    ADD_FAILURE() << "no std::system_error";
}

} // namespace
