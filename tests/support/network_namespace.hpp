#pragma once
// A network of its own for a test process: a fresh network namespace with only its
// loopback interface, so that the server it starts may take the fixed port whatever
// else runs on the machine. Children started afterwards (the server, HAProxy) share it.

#include <sys/types.h>

#include <string>
#include <system_error>

namespace testing_support {

// How a process with the effective user id gets the namespace. Root asks for the
// network namespace alone, so that it stays root with every right it has (tests switch
// users). Anyone else needs a user namespace around it, in which its own user and group
// ids map to themselves: the process and its children keep the ids and rights they had.
struct NetworkNamespacePlan {
    int unshareFlags = 0;
    bool mapIds = false;
};
NetworkNamespacePlan planNetworkNamespace(uid_t effectiveUser);

// The line of /proc/self/uid_map or gid_map that maps one id to itself.
std::string identityMapping(unsigned id);

// The kernel gives the process no new namespace at all: it lacks the right, or the
// machine grants no user namespaces to ordinary users.
class NamespaceRefused : public std::system_error {
public:
    using std::system_error::system_error;
};

// Moves the calling process, which must not have started a thread yet, into a network
// namespace of its own with its loopback interface up, and leaves it no capability that
// its user did not have before. Throws NamespaceRefused, or std::system_error naming the
// step of setting up the namespace that failed.
void enterOwnNetwork();

}  // namespace testing_support
