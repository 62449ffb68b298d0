#pragma once
// Membership in an HAProxy load balancer: the server adds itself to the backend
// "webstek" through HAProxy's runtime API over TCP, and removes itself again.
// Blocking calls, for before the event loop starts, a worker thread, or after the
// loop has stopped.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// A balancer that cannot be reached, does not answer in time, or refuses a command
// (the message holds its answer).
class BalancerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view BALANCER_BACKEND = "webstek";

class BalancerRegistration {
public:
    // Adds the server listening on listenPort as "webstek/<host name>-<listenPort>",
    // at the local address of the connection to the balancer, and enables it.
    BalancerRegistration(std::string host, std::uint16_t port, std::uint16_t listenPort);
    // Deregisters when that has not been done; a failure then is a console error.
    ~BalancerRegistration();
    BalancerRegistration(const BalancerRegistration&) = delete;
    BalancerRegistration& operator=(const BalancerRegistration&) = delete;

    // Puts the server in maintenance: the balancer sends it no new request, and those
    // it has sent can still be answered.
    void enterMaintenance();
    // Deletes the server, putting it in maintenance first when that has not been done.
    // The balancer refuses while a connection to the server is in use, which lasts
    // until it has passed on the whole of the server's last answer: it is asked again
    // for up to `patience`, then told to end the sessions still using the server.
    void deregister(std::chrono::steady_clock::duration patience = {});

    const std::string& serverName() const { return serverName_; }
    const std::string& serverAddress() const { return serverAddress_; }  // "ADDRESS:PORT" as registered

private:
    std::string qualifiedName() const;  // "webstek/<name>"
    void sendMaintenance();

    std::string host_;
    std::uint16_t port_;
    std::string serverName_;
    std::string serverAddress_;
    bool registered_ = false;
    bool inMaintenance_ = false;
};

// Sends one runtime API command on a connection of its own (the balancer closes it
// after answering) and returns the answer without its trailing line feeds.
std::string balancerCommand(const std::string& host, std::uint16_t port, std::string_view command);

}  // namespace platform
