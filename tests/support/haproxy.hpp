#pragma once
// A real HAProxy for tests: started on loopback with a temporary configuration, its
// runtime API on one free port and an HTTP frontend on another, both leading to one
// backend with a dynamic balancing algorithm and no servers yet.

#include "support/server_process.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A port that was free a moment ago (bound to 127.0.0.1 and released).
std::uint16_t freePort();

// The haproxy executable on PATH or in the sbin directories; empty when it is not installed.
std::optional<std::filesystem::path> findHaproxy();

class Haproxy {
public:
    // Starts haproxy and waits until its runtime API answers; throws with its output when it does not.
    explicit Haproxy(std::string backend = "webstek");
    ~Haproxy();
    Haproxy(const Haproxy&) = delete;
    Haproxy& operator=(const Haproxy&) = delete;

    std::uint16_t statsPort() const { return statsPort_; }
    std::uint16_t frontendPort() const { return frontendPort_; }

    // One runtime API command; the answer without its trailing line feeds.
    std::string command(std::string_view line) const;
    struct ServerState {
        std::string name;
        bool inMaintenance = false;  // put there by a command
    };
    // The servers the backend holds now ("show servers state").
    std::vector<ServerState> servers() const;
    std::vector<std::string> serverNames() const;
    std::string output() const;

private:
    void stop();

    TempDir directory_;
    std::string backend_;
    // Starts haproxy on the ports chosen; false when it did not come up.
    bool launch(const std::filesystem::path& executable);

    std::uint16_t statsPort_ = 0;
    std::uint16_t frontendPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testing_support
