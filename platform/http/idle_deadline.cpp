#include "platform/http/idle_deadline.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace platform::http {

namespace asio = boost::asio;

IdleDeadline::IdleDeadline(asio::ip::tcp::socket& socket, Clock::duration recheck)
    : socket_(socket), timer_(socket.get_executor()), recheck_(std::max<Clock::duration>(recheck, std::chrono::seconds(1)))
{
    timer_.expires_at(Clock::time_point::max());
}

void IdleDeadline::arm(Clock::duration timeout)
{
    deadline_ = Clock::now() + timeout;
    armed_ = true;
    // Only a deadline earlier than the timer's expiry needs the timer moved.
    if (deadline_ < timer_.expiry())
        timer_.expires_at(deadline_);
}

void IdleDeadline::stop()
{
    stopped_ = true;
    timer_.cancel();
}

asio::awaitable<void> IdleDeadline::watch()
{
    while (!stopped_) {
        // A cancelled wait means the timer was moved or stopped; both are seen below.
        co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
        if (stopped_)
            break;
        Clock::time_point now = Clock::now();
        if (armed_ && now >= deadline_) {
            armed_ = false;
            boost::system::error_code ignored;
            socket_.cancel(ignored);
        }
        timer_.expires_at(armed_ ? deadline_ : now + recheck_);
    }
}

}  // namespace platform::http
