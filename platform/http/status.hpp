#pragma once

#include <string_view>

namespace platform::http {

// The status as it is, or std::invalid_argument when it lies outside 100 to 599.
int checkedStatus(int status);

// The standard reason phrase of a status code, "Unknown" for codes without one.
std::string_view reasonPhrase(int status);

}  // namespace platform::http
