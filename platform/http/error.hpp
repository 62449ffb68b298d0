#pragma once
// Failures that become error answers, and what the error page is told of them.

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::http {

class Request;
class Response;

// Raised by a handler (or by the server itself) to answer with the error page.
struct HttpError : std::runtime_error {
    // The message defaults to the reason phrase of the status. Throws
    // std::invalid_argument for a status outside 100..599.
    explicit HttpError(int status);
    HttpError(int status, const std::string& message);

    int status;
};

struct ErrorInfo {
    int code;                  // already set on the response
    std::string message;       // the HttpError's message, or the reason phrase
    std::string debugMessage;  // details for developers; empty unless the settings ask for them
    std::exception_ptr failure;  // the raised error; none for a path that no route answered
};

// Writes the answer for a failed request; headers set before the failure are still on the response.
using ErrorPage = std::function<void(Request&, Response&, const ErrorInfo&)>;

// The default: the status and message as plain text.
void plainTextErrorPage(Request& request, Response& response, const ErrorInfo& error);

}  // namespace platform::http
