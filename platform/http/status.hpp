#pragma once

#include <string_view>

namespace platform::http {

// The standard reason phrase of a status code, "Unknown" for codes without one.
std::string_view reasonPhrase(int status);

}  // namespace platform::http
