/*
 * Checks name lookup and the giving up of root. Changing identity cannot be undone, so each switch
 * runs in a child process that reports its resulting ids, or its error, as one string for
 * comparison. The tests that start as root are skipped without it, while the last one adapts to
 * whoever runs it. Supplementary groups are planted beforehand in the children where dropping them
 * has to show.
 */
#include "platform/os/privileges.hpp"

#include "support/child_call.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

using platform::lookUpGroup;
using platform::lookUpUser;
using platform::PrivilegeError;
using platform::switchUserAndGroup;

// The lookups compare these with the machine's own account database, which must have nobody and
// nogroup under this number.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Runs the call in a child process, which may change its identity freely. Returns what
// the child wrote to standard error, then either its identity after the call or the error.
std::string inChild(const std::function<void()>& call)
{
    return testing_support::inChild([&] {
        call();
        // A process that gave up root can no longer take it back.
        bool regained = ::getuid() != 0 && ::setuid(0) == 0;
        // Real and effective ids are both shown, since a change of the effective id alone would
        // leave a way back to root. getgroups with size 0 only returns the number of groups.
        return "uid " + std::to_string(::getuid()) + "/" + std::to_string(::geteuid()) + " gid " +
               std::to_string(::getgid()) + "/" + std::to_string(::getegid()) + " supplementary " +
               std::to_string(::getgroups(0, nullptr)) + (regained ? " regained root" : "");
    });
}

// Supplementary groups the child starts with, so that dropping them shows.
void withSupplementaryGroups()
{
    // Two entries, so that a switch which drops them turns the reported count from 2 to 0.
    gid_t groups[] = {0, 4242};
    if (::setgroups(2, groups) != 0)
        throw std::runtime_error("setgroups failed");
}

void becomeNobody()
{
    // The user id goes last: once it is no longer 0, the process may not change its groups any
    // more.
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOGROUP) != 0 || ::setuid(NOBODY) != 0)
        throw std::runtime_error("could not become nobody");
}

std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const PrivilegeError& e) {
        return e.what();
    }
    return "no error";
}

TEST(LookUp, NamesAndNumericIds)
{
    EXPECT_EQ(lookUpUser("root").uid, 0u);
    EXPECT_EQ(lookUpUser("root").primaryGroup, 0u);
    EXPECT_EQ(lookUpUser("nobody").uid, NOBODY);
    EXPECT_EQ(lookUpUser("nobody").primaryGroup, NOGROUP);
    EXPECT_EQ(lookUpUser("65534").uid, NOBODY);
    EXPECT_EQ(lookUpUser("65534").primaryGroup, NOGROUP);
    // An id without an account is still an id, but it has no group of its own.
    EXPECT_EQ(lookUpUser("4242420").uid, 4242420u);
    // Without an account there is no primary group to report, and the empty value keeps that apart
    // from group 0, which is root's.
    EXPECT_EQ(lookUpUser("4242420").primaryGroup, std::nullopt);

    EXPECT_EQ(lookUpGroup("root"), 0u);
    EXPECT_EQ(lookUpGroup("nogroup"), NOGROUP);
    EXPECT_EQ(lookUpGroup("4242420"), 4242420u);
}

TEST(LookUp, UnknownNamesAreErrors)
{
    // "-1" and "4294967295" are the same 32-bit value, which the system calls reserved to mean "no
    // id". "12ab" must not be read as 12, and the last one is too large even for 64 bits.
    for (const char* user : {"no-such-user", "", "-1", "12ab", "4294967295", "99999999999999999999"})
        EXPECT_EQ(errorOf([&] { lookUpUser(user); }), std::string("Unknown user: ") + user);
    for (const char* group : {"no-such-group", "", "-1", "4294967295"})
        EXPECT_EQ(errorOf([&] { lookUpGroup(group); }), std::string("Unknown group: ") + group);
}

// An empty user or group means it was not given; expected is the complete string the child
// returns.
struct SwitchCase {
    std::optional<std::string> user, group;
    std::string expected;
};

