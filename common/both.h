// Two independent pieces of work on the machine's two (or more) cores.
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace cj {

// Runs `first` here and `second` on a thread of its own, and returns when
// both have ended; where no thread can be started, the second runs after the
// first. An exception of either is thrown again here (the first's when both
// throw), after both have ended.
template <class First, class Second>
void RunBoth(First&& first, Second&& second) {
    std::exception_ptr secondFailed;
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                second();
            } catch (...) {
                secondFailed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
    }
    std::exception_ptr firstFailed;
    try {
        first();
    } catch (...) {
        firstFailed = std::current_exception();
    }
    if (helper.joinable())
        helper.join();
    else if (!firstFailed)
        second();
    if (firstFailed) std::rethrow_exception(firstFailed);
    if (secondFailed) std::rethrow_exception(secondFailed);
}

}  // namespace cj
