#pragma once
// Runs a test's steps as a task on the real event loop.

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "platform/os/tasks.hpp"

using namespace std::chrono_literals;

// Runs the body as a task until it ends, then stops the loop. Fails the test when the
// body has not ended by the deadline; raises again what the body raised.
void runTest(platform::Tasks& tasks, boost::asio::awaitable<void> body, std::chrono::seconds deadline = 120s);

// Suspends the calling task for a while, giving the loop turns.
boost::asio::awaitable<void> pause(std::chrono::milliseconds duration);

// Polls the condition, giving the loop turns between tests, until it holds or the
// deadline passes; the result is the condition's last value.
boost::asio::awaitable<bool> eventually(std::function<bool()> condition, std::chrono::seconds deadline = 60s);
