#pragma once
// The task runtime: one event loop, run on the calling thread, that every
// cooperative task (loader, connection) shares, and a few worker threads for
// blocking calls. A task gives the loop a turn exactly where it co_awaits.

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/os/signal_block.hpp"
#include "platform/os/stop_requested.hpp"

namespace platform {

// Made on the thread that runs the loop, before any other thread starts: a thread that
// does not block SIGINT and SIGTERM would take them, and they would end the process.
class Tasks {
public:
    explicit Tasks(std::size_t workerThreads = 4);
    Tasks(const Tasks&) = delete;
    Tasks& operator=(const Tasks&) = delete;

    boost::asio::io_context& context() { return context_; }

    // Starts the task on the loop. A task that ends with an exception is reported
    // on the console, except for StopRequested; the loop and the other tasks go on.
    void spawn(boost::asio::awaitable<void> task);

    // Runs f on a worker thread; the calling task resumes on the loop thread with
    // f's result, or with f's exception raised again.
    // Pass a named function object: GCC 12 destroys the captures of a lambda written
    // inside the co_await expression twice.
    template <class F>
    boost::asio::awaitable<std::invoke_result_t<F>> offload(F f)
    {
        using Result = std::invoke_result_t<F>;
        return boost::asio::co_spawn(
            pool_, [f = std::move(f)]() mutable -> boost::asio::awaitable<Result> { co_return f(); },
            boost::asio::use_awaitable);
    }

    // Runs the loop until SIGINT, SIGTERM or stop().
    void run();

    // Ends the loop; pending tasks stay suspended.
    void stop();

    // A step that SIGINT or SIGTERM runs while the loop still runs, before it ends: time
    // to finish work in progress. Steps run one after another, in the order given; one
    // that fails is reported and the next goes on. A second signal ends the loop at once.
    void beforeStop(std::function<boost::asio::awaitable<void>()> step);

    // A descriptor that is readable while a SIGINT or SIGTERM waits for the loop to take
    // it: a step that blocks the loop thread watches it to give up at once (ChildBounds).
    int stopNotice() const { return stopNotice_; }
    // Whether the process has been asked to stop: a signal waits for the loop, or the
    // loop has taken one and is stopping. A loader checks it between files.
    bool stopRequested() const;

private:
    void waitForPipeSignal();
    void waitForStopSignal();
    void onStopSignal(int signal);
    boost::asio::awaitable<void> runStopSteps();

    boost::asio::io_context context_;
    // SIGINT and SIGTERM stay pending for the signal descriptor instead of being
    // delivered; made before the pool, whose threads inherit the block.
    SignalBlock stopSignalBlock_{SIGINT, SIGTERM};
    boost::asio::thread_pool pool_;
    // Catches SIGPIPE from the start, so that a write to a peer that has gone fails
    // only that write instead of ending the process.
    boost::asio::signal_set pipeSignal_;
    // A signalfd for SIGINT and SIGTERM, which a blocked loop thread can watch as well.
    boost::asio::posix::stream_descriptor stopSignals_;
    int stopNotice_;  // the descriptor of stopSignals_
    std::vector<std::function<boost::asio::awaitable<void>()>> stopSteps_;
    bool stopping_ = false;  // a signal came and the stop steps are running
};

}  // namespace platform
