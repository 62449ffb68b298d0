#pragma once
// A TCP port held on every IPv4 address, as another server would hold it, for as
// long as the object lives.

#include <cstdint>

namespace testing_support {

class PortBlocker {
public:
    explicit PortBlocker(std::uint16_t port);
    ~PortBlocker();
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;

private:
    int fd_ = -1;
};

}  // namespace testing_support
