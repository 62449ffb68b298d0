#include "platform/os/tasks.hpp"

#include <csignal>
#include <exception>
#include <string>

#include "platform/os/console.hpp"

namespace platform {

namespace {

std::string describe(std::exception_ptr error)
{
    return console::failureMessage(error).value_or("an error of unknown type");
}

void reportEnd(std::exception_ptr error)
{
    if (error)
        console::error("Task terminated with uncaught exception: " + describe(error));
}

}  // namespace

Tasks::Tasks(std::size_t workerThreads) : pool_(workerThreads), signals_(context_, SIGINT, SIGTERM, SIGPIPE) {}

void Tasks::spawn(boost::asio::awaitable<void> task) { boost::asio::co_spawn(context_, std::move(task), reportEnd); }

void Tasks::run()
{
    waitForSignal();
    context_.run();
}

void Tasks::stop()
{
    context_.stop();
}

void Tasks::beforeStop(std::function<boost::asio::awaitable<void>()> step) { stopSteps_.push_back(std::move(step)); }

boost::asio::awaitable<void> Tasks::runStopSteps()
{
    for (const auto& step : stopSteps_) {
        try {
            co_await step();
        } catch (...) {
            console::error("A stop step failed: " + describe(std::current_exception()));
        }
    }
}

void Tasks::waitForSignal()
{
    signals_.async_wait([this](const boost::system::error_code& error, int signal) {
        if (error)
            return;  // the signal set was cancelled: the runtime is going away
        if (signal == SIGPIPE) {
            console::write(console::Level::debug, "Caught SIGPIPE: a peer has gone; only that write fails");
            waitForSignal();
            return;
        }
        if (stopping_) {
            console::info("Received signal " + std::to_string(signal) + " again. Stopping at once.");
            stop();
            return;
        }
        console::info("Received signal " + std::to_string(signal) + ". Shutting down.");
        if (stopSteps_.empty()) {
            stop();
            return;
        }
        stopping_ = true;
        waitForSignal();
        boost::asio::co_spawn(context_, runStopSteps(), [this](std::exception_ptr error) {
            reportEnd(error);
            stop();
        });
    });
}

}  // namespace platform
