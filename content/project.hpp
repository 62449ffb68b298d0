/*
 * Extends Page with a project's own header fields. load creates the object, and Page's construct
 * reaches this loadHeader through the virtual call; the accessors then return references that live
 * only as long as the object.
 */
#pragma once
// A project description, kept in the directory "projects".

#include <string>
#include <vector>

#include "content/page.hpp"

class Project : public Page {
public:
    void loadHeader(const YAML::Node& headerNode) override;

    virtual const std::string& state() const { return state_; }
    virtual const std::vector<std::string>& platforms() const { return platforms_; }
    virtual const std::vector<std::string>& technologies() const { return technologies_; }
    virtual const std::string& icon() const { return icon_; }
    virtual const std::vector<std::string>& images() const { return images_; }
    virtual const std::string& description() const { return description_; }

    // Friendship is not inherited, so Page's declaration does not cover this class: load needs
    // this one to call the protected constructor.
    template <class Doc>
    friend std::shared_ptr<const Doc> load(const std::string& path, const platform::ChildBounds& converter);

protected:
    Project() = default;

    // An icon "a.png" becomes "/static/img/projects/icons/a.png"; with none given, icon_ is the
    // prefix alone.
    const std::string iconPrefix = "/static/img/projects/icons/";
    const std::string imagePrefix = "/static/img/projects/images/";
    std::string state_;
    std::vector<std::string> platforms_;
    std::vector<std::string> technologies_;
    std::string icon_;
    std::vector<std::string> images_;
    std::string description_;
};
