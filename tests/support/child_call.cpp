/*
 * Forks, runs the call in the child and brings its standard error and its report back through one
 * pipe. The child leaves through _exit, so it neither runs the test program's exit handlers nor
 * flushes its copy of buffered output.
 */
#include "support/child_call.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include <gtest/gtest.h>

namespace testing_support {

std::string inChild(const std::function<std::string()>& call)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::close(pipeEnds[0]);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        std::string report;
        try {
            report = call();
        } catch (const std::exception& e) {
            report = std::string("error: ") + e.what();
        }
        ssize_t ignored = ::write(STDERR_FILENO, report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    // Read to the end before waiting: a child that writes more than the pipe holds would block,
    // and waitpid would never return. The end comes only because the parent has closed its own
    // write end.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return output;
}

}  // namespace testing_support
