/*
 * Drives coroutines and signal handling on one asio context. Spawned tasks and the signal wait
 * make progress inside run(), which returns once the context is stopped. A shutdown signal takes
 * the same path as a direct stop(): the registered callbacks first, then the context.
 */
#include "platform/tasks.hpp"

#include <csignal>
#include <exception>
#include <string>

#include "platform/console.hpp"

namespace platform {

namespace {

void reportEnd(std::exception_ptr error)
{
    // A task that ended normally is reported here too, with a null pointer.
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        console::error(std::string("Task terminated with uncaught exception: ") + e.what());
    } catch (...) {
        console::error("Task terminated with uncaught exception: an error of unknown type");
    }
}

}  // namespace

Tasks::Tasks(std::size_t workerThreads) : pool_(workerThreads), signals_(context_, SIGINT, SIGTERM, SIGPIPE) {}

void Tasks::spawn(boost::asio::awaitable<void> task) { boost::asio::co_spawn(context_, std::move(task), reportEnd); }

void Tasks::run()
{
    // The pending wait counts as work, so the context keeps running even when no task is left.
    waitForSignal();
    context_.run();
}

void Tasks::stop()
{
    for (const auto& callback : stopCallbacks_)
        callback();
    context_.stop();
}

void Tasks::onStop(std::function<void()> callback) { stopCallbacks_.push_back(std::move(callback)); }

void Tasks::waitForSignal()
{
    signals_.async_wait([this](const boost::system::error_code& error, int signal) {
        if (error)
            return;  // the signal set was cancelled: the runtime is going away
        if (signal == SIGPIPE) {
            console::write(console::Level::debug, "Caught SIGPIPE: a peer has gone; only that write fails");
            // One async_wait delivers one signal; unless it is armed again, a later SIGINT would
            // not reach this handler.
            waitForSignal();
            return;
        }
        console::info("Received signal " + std::to_string(signal) + ". Shutting down.");
        stop();
    });
}

}  // namespace platform
