#pragma once
// Turns a request into a collected answer: routing, 404 for what no route answers,
// and the error page for every failure before the answer's headers went out.
// It does no I/O, so it can be tested without a network.

#include "platform/http/error.hpp"

namespace platform::http {

class Request;
class Response;
class Router;

class Responder {
public:
    // `errorDetails` puts the failure's text into the error page's debug message.
    Responder(const Router& router, ErrorPage errorPage, bool errorDetails = false);

    // For a request the server could read.
    void respond(Request& request, Response& response) const;
    // For a request refused before routing (too large, malformed, unknown version).
    void respondWithError(Request& request, Response& response, const HttpError& error) const;

private:
    void showError(Request& request, Response& response, int status, std::string message,
                   std::exception_ptr failure, std::string debugMessage) const;

    const Router& router_;
    ErrorPage errorPage_;
    bool errorDetails_;
};

}  // namespace platform::http
