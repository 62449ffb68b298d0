/*
 * Turns each balancer command into one short TCP conversation and judges success by the exact text
 * of the answer. A coroutine does the network steps; a blocking wrapper runs it under a single
 * time limit and passes its exception on to the caller. The constructor adds the server and then
 * enables it; removal goes through maintenance, deletion and, if connections linger, ending their
 * sessions. Two flags keep that order: one says there is still something to remove, the other that
 * maintenance was accepted.
 */
#include "platform/balancer/registration.hpp"

#include "platform/os/console.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

// GCC takes Asio's coroutine frames, allocated with aligned_alloc and released with
// free, for a mismatched new and delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace platform {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A balancer that accepts but never answers must not hold up start or shutdown forever.
constexpr auto TIMEOUT = std::chrono::seconds(10);
// An answer has to stay below 1 << 20 = 1,048,576 bytes: once the buffer is full the read ends
// without an end of file, which talk() reports as a failure.
constexpr std::size_t MAX_ANSWER = 1 << 20;
// Compared as a whole with the stripped answer, so this text decides between asking again and
// giving up; any other wording counts as final.
constexpr std::string_view STILL_IN_USE = "Server still has connections attached to it, cannot remove it.";
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);
// Ending the sessions takes the balancer a moment of its own.
constexpr auto SHUTDOWN_PATIENCE = std::chrono::seconds(2);

// The command may name the local address of the connection, known once it is connected.
using CommandFor = std::function<std::string(const asio::ip::address& localAddress)>;

struct Exchange {
    std::string command;
    std::string answer;
};

std::string endpointText(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

asio::awaitable<Exchange> talk(std::string host, std::uint16_t port, CommandFor commandFor)
{
    auto executor = co_await asio::this_coro::executor;
    auto token = asio::as_tuple(asio::use_awaitable);
    std::string balancer = "the load balancer at " + endpointText(host, port);

    // IPv4 only: the address we register must reach the server, which listens on IPv4.
    tcp::resolver resolver(executor);
    auto [resolveError, endpoints] = co_await resolver.async_resolve(tcp::v4(), host, std::to_string(port), token);
    if (resolveError)
        throw BalancerError("Failed to resolve the load balancer host " + host + ": " + resolveError.message());

    tcp::socket socket(executor);
    auto [connectError, endpoint] = co_await asio::async_connect(socket, endpoints, token);
    if (connectError)
        throw BalancerError("Failed to connect to " + balancer + ": " + connectError.message());
    boost::system::error_code localError;
    auto local = socket.local_endpoint(localError);
    if (localError)
        throw BalancerError("Failed to read the local address of the connection to " + balancer + ": " +
                            localError.message());

    Exchange exchange{commandFor(local.address()), {}};
    std::string line = exchange.command + "\n";
    auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(line), token);
    if (writeError)
        throw BalancerError("Failed to send \"" + exchange.command + "\" to " + balancer + ": " + writeError.message());

    // The answer ends where the balancer closes the connection.
    auto [readError, read] = co_await asio::async_read(socket, asio::dynamic_buffer(exchange.answer, MAX_ANSWER), token);
    // End of file is the good outcome here. No error at all means the buffer filled up first,
    // hence the two texts below.
    if (readError != asio::error::eof)
        throw BalancerError("Failed to read the answer of " + balancer + " to \"" + exchange.command + "\": " +
                            (readError ? readError.message() : "longer than 1 MiB"));
    // With the line ends gone, a command that succeeds silently yields an empty string, which
    // callers can compare with "".
    while (!exchange.answer.empty() && (exchange.answer.back() == '\n' || exchange.answer.back() == '\r'))
        exchange.answer.pop_back();
    co_return exchange;
}

// Blocks the calling thread on an io_context of its own. The one limit of 10 seconds covers
// resolving, connecting, sending and reading together. When it passes, neither `failure` nor
// `result` has been set, which is how a timeout is told from a failed step.
Exchange exchange(const std::string& host, std::uint16_t port, CommandFor commandFor)
{
    asio::io_context io;
    std::optional<Exchange> result;
    std::exception_ptr failure;
    asio::co_spawn(io, talk(host, port, std::move(commandFor)), [&](std::exception_ptr error, Exchange done) {
        failure = error;
        if (!error)
            result = std::move(done);
    });
    io.run_for(TIMEOUT);
    if (failure)
        std::rethrow_exception(failure);
    if (!result)
        throw BalancerError("The load balancer at " + endpointText(host, port) + " did not answer within " +
                            std::to_string(TIMEOUT.count()) + " seconds");
    return *std::move(result);
}

Exchange runCommand(const std::string& host, std::uint16_t port, const std::string& command)
{
    // Capturing by reference holds: exchange() returns only once the coroutine has finished or
    // will not be resumed.
    return exchange(host, port, [&](const asio::ip::address&) { return command; });
}

