#include "platform/os/privileges.hpp"

#include "platform/os/console.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace platform {

namespace {

// uid_t and gid_t reserve their largest value as "no id".
template <class Id>
std::optional<Id> numericId(std::string_view text)
{
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value >= std::numeric_limits<Id>::max())
        return std::nullopt;
    return static_cast<Id>(value);
}

// Runs a getpwnam_r-style lookup, growing the buffer while it is too small. Only the
// entry's numeric fields outlive the call: its strings point into the buffer.
template <class Entry, class Lookup>
std::optional<Entry> lookUp(const std::string& what, Lookup lookup)
{
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry{};
        Entry* result = nullptr;
        int error = lookup(&entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // Some systems report a missing entry as an error instead of an empty result.
        if (error == ENOENT || error == ESRCH)
            return std::nullopt;
        if (error != 0)
            throw PrivilegeError("Failed to look up " + what + ": " + std::strerror(error));
        if (!result)
            return std::nullopt;
        return entry;
    }
}

// Calls a set*id function; errno is read before anything else can change it.
template <class Call>
void change(Call call, const std::function<std::string()>& what)
{
    if (call() == 0)
        return;
    int error = errno;
    throw PrivilegeError(what() + ": " + std::strerror(error));
}

}  // namespace

UserEntry lookUpUser(std::string_view nameOrId)
{
    std::string name(nameOrId);
    if (auto account = lookUp<passwd>("user " + name, [&](auto... out) { return ::getpwnam_r(name.c_str(), out...); }))
        return UserEntry{account->pw_uid, account->pw_gid};
    if (auto uid = numericId<uid_t>(nameOrId)) {
        auto account = lookUp<passwd>("user id " + name, [&](auto... out) { return ::getpwuid_r(*uid, out...); });
        return UserEntry{*uid, account ? std::optional<gid_t>(account->pw_gid) : std::nullopt};
    }
    throw PrivilegeError("Unknown user: " + name);
}

gid_t lookUpGroup(std::string_view nameOrId)
{
    std::string name(nameOrId);
    if (auto entry = lookUp<group>("group " + name, [&](auto... out) { return ::getgrnam_r(name.c_str(), out...); }))
        return entry->gr_gid;
    if (auto gid = numericId<gid_t>(nameOrId))
        return *gid;
    throw PrivilegeError("Unknown group: " + name);
}

void switchUserAndGroup(const std::optional<std::string>& user, const std::optional<std::string>& group)
{
    // Every name is resolved before anything changes.
    std::optional<UserEntry> target;
    if (user)
        target = lookUpUser(*user);
    std::optional<gid_t> gid;
    if (group)
        gid = lookUpGroup(*group);
    else if (target)
        gid = target->primaryGroup;
    if (target && !gid)
        throw PrivilegeError("User id " + *user + " has no account to take a group from; give the group as well.");

    if (::geteuid() != 0) {
        // Only root can switch; asking for what the process already is needs no switch.
        if (target && target->uid != ::geteuid())
            throw PrivilegeError("Cannot switch to user " + *user + ": the process does not run as root.");
        if (group && *gid != ::getegid())
            throw PrivilegeError("Cannot switch to group " + *group + ": the process does not run as root.");
        return;
    }

    // Groups first: once the user is switched, the process may no longer change them.
    // glibc applies each of these calls to every thread of the process.
    if (gid) {
        change([] { return ::setgroups(0, nullptr); }, [] { return "Failed to drop the supplementary groups"; });
        change([&] { return ::setgid(*gid); }, [&] {
            return "Failed to switch to group " + group.value_or(*user + "'s group") + " (gid " + std::to_string(*gid) + ")";
        });
    }
    if (!target) {
        console::warning("Running as root with no user to switch to: the process keeps full permissions.");
        return;
    }
    change([&] { return ::setuid(target->uid); },
           [&] { return "Failed to switch to user " + *user + " (uid " + std::to_string(target->uid) + ")"; });
}

}  // namespace platform
