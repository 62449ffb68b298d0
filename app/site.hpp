#pragma once
// The site: its three collections, the loader tasks that fill them, and the route
// table whose handlers answer from them.

#include "platform/http/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/http/router.hpp"
#include "platform/os/tasks.hpp"

namespace site {

// Registers every route of the site, in the order they are tried.
void addRoutes(platform::http::Router& router);

// Starts one loader task per content directory. The collections live on the loop's
// thread, so the loop must run there.
void startLoaders(platform::Tasks& tasks);

// The error page view for every failed request.
void errorPage(platform::http::Request& request, platform::http::Response& response,
               const platform::http::ErrorInfo& error);

}  // namespace site
