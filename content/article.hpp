#pragma once
// A dated post, kept in the directory "articles".

#include <string>

#include "content/header.hpp"
#include "content/page.hpp"

class Article : public Page {
public:
    void loadHeader(const YAML::Node& headerNode) override;

    virtual const std::string& excerpt() const { return excerpt_; }
    virtual const std::string& author() const { return author_; }
    virtual const DateTime& firstPublished() const { return firstPublished_; }
    virtual const DateTime& updated() const { return updated_; }

    template <class Doc>
    friend std::shared_ptr<const Doc> load(const std::string& path, const platform::ChildBounds& converter);

protected:
    Article() { headerShift = 1; }
    // Runs the shared construction, then fills the excerpt from the body when empty.
    void construct(const std::string& path, const platform::ChildBounds& converter) override;

    std::string author_;
    DateTime firstPublished_;
    std::string excerpt_;
    DateTime updated_;
};
