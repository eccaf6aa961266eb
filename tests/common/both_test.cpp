/*
 * Checks that RunBoth runs each of its two callables exactly once, waits for both to end before
 * passing on an exception, and rethrows the first one's when both throw.
 */
#include "common/both.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace cj {
namespace {

TEST(RunBoth, RunsEachOnceAndPassesOnTheFailure) {
    std::atomic<int> first = 0, second = 0;
    RunBoth([&] { ++first; }, [&] { ++second; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    // Either side's exception arrives after both have ended; the first's wins.
    std::atomic<bool> secondEnded = false;
    EXPECT_THROW(RunBoth([] { throw std::runtime_error("first"); }, [&] { secondEnded = true; }),
                 std::runtime_error);
    // If this is true after the throw, the second side finished before the first side's exception
    // came out.
    EXPECT_TRUE(secondEnded);
    std::atomic<bool> firstEnded = false;
    EXPECT_THROW(RunBoth([&] { firstEnded = true; }, [] { throw std::logic_error("second"); }),
                 std::logic_error);
    EXPECT_TRUE(firstEnded);
    // Both sides throw: only the first side's runtime_error is caught, so the second side's
    // logic_error is dropped.
    try {
        RunBoth([] { throw std::runtime_error("first"); },
                [] { throw std::logic_error("second"); });
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

}  // namespace
}  // namespace cj
