/*
 * Starts the server binary as a child process and watches it through its exit status and a log
 * file. The constructor forks and sends both output streams to the log; output() rereads that file
 * whenever asked. wait() reaps the child once and keeps the result in status_, which stop(),
 * waitForOutput() and the destructor rely on to know whether pid_ is still theirs. startServer()
 * adds retries for a port that is taken.
 */
#include "support/server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace testing_support {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so output() also works before the child has
// created its log.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last test after the deadline: the condition is tried at least once, even with a deadline
    // of 0, and a change during the final sleep is noticed.
    return condition();
}

ServerProcess::ServerProcess(const fs::path& directory, std::vector<std::string> arguments, std::string path,
                             unsigned openFileLimit)
{
    static int counter = 0;
    // Process id and counter keep logs apart, both between test processes and between servers of
    // one test.
    logPath_ = fs::temp_directory_path() /
               ("webstek-server-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".log");
    std::vector<std::string> argv{WEBSTEK_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    // The child leaves through _exit() on failure, so it neither runs the test process's exit
    // handlers nor flushes its copied buffers. Status 127 marks a failure before the server's own
    // code ran.
    if (pid_ == 0) {
        int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log < 0 || ::chdir(directory.c_str()) != 0)
            ::_exit(127);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        if (!path.empty())
            ::setenv("PATH", path.c_str(), 1);
        if (openFileLimit != 0) {
            // Sets the soft and the hard limit, so an unprivileged server cannot raise it again.
            rlimit limit{openFileLimit, openFileLimit};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(127);
        }
        std::vector<char*> pointers;
        for (auto& argument : argv)
            pointers.push_back(argument.data());
        // execv() needs a null pointer at the end of the list. It runs after chdir(), so a
        // relative binary path would be looked up in the site directory.
        pointers.push_back(nullptr);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
}

ServerProcess::~ServerProcess()
{
    // Signals a child that has not been reaped; after reaping, its id may belong to another
    // process. waitpid() then prevents a zombie.
    if (status_ < 0 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // The overload with an error code does not throw when the removal fails, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove(logPath_, ignored);
}

std::string ServerProcess::output() const { return readFile(logPath_); }

bool ServerProcess::waitForOutput(std::string_view text, std::chrono::milliseconds deadline)
{
    // Stops early when the process has ended: its output is then complete.
    eventually([&] { return output().find(text) != std::string::npos || wait(std::chrono::milliseconds(0)) >= 0; },
               deadline);
    // Searches again because the wait above also ends when the process does, with or without the
    // text.
    return output().find(text) != std::string::npos;
}

int ServerProcess::wait(std::chrono::milliseconds deadline)
{
    // The status can be collected once, so it is cached. A normal exit gives its code, a signal
    // 128 plus its number: SIGKILL, 9, gives 137.
    auto reap = [&] {
        int status;
        if (status_ < 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_ >= 0;
    };
    // A deadline of 0 makes one attempt without sleeping, as waitForOutput() needs inside its own
    // polling.
    if (!reap() && deadline.count() > 0)
        eventually(reap, deadline);
    return status_;
}

int ServerProcess::stop(int signal)
{
    if (status_ < 0)
        ::kill(pid_, signal);
    return wait();
}

std::unique_ptr<ServerProcess> startServer(const fs::path& directory, std::vector<std::string> arguments,
                                           std::string path, unsigned openFileLimit, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        auto server = std::make_unique<ServerProcess>(directory, arguments, path, openFileLimit);
        if (server->waitForOutput("Listening for HTTP requests"))
            return server;
        // Exit status 1 together with the message marks a taken port; other failures are reported
        // at once. A server still running but silent is given the default time of wait() to end.
        const bool portTaken = server->wait() == 1 && server->output().find("Failed to listen on") != std::string::npos;
        // The deadline is looked at after a failed attempt, so an attempt under way is not cut
        // short.
        if (!portTaken || std::chrono::steady_clock::now() >= end) {
            ADD_FAILURE() << "the server did not start listening:\n" << server->output();
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

bool waitForFirstScans(const ServerProcess& server, std::chrono::milliseconds deadline)
{
    return eventually([&] { return occurrences(server.output(), "sorted: ") >= 3; }, deadline);
}

std::size_t occurrences(std::string_view text, std::string_view what)
{
    std::size_t count = 0;
    // Matches do not overlap: "aa" occurs twice in "aaaa". The text sought must not be empty, or
    // the position would not advance.
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

}  // namespace testing_support
