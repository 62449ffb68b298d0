#include "platform/http/endpoint_text.hpp"

namespace platform::http {

std::string endpointText(const boost::asio::ip::tcp::endpoint& endpoint)
{
    std::string host = endpoint.address().to_string();
    if (endpoint.address().is_v6())
        host = "[" + host + "]";
    return host + ":" + std::to_string(endpoint.port());
}

}  // namespace platform::http
