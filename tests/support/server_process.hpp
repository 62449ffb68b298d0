#pragma once
// The server binary run by a test: a temporary site directory, the process started
// in it, its standard error captured in a file the test can search.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace testing_support {

std::string readFile(const std::filesystem::path& path);

// Polls the condition until it holds or the deadline passes; returns its last value.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::seconds(30));

class ServerProcess {
public:
    // Starts the binary with the arguments in the directory; the environment is
    // inherited, with PATH replaced when path is not empty, and the limit of open
    // files lowered to openFileLimit when that is not 0.
    ServerProcess(const std::filesystem::path& directory, std::vector<std::string> arguments = {},
                  std::string path = {}, unsigned openFileLimit = 0);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits until standard error holds the text; false when the process ended or time ran out.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds deadline = std::chrono::seconds(30));
    std::string output() const;  // standard error and standard output, as written so far
    // Sends the signal and waits for the end; returns the exit status (128 + signal when killed by one).
    int stop(int signal);
    // Waits for the process to end by itself; -1 when it did not within the deadline.
    int wait(std::chrono::milliseconds deadline = std::chrono::seconds(30));
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::filesystem::path logPath_;
};

// Starts the server like the constructor and waits until it listens. The port is
// fixed, and other programs on the machine may hold it for a while: as long as the
// server fails for that reason, it is started again. Null when it never listened
// within the deadline; the test then fails on its own message.
std::unique_ptr<ServerProcess> startServer(const std::filesystem::path& directory,
                                           std::vector<std::string> arguments = {}, std::string path = {},
                                           unsigned openFileLimit = 0,
                                           std::chrono::milliseconds deadline = std::chrono::minutes(3));

// Waits until the three loaders have each logged their first display list.
bool waitForFirstScans(const ServerProcess& server, std::chrono::milliseconds deadline = std::chrono::seconds(60));

// How often the text occurs in the other.
std::size_t occurrences(std::string_view text, std::string_view what);

}  // namespace testing_support
