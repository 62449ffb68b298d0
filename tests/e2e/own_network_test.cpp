#include "support/child_call.hpp"
#include "support/haproxy.hpp"
#include "support/network_namespace.hpp"
#include "support/port_blocker.hpp"
#include "support/raw_http_client.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace testing_support;

constexpr std::uint16_t PORT = 3465;

std::string networkOf(pid_t pid)
{
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net").string();
}

// Whether the process runs in another network namespace than its parent (ctest, or a
// shell). An ordinary user's test runs in a user namespace of its own as well, which
// hides the parent's namespaces from it: there the mapping of its own id tells.
bool apartFromParent()
{
    std::error_code hidden;
    const auto parents = std::filesystem::read_symlink("/proc/" + std::to_string(::getppid()) + "/ns/net", hidden);
    if (!hidden)
        return parents.string() != networkOf(::getpid());
    std::ifstream mapping("/proc/self/uid_map");
    unsigned inside = 0, outside = 0, count = 0;
    mapping >> inside >> outside >> count;
    return inside == ::geteuid() && outside == ::geteuid() && count == 1;
}

std::string effectiveCapabilities()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return line;
    return "no CapEff line";
}

TEST(NetworkNamespacePlan, RootTakesTheNetworkAloneAndOthersMapTheirOwnIds)
{
    struct Case {
        uid_t user;
        int unshareFlags;
        bool mapIds;
    } cases[] = {
        {0, CLONE_NEWNET, false},
        {1, CLONE_NEWUSER | CLONE_NEWNET, true},
        {1000, CLONE_NEWUSER | CLONE_NEWNET, true},
        {65534, CLONE_NEWUSER | CLONE_NEWNET, true},
    };
    for (const Case& c : cases) {
        NetworkNamespacePlan plan = planNetworkNamespace(c.user);
        EXPECT_EQ(plan.unshareFlags, c.unshareFlags) << "user " << c.user;
        EXPECT_EQ(plan.mapIds, c.mapIds) << "user " << c.user;
    }
    EXPECT_EQ(identityMapping(0), "0 0 1\n");
    EXPECT_EQ(identityMapping(54321), "54321 54321 1\n");
}

TEST(OwnNetwork, TheTestHasANetworkOfItsOwnExactlyWhereTheBuildGivesOne)
{
    const bool own = apartFromParent();
    EXPECT_EQ(own, WEBSTEK_E2E_OWN_NETWORK == 1);
    if (own) {
        EXPECT_NO_THROW(PortBlocker blocker(PORT)) << "the server's port is taken inside the test's own network";
    }
}

// Each way into a namespace, taken by a child that holds the identity of that kind of
// user: the parent's port stays out of its reach, its loopback works, and it keeps its
// ids and rights.
TEST(OwnNetwork, RootAndOrdinaryUsersEnterOneApartFromTheirParentsAndKeepTheirIds)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another user's identity needs root; an ordinary user's run takes that way itself";
    struct Case {
        const char* who;
        uid_t user;
        gid_t group;
    } cases[] = {
        {"root", 0, 0},
        {"an ordinary user", 54321, 54322},
    };
    const std::uint16_t port = freePort();
    PortBlocker parentsServer(port);
    const std::string parentsNetwork = networkOf(::getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        std::string report = inChild([&]() -> std::string {
            if (c.user != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(c.group, c.group, c.group) != 0 ||
                                ::setresuid(c.user, c.user, c.user) != 0))
                return "could not take the identity";
            // Giving up root made the process undumpable, which leaves /proc/self/uid_map
            // to root; the user's own process is dumpable.
            ::prctl(PR_SET_DUMPABLE, 1);
            const std::string capabilities = effectiveCapabilities();
            try {
                enterOwnNetwork();
            } catch (const NamespaceRefused& refused) {
                return std::string("refused: ") + refused.what();
            }
            PortBlocker server(port);
            test::RawHttpClient client(port);
            return "uid " + std::to_string(::getuid()) + "/" + std::to_string(::geteuid()) + " gid " +
                   std::to_string(::getgid()) + "/" + std::to_string(::getegid()) +
                   (networkOf(::getpid()) != parentsNetwork ? " own network" : " parent's network") +
                   (effectiveCapabilities() == capabilities ? " same capabilities" : " capabilities changed");
        });
        if (report.rfind("refused: ", 0) == 0) {
            // Only ordinary users may be refused: then their runs share the port.
            EXPECT_NE(c.user, 0u) << report;
            continue;
        }
        const std::string user = std::to_string(c.user), group = std::to_string(c.group);
        EXPECT_EQ(report, "uid " + user + "/" + user + " gid " + group + "/" + group + " own network same capabilities");
    }
}

}  // namespace
