#include "platform/http/error.hpp"

#include "platform/http/response.hpp"
#include "platform/http/status.hpp"

namespace platform::http {

namespace {
int checkedStatus(int status)
{
    if (status < 100 || status > 599)
        throw std::invalid_argument("HTTP status " + std::to_string(status) + " is out of range");
    return status;
}
}  // namespace

HttpError::HttpError(int status) : HttpError(status, std::string(reasonPhrase(checkedStatus(status)))) {}

HttpError::HttpError(int status, const std::string& message)
    : std::runtime_error(message), status(checkedStatus(status))
{
}

void plainTextErrorPage(Request&, Response& response, const ErrorInfo& error)
{
    response.setContentType("text/plain; charset=UTF-8");
    response.write(std::to_string(error.code) + " " + error.message + "\n");
}

}  // namespace platform::http
