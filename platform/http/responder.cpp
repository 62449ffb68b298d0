/*
 * Runs a request through the router and turns what goes wrong on the way into an answer. respond()
 * raises its own 400 and 404 as exceptions too, so they share the catch clauses with failing
 * handlers; these either cut off a stream already opened or call showError(). That puts the
 * configured error page in place of the body and falls back on the plain text page when the
 * configured one writes nothing or throws a std::exception.
 */
#include "platform/http/responder.hpp"

#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/http/router.hpp"
#include "platform/os/console.hpp"

namespace platform::http {

namespace {

std::string describe(const Request& request)
{
    std::string text(request.method());
    text.append(" ").append(request.target());
    return text;
}

}  // namespace

Responder::Responder(const Router& router, ErrorPage errorPage, bool errorDetails)
    : router_(router), errorPage_(std::move(errorPage)), errorDetails_(errorDetails)
{
    // Filled in here so that showError() can call errorPage_ without testing it.
    if (!errorPage_)
        errorPage_ = plainTextErrorPage;
}

void Responder::respond(Request& request, Response& response) const
{
    try {
        request.parseTarget();
        // HTTP/1.1 makes Host mandatory, so a request without it is not one of ours.
        if (request.version() >= 11 && !request.hasHeader("Host"))
            throw HttpError(400);
        // False also stands for a method other than GET or HEAD, and for matching handlers that
        // answered nothing, so a POST ends as 404 too.
        if (!router_.dispatch(request, response))
            throw HttpError(404);
        return;
    } catch (const HttpError& error) {
        // An opened stream is kept and marked as broken off, while a whole or file body set before
        // the throw gives way to the error page. An HttpError is not logged, unlike the failures
        // below.
        if (response.body() == Response::Body::stream) {
            response.truncate();
            return;
        }
        showError(request, response, error.status, error.what(), std::current_exception(), {});
    } catch (const std::exception& error) {
        if (response.body() == Response::Body::stream) {
            console::error("The answer to " + describe(request) + " broke off: " + error.what());
            response.truncate();
            return;
        }
        console::error("Handling " + describe(request) + " failed: " + error.what());
        showError(request, response, 500, "Internal Server Error", std::current_exception(), error.what());
    } catch (...) {
        // Anything thrown must still end in an answer; the connection lives on.
        if (response.body() == Response::Body::stream) {
            response.truncate();
            return;
        }
        console::error("Handling " + describe(request) + " failed with an unknown exception");
        showError(request, response, 500, "Internal Server Error", std::current_exception(), {});
    }
}

void Responder::respondWithError(Request& request, Response& response, const HttpError& error) const
{
    showError(request, response, error.status, error.what(), std::make_exception_ptr(error), {});
}

void Responder::showError(Request& request, Response& response, int status, std::string message,
                          std::exception_ptr failure, std::string debugMessage) const
{
    // A body left from before the failure would make the error page's own write() throw
    // std::logic_error.
    response.discardBody();
    response.setStatus(status);
    ErrorInfo info{status, std::move(message), errorDetails_ ? std::move(debugMessage) : std::string(),
                   std::move(failure)};
    try {
        errorPage_(request, response, info);
        if (response.answered())
            return;
        console::error("The error page wrote nothing for " + describe(request));
    } catch (const std::exception& error) {
        console::error("The error page for " + describe(request) + " failed: " + error.what());
    }
    // The error page itself failed: fall back on the plain one, which cannot.
    response.discardBody();
    plainTextErrorPage(request, response, info);
}

}  // namespace platform::http
