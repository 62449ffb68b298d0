#pragma once
// Ends a connection that waits too long for a request. Arming and disarming only
// store a time, so a busy connection costs no timer operation per request: the one
// timer wakes at its last expiry, looks at the deadline and waits again.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

namespace platform::http {

class IdleDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // `recheck` is how often an unarmed deadline looks again (at least once a second);
    // when it is no longer than the timeouts armed later, arming never moves the timer.
    IdleDeadline(boost::asio::ip::tcp::socket& socket, Clock::duration recheck);

    // From now on the socket's operations are cancelled `timeout` from now.
    void arm(Clock::duration timeout);
    void disarm() { armed_ = false; }
    // True from arm() until disarm() or expiry.
    bool armed() const { return armed_; }

    // The watch; it ends after stop().
    boost::asio::awaitable<void> watch();
    void stop();

private:
    boost::asio::ip::tcp::socket& socket_;
    boost::asio::steady_timer timer_;
    Clock::duration recheck_;
    Clock::time_point deadline_{};
    bool armed_ = false;
    bool stopped_ = false;
};

}  // namespace platform::http
