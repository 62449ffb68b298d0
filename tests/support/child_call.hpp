#pragma once
// A call made in a child process, for tests of what changes a whole process: its user,
// its groups, its namespaces.

#include <functional>
#include <string>

namespace testing_support {

// Runs the call in a child process, which may change its identity freely. Returns what
// the child wrote to standard error, then either the text the call returned or "error: "
// and the message of the exception it threw. The test fails when the child does not end
// normally.
std::string inChild(const std::function<std::string()>& call);

}  // namespace testing_support
