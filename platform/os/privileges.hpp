#pragma once
// Giving up root before serving: the user and group to run as, by name or numeric id.

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// An unknown user or group, a lookup that failed, or a switch the system refused.
class PrivilegeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UserEntry {
    uid_t uid;
    std::optional<gid_t> primaryGroup;  // empty for a numeric id without an account
};

// A name is looked up first; a number that names no account is taken as the id itself.
UserEntry lookUpUser(std::string_view nameOrId);
gid_t lookUpGroup(std::string_view nameOrId);

// Run before the event loop starts. As root: drops the supplementary groups, switches
// to the group (by default the user's own), then to the user; without a user, warns
// that the process keeps full permissions. Not as root: asking for another user or
// group than the current one is an error. Throws PrivilegeError; nothing is changed
// when a name is unknown.
void switchUserAndGroup(const std::optional<std::string>& user, const std::optional<std::string>& group);

}  // namespace platform
