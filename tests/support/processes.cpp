/*
 * Finds the live members of a process group by going through the numeric directories of /proc and
 * parsing the stat file in each.
 */
#include "support/processes.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

std::vector<pid_t> runningProcesses(pid_t group)
{
    std::vector<pid_t> running;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid pgrp ...", where the name may hold anything, parentheses too.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            continue;  // it ended while it was read
        // Starting after the last parenthesis keeps the name out of the fields: "12 (a) b) S 1 12"
        // leaves "S 1 12", so state S, parent 1, group 12.
        std::istringstream fields(stat.substr(nameEnd + 1));
        char state = 0;
        pid_t parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        // The stream test drops a line whose three fields could not all be read.
        if (fields && processGroup == group && state != 'Z' && state != 'X')
            running.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
    return running;
}

}  // namespace testing_support
