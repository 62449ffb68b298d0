// Linked into every end-to-end test program. Where the build found that the machine
// grants network namespaces, each program enters one of its own before its test runs,
// and its tests run beside others without the port lock; otherwise the programs share
// the machine's network and take turns on the fixed port.

#include "support/network_namespace.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace {

class OwnNetwork : public ::testing::Environment {
public:
    void SetUp() override
    {
#if WEBSTEK_E2E_OWN_NETWORK
        try {
            testing_support::enterOwnNetwork();
        } catch (const std::system_error& error) {
            FAIL() << error.what()
                   << "\nThis build runs its end-to-end tests side by side, each in a network namespace of its own. "
                      "Configure it again as the user who runs the tests, or with -DE2E_NETWORK_NAMESPACES=OFF, "
                      "to have them take turns on the machine's network.";
        }
#endif
    }
};

[[maybe_unused]] ::testing::Environment* const ownNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetwork);

}  // namespace
