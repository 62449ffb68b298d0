#include "platform/http/error.hpp"

#include "platform/http/response.hpp"
#include "platform/http/status.hpp"

namespace platform::http {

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
