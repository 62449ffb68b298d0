/*
 * Drives a coroutine test body on the loop of tasks and gives it ways to wait without blocking
 * that loop.
 */
#include "support/loop.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

void runTest(platform::Tasks& tasks, boost::asio::awaitable<void> body, std::chrono::seconds deadline)
{
    bool finished = false;
    std::exception_ptr failure;
    // The handler writes to locals by reference, which works because runTest() stays in run()
    // until the loop stops. The exception is kept and raised below, in the caller's stack.
    boost::asio::co_spawn(tasks.context(), std::move(body), [&](std::exception_ptr error) {
        finished = true;
        failure = error;
        tasks.stop();
    });
    boost::asio::steady_timer timer(tasks.context(), deadline);
    // A cancelled wait arrives with an error and must not count as a missed deadline.
    timer.async_wait([&tasks](const boost::system::error_code& error) {
        if (!error)
            tasks.stop();
    });
    tasks.run();
    if (!finished)
        ADD_FAILURE() << "the test's steps did not end within " << deadline.count() << " s";
    if (failure)
        std::rethrow_exception(failure);
}

boost::asio::awaitable<void> pause(std::chrono::milliseconds duration)
{
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<bool> eventually(std::function<bool()> condition, std::chrono::seconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // deadline of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            co_return false;
        co_await pause(5ms);
    }
    co_return true;
}
