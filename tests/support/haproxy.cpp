/*
 * Runs a real haproxy for the tests, with one frontend, one initially empty backend and an admin
 * socket on loopback ports. The constructor picks ports and launches until the process answers on
 * its admin socket; the later queries go through that same socket, and their text replies are
 * parsed here. The object owns the child process through pid_, which is -1 once the child has been
 * reaped.
 */
#include "support/haproxy.hpp"

#include "platform/balancer/registration.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testing_support {

namespace fs = std::filesystem;

std::uint16_t freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    // The port stays 0, which lets the kernel choose a free one; getsockname then tells which. The
    // port is released on return, so the caller must be ready to find it taken.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "bind to a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::optional<fs::path> findHaproxy()
{
    std::string directories = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Daemons are often installed in these directories, which an ordinary user's PATH may lack.
    directories += ":/usr/sbin:/usr/local/sbin:/sbin";
    std::istringstream list(directories);
    for (std::string directory; std::getline(list, directory, ':');) {
        fs::path candidate = fs::path(directory) / "haproxy";
        // An empty entry, as in "a::b", is skipped; it would otherwise name /haproxy.
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Haproxy::Haproxy(std::string backend) : backend_(std::move(backend))
{
    auto executable = findHaproxy();
    if (!executable)
        throw std::runtime_error("haproxy is not installed");
    // A free port may be taken by a test running beside this one before haproxy binds
    // it; then try again with other ports.
    for (int attempt = 1;; ++attempt) {
        statsPort_ = freePort();
        frontendPort_ = freePort();
        if (launch(*executable))
            return;
        // Read before the next attempt, which truncates the log.
        std::string text = output();
        // Only a port conflict is worth another try. Other failures throw at once, and a fifth
        // conflict throws as well.
        if (attempt == 5 || text.find("Address already in use") == std::string::npos)
            throw std::runtime_error("haproxy did not start: " + text);
    }
}

// Returns true once haproxy answers. On false no child is left and pid_ is -1, so the caller can
// launch again.
bool Haproxy::launch(const fs::path& executable)
{
    directory_.write("haproxy.cfg", "global\n"
                                    "    stats socket ipv4@127.0.0.1:" + std::to_string(statsPort_) + " level admin\n"
                                    "defaults\n"
                                    "    mode http\n"
                                    "    timeout connect 5s\n"
                                    "    timeout client 30s\n"
                                    "    timeout server 30s\n"
                                    "frontend web\n"
                                    "    bind 127.0.0.1:" + std::to_string(frontendPort_) + "\n"
                                    "    default_backend " + backend_ + "\n"
                                    "backend " + backend_ + "\n"
                                    "    balance roundrobin\n");
    fs::path config = directory_.path() / "haproxy.cfg";
    fs::path log = directory_.path() / "haproxy.log";

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0)
            ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // A test program that crashes takes its haproxy along.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // -db: stay in the foreground, so that the pid is haproxy's own.
        ::execl(executable.c_str(), "haproxy", "-db", "-f", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }

    // Two things end the wait early: the child has exited or the admin socket answers. Both return
    // true, so pid_ tells them apart afterwards.
    bool ready = eventually([&] {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The child is reaped here, so its pid may be reused and must not be signalled later.
            pid_ = -1;
            return true;
        }
        try {
            return !command("show info").empty();
        } catch (const platform::BalancerError&) {
            return false;  // not listening yet
        }
    });
    if (!ready || pid_ < 0) {
        stop();
        return false;
    }
    return true;
}

Haproxy::~Haproxy() { stop(); }

void Haproxy::stop()
{
    // The check is vital: kill with pid -1 would signal every process this user may signal. It
    // also makes a second call harmless.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string Haproxy::command(std::string_view line) const
{
    return platform::balancerCommand("127.0.0.1", statsPort_, line);
}

std::vector<Haproxy::ServerState> Haproxy::servers() const
{
    // One line per server: backend id, backend name, server id, server name, address,
    // operational state, administrative state (a bit mask; 1: maintenance by command), ...
    std::istringstream state(command("show servers state " + backend_));
    std::vector<ServerState> servers;
    for (std::string line; std::getline(state, line);) {
        std::istringstream fields(line);
        std::string backendId, backendName, serverId, serverName, address;
        int operational = 0, administrative = 0;
        // The reply also holds a version line and a column header; these lack seven fitting
        // fields, so the extraction fails and they drop out. Only bit 0 of the mask counts: 1 and
        // 5 mean maintenance, 4 does not.
        if (fields >> backendId >> backendName >> serverId >> serverName >> address >> operational >> administrative &&
            backendName == backend_)
            servers.push_back({serverName, (administrative & 1) != 0});
    }
    return servers;
}

std::vector<std::string> Haproxy::serverNames() const
{
    std::vector<std::string> names;
    for (const ServerState& server : servers())
        names.push_back(server.name);
    return names;
}

// Holds the latest launch only, and may be read while haproxy is still running.
std::string Haproxy::output() const { return readFile(directory_.path() / "haproxy.log"); }

}  // namespace testing_support
