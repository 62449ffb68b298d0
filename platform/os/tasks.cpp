/*
 * Runs coroutines on one io_context and turns SIGINT and SIGTERM into an orderly end. The signals
 * stay blocked and are read through a signalfd, whose handler either stops the loop directly or
 * first runs the registered stop steps as one more coroutine. A signal that arrives during those
 * steps ends the loop at once. Spawned tasks and the step runner report their end through the same
 * function.
 */
#include "platform/os/tasks.hpp"

#include <poll.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include <boost/asio/buffer.hpp>

#include "platform/os/console.hpp"

namespace platform {

namespace {

std::string describe(std::exception_ptr error)
{
    return console::failureMessage(error).value_or("an error of unknown type");
}

bool isStopRequest(std::exception_ptr error)
{
    // An exception_ptr shows its type only when rethrown. The pointer must not be null, which
    // reportEnd checks first.
    try {
        std::rethrow_exception(error);
    } catch (const StopRequested&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A task that gave up because the process stops has not failed.
void reportEnd(std::exception_ptr error)
{
    if (error && !isStopRequest(error))
        console::error("Task terminated with uncaught exception: " + describe(error));
}

int openSignalDescriptor(const sigset_t& signals)
{
    // The -1 asks for a new descriptor. The signals must already be blocked, or they would be
    // delivered instead of queued for it.
    int descriptor = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot open a descriptor for SIGINT and SIGTERM");
    return descriptor;
}

}  // namespace

Tasks::Tasks(std::size_t workerThreads)
    : pool_(workerThreads),
      pipeSignal_(context_, SIGPIPE),
      stopSignals_(context_, openSignalDescriptor(stopSignalBlock_.signals())),
      stopNotice_(stopSignals_.native_handle())
{
    // A further stop signal may still be unread when the runtime is destroyed; lifting the block
    // would then deliver it.
    stopSignalBlock_.discardRaised();
}

void Tasks::spawn(boost::asio::awaitable<void> task) { boost::asio::co_spawn(context_, std::move(task), reportEnd); }

void Tasks::run()
{
    // Both waits are armed before the loop runs; as outstanding work they also keep run() from
    // returning when no task is left.
    waitForPipeSignal();
    waitForStopSignal();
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

bool Tasks::stopRequested() const
{
    if (stopping_)
        return true;
    // A zero timeout makes this a mere look, and the signal stays queued for the loop. Once the
    // loop has read it, the descriptor is no longer readable, so during the stop steps the flag
    // above answers.
    pollfd pending{stopNotice(), POLLIN, 0};
    return ::poll(&pending, 1, 0) > 0;
}

void Tasks::waitForPipeSignal()
{
    pipeSignal_.async_wait([this](const boost::system::error_code& error, int) {
        if (error)
            return;  // the signal set was cancelled: the runtime is going away
        console::write(console::Level::debug, "Caught SIGPIPE: a peer has gone; only that write fails");
        // A wait serves one signal only, so it is armed again.
        waitForPipeSignal();
    });
}

void Tasks::waitForStopSignal()
{
    // Shared with the handler so that the buffer outlives this function until the read completes.
    // Its size admits one signal per read.
    auto taken = std::make_shared<signalfd_siginfo>();
    stopSignals_.async_read_some(boost::asio::buffer(taken.get(), sizeof *taken),
                                 [this, taken](const boost::system::error_code& error, std::size_t) {
                                     if (error)
                                         return;  // the descriptor was closed: the runtime is going away
                                     onStopSignal(static_cast<int>(taken->ssi_signo));
                                 });
}

void Tasks::onStopSignal(int signal)
{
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
    // Set before the next read is armed, so that the next signal counts as the second one.
    stopping_ = true;
    waitForStopSignal();
    // The loop is stopped from the completion handler, so it keeps turning until the last step has
    // ended.
    boost::asio::co_spawn(context_, runStopSteps(), [this](std::exception_ptr error) {
        reportEnd(error);
        stop();
    });
}

}  // namespace platform