TEST(SwitchAsRoot, DropsSupplementaryGroupsThenSwitchesGroupThenUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // With no group given, nobody's primary group is used, but an explicit root group is kept even
    // beside an unprivileged user. An id without an account has no group to fall back on, so that
    // case is an error.
    const SwitchCase cases[] = {
        {"nobody", "nogroup", "uid 65534/65534 gid 65534/65534 supplementary 0"},
        {"65534", "65534", "uid 65534/65534 gid 65534/65534 supplementary 0"},
        {"nobody", {}, "uid 65534/65534 gid 65534/65534 supplementary 0"},
        {"4242420", "nogroup", "uid 4242420/4242420 gid 65534/65534 supplementary 0"},
        {"nobody", "root", "uid 65534/65534 gid 0/0 supplementary 0"},
        {"no-such-user", "nogroup", "error: Unknown user: no-such-user"},
        {"nobody", "no-such-group", "error: Unknown group: no-such-group"},
        {"4242420", {}, "error: User id 4242420 has no account to take a group from; give the group as well."},
    };
    for (const auto& c : cases) {
        std::string output = inChild([&] {
            withSupplementaryGroups();
            try {
                switchUserAndGroup(c.user, c.group);
            } catch (const PrivilegeError&) {
                // Names are all resolved before the first change.
                if (::getuid() != 0 || ::getgid() != 0 || ::getgroups(0, nullptr) != 2)
                    throw std::runtime_error("changed before failing");
                // Passed on once the identity is known to be untouched, so that its text becomes
                // the child's answer.
                throw;
            }
        });
        EXPECT_EQ(output, c.expected) << c.user.value_or("-") << " " << c.group.value_or("-");
    }
}

TEST(SwitchAsRoot, WithoutAUserWarnsThatFullPermissionsStay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const std::string warning =
        "[warning] Running as root with no user to switch to: the process keeps full permissions.\n";
    // With neither given, the groups stay as inherited, so the count expected is the test
    // process's own.
    EXPECT_EQ(inChild([] { switchUserAndGroup({}, {}); }), warning + "uid 0/0 gid 0/0 supplementary " +
                                                               std::to_string(::getgroups(0, nullptr)));
    // A group alone still clears the supplementary groups, although the user stays root.
    EXPECT_EQ(inChild([] {
                  withSupplementaryGroups();
                  switchUserAndGroup({}, "nogroup");
              }),
              warning + "uid 0/0 gid 65534/65534 supplementary 0");
}

TEST(SwitchNotAsRoot, OnlyTheCurrentIdentityIsAccepted)
{
    // As root, a child first becomes nobody; otherwise the test process already is someone else.
    bool root = ::geteuid() == 0;
    // Without root the ids are given as numbers, which works even if the account has no name.
    std::string self = root ? "nobody" : std::to_string(::geteuid());
    std::string selfGroup = root ? "nogroup" : std::to_string(::getegid());
    std::string identity = root ? "uid 65534/65534 gid 65534/65534 supplementary 0"
                                : "uid " + std::to_string(::getuid()) + "/" + std::to_string(::geteuid()) + " gid " +
                                      std::to_string(::getgid()) + "/" + std::to_string(::getegid()) + " supplementary " +
                                      std::to_string(::getgroups(0, nullptr));
    auto run = [&](std::optional<std::string> user, std::optional<std::string> group) {
        return inChild([&] {
            if (root)
                becomeNobody();
            switchUserAndGroup(user, group);
        });
    };
    EXPECT_EQ(run(self, selfGroup), identity);
    // The warning is for root only, so the output is the bare identity.
    EXPECT_EQ(run({}, {}), identity);
    // root does exist, so the lookup succeeds and the refusal is about the switch itself.
    EXPECT_EQ(run("root", {}), "error: Cannot switch to user root: the process does not run as root.");
    // The user matches the current one, which leaves the group as the reason for refusing.
    EXPECT_EQ(run(self, "root"), "error: Cannot switch to group root: the process does not run as root.");
}

}  // namespace
