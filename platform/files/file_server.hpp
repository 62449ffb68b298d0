#pragma once
// Static files below a root directory, found by the request's whole decoded path:
// "/static/style/base.css" under "./public/" reads "./public/static/style/base.css".
// A directory answers with its "index.html"; a missing file answers nothing, so that
// routing goes on. Answers carry Content-Length, Last-Modified, a strong ETag and
// Accept-Ranges, and honour If-None-Match, If-Modified-Since, Range and If-Range.
// File bytes go to the socket through sendfile(2), never through memory.

#include "platform/http/router.hpp"

#include <string>

namespace platform::files {

http::Handler fileServer(std::string root);

}  // namespace platform::files
