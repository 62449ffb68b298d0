#pragma once
// The site's constants. The domain name comes from the build (CMake cache
// variable SITE_DOMAIN) and reaches the pages only as part of the two site names.

#include <string_view>

#ifndef SITE_DOMAIN
#error "SITE_DOMAIN must be defined by the build, as a string literal"
#endif

namespace site_names_detail {

constexpr bool isDomainName(std::string_view name)
{
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

}  // namespace site_names_detail

// The views write the site names as fixed text, unescaped; a domain name never needs escaping.
static_assert(site_names_detail::isDomainName(SITE_DOMAIN),
              "SITE_DOMAIN must be a domain name: letters, digits, hyphens and dots");

// The two site names as string literals, so that views join them to their fixed text when
// the program is built: the long one ends the titles of plain pages, posts and the project
// list, the short one those of the post list, projects and the error page.
#define LONG_SITE_NAME "Tovik " SITE_DOMAIN
#define SHORT_SITE_NAME SITE_DOMAIN

class Constants {
public:
    static constexpr std::string_view SITE_NAME = LONG_SITE_NAME;
};
