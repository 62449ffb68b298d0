#include "platform/os/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/os/file_descriptor.hpp"
#include "platform/os/signal_block.hpp"
#include "platform/os/stop_requested.hpp"

extern char** environ;

namespace platform {

namespace {

[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// A pipe whose ends lie above the standard descriptors: were one of them 0, 1 or 2
// (a parent started with a standard stream closed), the child's dup2 calls would
// overwrite it before it is moved into place.
Pipe makePipe(const std::string& program)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0)
        fail(errno, "Cannot create a pipe for " + program);
    std::array<FileDescriptor, 2> ends{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    for (auto& end : ends) {
        if (end.get() > STDERR_FILENO)
            continue;
        int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0)
            fail(errno, "Cannot create a pipe for " + program);
        end = FileDescriptor(moved);
    }
    return {std::move(ends[0]), std::move(ends[1])};
}

void makeNonBlocking(const FileDescriptor& fd, const std::string& program)
{
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0)
        fail(errno, "Cannot set up the pipes of " + program);
}

void check(int rc, const std::string& program)
{
    if (rc != 0)
        fail(rc, "Cannot start " + program);
}

class SpawnFileActions {
public:
    explicit SpawnFileActions(const std::string& program) { check(::posix_spawn_file_actions_init(&value), program); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&value); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    posix_spawn_file_actions_t value;
};

