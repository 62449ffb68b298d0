/*
 * Moves the process into its own network namespace in steps whose order matters: unshare, map the
 * ids, bring loopback up, and only then drop the capabilities. A refused unshare throws
 * NamespaceRefused, while the later steps report through fail, which names the step.
 */
#include "support/network_namespace.hpp"

#include "platform/os/file_descriptor.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace testing_support {

namespace {

[[noreturn]] void fail(int error, const std::string& step)
{
    throw std::system_error(error, std::generic_category(),
                            "cannot give the process a network namespace of its own: " + step);
}

void writeProcessFile(const char* path, const std::string& text)
{
    platform::FileDescriptor file(::open(path, O_WRONLY | O_CLOEXEC));
    if (!file) {
        // Copied first, because building the message string may change errno.
        int error = errno;
        fail(error, std::string("open ") + path);
    }
    // These files take their whole content in one write.
    ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size())) {
        // A short write sets no errno, so it is reported as EIO.
        int error = written < 0 ? errno : EIO;
        fail(error, std::string("write ") + path);
    }
}

void bringLoopbackUp()
{
    platform::FileDescriptor control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!control)
        fail(errno, "socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0)
        fail(errno, "read the flags of the loopback interface");
    // Adds to the flags just read, so that the interface keeps its others.
    request.ifr_flags |= IFF_UP;
    if (::ioctl(control.get(), SIOCSIFFLAGS, &request) != 0)
        fail(errno, "bring up the loopback interface");
}

// The new user namespace granted every capability in it; an ordinary user keeps none.
void dropCapabilities()
{
    // Pid 0 means the calling thread, and the zeroed data clears its effective, permitted and
    // inheritable sets.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capset, &header, data) != 0)
        fail(errno, "drop the capabilities of the user namespace");
}

}  // namespace

NetworkNamespacePlan planNetworkNamespace(uid_t effectiveUser)
{
    if (effectiveUser == 0)
        return {CLONE_NEWNET, false};
    return {CLONE_NEWUSER | CLONE_NEWNET, true};
}

// The fields are the id inside, the id outside and the length of the range: 1000 gives "1000 1000
// 1".
std::string identityMapping(unsigned id) { return std::to_string(id) + " " + std::to_string(id) + " 1\n"; }

void enterOwnNetwork()
{
    // Both ids are read before unshare, because in a new user namespace without mappings they
    // would read as the overflow id.
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    const NetworkNamespacePlan plan = planNetworkNamespace(user);
    if (::unshare(plan.unshareFlags) != 0)
        throw NamespaceRefused(errno, std::generic_category(), "the kernel gives the process no network namespace of its own");
    if (plan.mapIds) {
        // Without denying setgroups first, the kernel refuses an unprivileged gid_map.
        writeProcessFile("/proc/self/setgroups", "deny");
        writeProcessFile("/proc/self/uid_map", identityMapping(user));
        writeProcessFile("/proc/self/gid_map", identityMapping(group));
    }
    // Changing interface flags needs CAP_NET_ADMIN, so this comes before the capabilities go.
    bringLoopbackUp();
    if (plan.mapIds)
        dropCapabilities();
}

}  // namespace testing_support
