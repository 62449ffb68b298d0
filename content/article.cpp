#include "content/article.hpp"

namespace yaml = platform::yaml;

void Article::construct(const std::string& path, const platform::ChildBounds& converter)
{
    Page::construct(path, converter);
    if (excerpt_.empty()) {
        // The start of the body, up to its first heading mark, stands in for an excerpt.
        std::string_view body = splitDocument(*contentSource_)->body;
        excerpt_ = body.substr(0, body.find('#'));
    }
}

void Article::loadHeader(const YAML::Node& headerNode)
{
    Page::loadHeader(headerNode);
    author_ = getOr<std::string>(headerNode, "author", "<unknown author>");
    excerpt_ = getOr<std::string>(headerNode, "excerpt", "");
    // The default stands for year 1 in the local zone; converted back in that same zone
    // it reads 1-01-01 00:00:00, so its offset plays no part.
    auto published = getOr(headerNode, "firstPublished", yaml::Timestamp{});
    firstPublished_ = toDateTime(published);
    updated_ = toDateTime(getOr(headerNode, "updated", published));
}
