/*
 * Binds and listens on a port without accepting anything, so that another server's attempt to
 * listen there meets a port in use.
 */
#include "support/port_blocker.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace testing_support {

PortBlocker::PortBlocker(std::uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    // errno is saved first because close() may overwrite it.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0) {
        int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "hold port " + std::to_string(port));
    }
}

PortBlocker::~PortBlocker() { ::close(fd_); }

}  // namespace testing_support
