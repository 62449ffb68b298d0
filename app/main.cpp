// The program: options, server settings, start-up order, and the load balancer's
// membership around the event loop.

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app/site.hpp"
#include "platform/balancer/registration.hpp"
#include "platform/config/command_line.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"
#include "platform/http/settings.hpp"
#include "platform/os/console.hpp"
#include "platform/os/privileges.hpp"
#include "platform/os/tasks.hpp"

namespace http = platform::http;

namespace {

// How long a server leaving its load balancer lets the answers in progress run, and
// how long the balancer may then take to pass on what it holds of them.
constexpr auto DRAIN_TIMEOUT = std::chrono::seconds(10);
constexpr auto DELETE_PATIENCE = std::chrono::seconds(5);

// A named call for offload (see Tasks::offload).
struct EnterMaintenance {
    platform::BalancerRegistration& registration;
    void operator()() const { registration.enterMaintenance(); }
};

// The balancer deletes a server only once no connection to it is in use: so, while
// the loop still runs, it is told to send no more requests and the server finishes
// what it has been sent. The deletion follows once the loop has stopped.
boost::asio::awaitable<void> leaveBalancer(platform::Tasks& tasks, platform::BalancerRegistration& registration,
                                           http::Server& server)
{
    try {
        co_await tasks.offload(EnterMaintenance{registration});
    } catch (const platform::BalancerError& error) {
        platform::console::error(error.what());
    }
    co_await server.drain(DRAIN_TIMEOUT);
}

int serve(int argc, char** argv)
{
    // Reading the options first lets a broken configuration file end the program
    // before anything starts; what they ask for takes effect after listening.
    const platform::CommandLine commandLine = platform::parseCommandLine(argc, argv);
    const platform::Options& options = commandLine.options;
    platform::Tasks tasks;

    http::Settings settings;
    settings.bindAddresses = {"0.0.0.0"};
    // Behind a load balancer the kernel picks the port and the balancer is told it.
    settings.port = options.balancerHost ? 0 : 3465;
    settings.serverName = "zeg ik lekker niet";
    settings.errorPage = site::errorPage;
    settings.keepAliveTimeout = std::chrono::seconds(60);

    http::Router router;
    site::addRoutes(router);

    http::Server server(tasks.context(), settings, router);
    server.listen();

    // The loaders run once the loop does, so a program that ends without serving
    // creates and loads nothing.
    site::startLoaders(tasks);

    if (commandLine.action == platform::CommandLine::Action::exit) {
        std::fputs(commandLine.output.c_str(), stdout);
        std::fputs(commandLine.errorOutput.c_str(), stderr);
        return 0;
    }
    platform::console::setThreshold(platform::consoleThreshold(options.verbosity));
    platform::switchUserAndGroup(options.user, options.group);

    server.start();
    std::optional<platform::BalancerRegistration> registration;
    if (options.balancerHost) {
        registration.emplace(*options.balancerHost, options.balancerPort, server.port());
        tasks.beforeStop([&] { return leaveBalancer(tasks, *registration, server); });
    }
    tasks.run();
    if (registration)
        registration->deregister(DELETE_PATIENCE);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return serve(argc, argv);
    } catch (const std::exception& error) {
        platform::console::error(error.what());
        return 1;
    }
}
