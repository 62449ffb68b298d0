#pragma once
// Documents built in memory for the views' tests: no file, no converter. Each kind's
// fields are opened up so that a test sets exactly the values it needs.

#include <memory>

#include "content/article.hpp"
#include "content/page.hpp"
#include "content/project.hpp"

struct TestPage : Page {
    using Page::content_;
    using Page::name_;
    using Page::slug_;
    using Page::title_;
};

struct TestArticle : Article {
    using Article::author_;
    using Article::content_;
    using Article::excerpt_;
    using Article::firstPublished_;
    using Article::slug_;
    using Article::title_;
    using Article::updated_;
};

struct TestProject : Project {
    using Project::content_;
    using Project::description_;
    using Project::icon_;
    using Project::images_;
    using Project::platforms_;
    using Project::slug_;
    using Project::technologies_;
    using Project::title_;
};
