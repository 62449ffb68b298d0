#pragma once
// An address and port as a URL writes them: "192.0.2.1:80", "[2001:db8::1]:80".

#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace platform::http {

std::string endpointText(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace platform::http
