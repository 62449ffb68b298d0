/*
 * Fills a project's own fields from its YAML header once Page has read title and slug, with
 * fallbacks for missing values.
 */
#include "content/project.hpp"

#include "content/header.hpp"

void Project::loadHeader(const YAML::Node& headerNode)
{
    Page::loadHeader(headerNode);
    state_ = getOr<std::string>(headerNode, "state", "unknown");
    platforms_ = getArray(headerNode, "platforms", {});
    technologies_ = getArray(headerNode, "technologies", {});
    icon_ = iconPrefix + getOr<std::string>(headerNode, "icon", "");
    // Images are appended, not replaced, so a second call on one object would repeat them.
    for (const auto& image : getArray(headerNode, "images", {}))
        images_.push_back(imagePrefix + image);
    description_ = getOr<std::string>(headerNode, "description", "<no description>");
}
