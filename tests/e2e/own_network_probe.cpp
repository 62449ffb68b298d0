// Run once when the build is configured: exit status 0 tells that this machine gives a
// test process a network namespace of its own.

#include "support/network_namespace.hpp"

#include <iostream>
#include <system_error>

int main()
{
    try {
        testing_support::enterOwnNetwork();
    } catch (const std::system_error& error) {
        std::cout << error.what() << "\n";
        return 1;
    }
    return 0;
}
