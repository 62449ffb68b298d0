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
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform {

class Tasks {
public:
    explicit Tasks(std::size_t workerThreads = 4);
    Tasks(const Tasks&) = delete;
    Tasks& operator=(const Tasks&) = delete;

    boost::asio::io_context& context() { return context_; }

    // Starts the task on the loop. A task that ends with an exception is reported
    // on the console; the loop and the other tasks go on.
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

private:
    void waitForSignal();
    boost::asio::awaitable<void> runStopSteps();

    boost::asio::io_context context_;
    boost::asio::thread_pool pool_;
    // Catches SIGPIPE from the start, so that a write to a peer that has gone fails
    // only that write instead of ending the process.
    boost::asio::signal_set signals_;
    std::vector<std::function<boost::asio::awaitable<void>()>> stopSteps_;
    bool stopping_ = false;  // a signal came and the stop steps are running
};

}  // namespace platform