class SpawnAttributes {
public:
    explicit SpawnAttributes(const std::string& program) { check(::posix_spawnattr_init(&value), program); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t value;
};

// Starts the program with the child's ends of the pipes as its standard streams, no
// blocked signals and the default action for SIGPIPE, whatever the calling thread has,
// as the leader of a new process group: whatever it starts in turn can be killed with
// it, and a Ctrl-C on the terminal reaches the server alone, which ends the child.
pid_t spawn(const std::vector<std::string>& argv, const Pipe& input, const Pipe& output, const Pipe& error)
{
    const std::string& program = argv.front();
    SpawnFileActions actions(program);
    check(::posix_spawn_file_actions_adddup2(&actions.value, input.readEnd.get(), STDIN_FILENO), program);
    check(::posix_spawn_file_actions_adddup2(&actions.value, output.writeEnd.get(), STDOUT_FILENO), program);
    check(::posix_spawn_file_actions_adddup2(&actions.value, error.writeEnd.get(), STDERR_FILENO), program);
    // The child gets its three streams and nothing else of ours: an inherited listening
    // socket or client connection would outlive us in it, and keep clients waiting.
    check(::posix_spawn_file_actions_addclosefrom_np(&actions.value, STDERR_FILENO + 1), program);

    SpawnAttributes attributes(program);
    sigset_t none, pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    check(::posix_spawnattr_setsigmask(&attributes.value, &none), program);
    check(::posix_spawnattr_setsigdefault(&attributes.value, &pipeSignal), program);
    check(::posix_spawnattr_setpgroup(&attributes.value, 0), program);
    check(::posix_spawnattr_setflags(&attributes.value,
                                     POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP),
          program);

    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    pid_t pid = -1;
    check(::posix_spawnp(&pid, program.c_str(), &actions.value, &attributes.value, arguments.data(), environ),
          program);
    return pid;
}

// glibc 2.36 declares pidfd_open without C linkage, so its wrapper cannot be linked from C++.
int openExitNotice(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The started child, the leader of its own process group. Its end is watched through
// a process descriptor, so that the wait for it can be bounded like the pipes. Its group
// is killed before the child is reaped, however the run ends: a child that was not
// waited for (an error cut the run short) is ended, and what it started is ended too.
class Child {
public:
    Child(pid_t pid, const std::string& program) : pid_(pid), exitNotice_(openExitNotice(pid))
    {
        if (!exitNotice_) {
            int error = errno;
            end();
            fail(error, "Cannot watch " + program);
        }
    }
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Readable once the child has ended; -1 after that has been noted.
    int exitNotice() const { return exited_ ? -1 : exitNotice_.get(); }
    bool running() const { return !exited_; }
    void noteExited() { exited_ = true; }

    // Kills the group and reaps the child; the exit code, or 128 + the signal that ended
    // the child, and that signal.
    std::pair<int, int> wait(const std::string& program)
    {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        if (!reap(status))
            fail(errno, "Cannot wait for " + program);
        pid_ = -1;
        if (WIFSIGNALED(status))
            return {128 + WTERMSIG(status), WTERMSIG(status)};
        return {WEXITSTATUS(status), 0};
    }

private:
    void end()
    {
        if (pid_ > 0) {
            int ignored;
            ::kill(-pid_, SIGKILL);
            reap(ignored);
        }
    }

    bool reap(int& status)
    {
        pid_t result;
        do
            result = ::waitpid(pid_, &status, 0);
        while (result < 0 && errno == EINTR);
        return result == pid_;
    }

    pid_t pid_;
    FileDescriptor exitNotice_;
    bool exited_ = false;
};

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Reads what the pipe holds into text; closes it at its end.
void drain(FileDescriptor& pipe, std::string& text, const std::string& what)
{
    std::array<char, 65536> buffer;
    ssize_t count = ::read(pipe.get(), buffer.data(), buffer.size());
    if (count > 0)
        text.append(buffer.data(), static_cast<std::size_t>(count));
    else if (count == 0)
        pipe.reset();
    else if (!wouldBlock(errno))
        fail(errno, "Cannot read " + what);
}

std::string limitText(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " seconds";
    return std::to_string(limit.count()) + " milliseconds";
}

// The poll timeout up to the deadline, rounded up so that a wake-up never comes early.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

// Writes to the child's input and reads both of its outputs until all three pipes
// are closed and the child has ended; whichever is ready is served, so none of them
// can stall another. Gives up when the time limit passes or the stop notice turns
// readable.
void exchange(FileDescriptor& input, FileDescriptor& output, FileDescriptor& error, std::string_view pending,
              Child& child, const ChildBounds& bounds, ChildResult& result, const std::string& program)
{
    const auto deadline = std::chrono::steady_clock::now() + bounds.timeLimit;
    SignalBlock sigpipeBlock{SIGPIPE};
    if (pending.empty())
        input.reset();
    while (input || output || error || child.running()) {
        std::array<pollfd, 5> polled{{
            {input.get(), POLLOUT, 0},
            {output.get(), POLLIN, 0},
            {error.get(), POLLIN, 0},
            {child.exitNotice(), POLLIN, 0},
            {bounds.stopNotice, POLLIN, 0},
        }};
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0)
            throw std::runtime_error(program + " did not finish within its time limit of " +
                                     limitText(bounds.timeLimit) + " and was killed");
        // poll skips negative descriptors, so closed pipes simply drop out.
        if (::poll(polled.data(), polled.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "Cannot wait for the pipes of " + program);
        }
        if (polled[4].revents != 0)
            throw StopRequested();
        if (polled[0].revents != 0) {
            ssize_t count = ::write(input.get(), pending.data(), pending.size());
            if (count >= 0) {
                pending.remove_prefix(static_cast<std::size_t>(count));
                if (pending.empty())
                    input.reset();
            } else if (!wouldBlock(errno)) {
                int writeError = errno;
                if (writeError == EPIPE)
                    sigpipeBlock.discardRaised();
                fail(writeError, "Cannot write the standard input of " + program);
            }
        }
        if (polled[1].revents != 0)
            drain(output, result.output, "the standard output of " + program);
        if (polled[2].revents != 0)
            drain(error, result.errorOutput, "the standard error of " + program);
        if (polled[3].revents != 0)
            child.noteExited();
    }
}

}  // namespace

ChildResult runChild(const std::vector<std::string>& argv, std::string_view input, const ChildBounds& bounds)
{
    if (argv.empty())
        throw std::invalid_argument("runChild needs at least the program's name");
    const std::string& program = argv.front();

    Pipe in = makePipe(program);
    Pipe out = makePipe(program);
    Pipe err = makePipe(program);

    Child child(spawn(argv, in, out, err), program);
    // Only the child keeps its ends open, so each pipe ends when the child lets go.
    in.readEnd.reset();
    out.writeEnd.reset();
    err.writeEnd.reset();
    for (const auto* end : {&in.writeEnd, &out.readEnd, &err.readEnd})
        makeNonBlocking(*end, program);

    ChildResult result;
    exchange(in.writeEnd, out.readEnd, err.readEnd, input, child, bounds, result, program);
    std::tie(result.exitStatus, result.signal) = child.wait(program);
    return result;
}

}  // namespace platform