// An empty `expected` stands for commands that answer nothing on success, such as "enable server";
// any text then is taken as the balancer's objection.
void expectAnswer(const Exchange& exchange, std::string_view expected, const std::string& host, std::uint16_t port)
{
    if (exchange.answer != expected)
        throw BalancerError("The load balancer at " + endpointText(host, port) + " refused \"" + exchange.command +
                            "\": " + (exchange.answer.empty() ? "(an empty answer)" : exchange.answer));
}

// Asks again while the balancer still uses a connection to the server, until `patience` has passed.
Exchange deleteWithin(const std::string& host, std::uint16_t port, const std::string& server,
                      std::chrono::steady_clock::duration patience)
{
    // The deadline is checked after an answer, so a patience of zero still asks once. With 2
    // seconds and pauses of 50 ms there are at most about 40 tries, and a slow last exchange can
    // run past the deadline.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        Exchange deleted = runCommand(host, port, "del server " + server);
        if (deleted.answer != STILL_IN_USE || std::chrono::steady_clock::now() >= giveUp)
            return deleted;
        std::this_thread::sleep_for(RETRY_PAUSE);
    }
}

std::string hostName()
{
    // Zeroed and one byte longer than what gethostname may fill, so that the name ends in a null
    // even if it was cut off.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        // Saved first, as building the message string may change errno.
        int error = errno;
        throw BalancerError(std::string("Failed to read the host name: ") + std::strerror(error));
    }
    return name;
}

}  // namespace

// On a host named web1 with port 8080 the server becomes "webstek/web1-8080". The address is
// filled in by the callback during the exchange. An exception leaves no object and so no
// destructor call, which is why a failed enabling has to be undone right here.
BalancerRegistration::BalancerRegistration(std::string host, std::uint16_t port, std::uint16_t listenPort)
    : host_(std::move(host)), port_(port), serverName_(hostName() + "-" + std::to_string(listenPort))
{
    std::string server = qualifiedName();
    auto added = exchange(host_, port_, [&](const asio::ip::address& local) {
        serverAddress_ = local.to_string() + ":" + std::to_string(listenPort);
        return "add server " + server + " " + serverAddress_;
    });
    expectAnswer(added, "New server registered.", host_, port_);
    try {
        expectAnswer(runCommand(host_, port_, "enable server " + server), "", host_, port_);
    } catch (const BalancerError& refused) {
        // A server is added in maintenance; left behind, it would block the next registration under this name.
        std::string message = refused.what();
        try {
            expectAnswer(runCommand(host_, port_, "del server " + server), "Server deleted.", host_, port_);
        } catch (const BalancerError& cleanup) {
            message += ". Removing the server again failed too: " + std::string(cleanup.what());
        }
        throw BalancerError(message);
    }
    registered_ = true;
}

BalancerRegistration::~BalancerRegistration()
{
    if (!registered_)
        return;
    // An exception leaving a destructor would terminate the program. Without patience the deletion
    // is tried once before the sessions are ended.
    try {
        deregister();
    } catch (const std::exception& e) {
        console::error(e.what());
    }
}

void BalancerRegistration::enterMaintenance()
{
    if (registered_ && !inMaintenance_)
        sendMaintenance();
}

void BalancerRegistration::sendMaintenance()
{
    expectAnswer(runCommand(host_, port_, "set server " + qualifiedName() + " state maint"), "", host_, port_);
    // Reached only when the balancer accepted; after a refusal of enterMaintenance(), deregister()
    // will send the command again.
    inMaintenance_ = true;
}

void BalancerRegistration::deregister(std::chrono::steady_clock::duration patience)
{
    if (!registered_)
        return;
    // One attempt only: a balancer that refused once is not asked again by the destructor.
    registered_ = false;
    if (!inMaintenance_)
        sendMaintenance();
    Exchange deleted = deleteWithin(host_, port_, qualifiedName(), patience);
    if (deleted.answer == STILL_IN_USE) {
        // What the balancer still holds of an answer would take too long to pass on: it is given up.
        expectAnswer(runCommand(host_, port_, "shutdown sessions server " + qualifiedName()), "", host_, port_);
        deleted = deleteWithin(host_, port_, qualifiedName(), SHUTDOWN_PATIENCE);
    }
    // Also covers a server still in use after the second round: its answer differs from the
    // expected one and is thrown as a BalancerError.
    expectAnswer(deleted, "Server deleted.", host_, port_);
}

std::string BalancerRegistration::qualifiedName() const { return std::string(BALANCER_BACKEND) + "/" + serverName_; }

std::string balancerCommand(const std::string& host, std::uint16_t port, std::string_view command)
{
    return runCommand(host, port, std::string(command)).answer;
}

}  // namespace platform

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
