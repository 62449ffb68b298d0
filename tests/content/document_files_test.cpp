/*
 * Checks how DocumentFiles keeps a Collection in step with the files that declare its slugs. Every
 * test makes the collection first and hands it to DocumentFiles, then stores and releases pages
 * and looks at what the collection shows. Several files may declare one slug, but just one of them
 * is shown.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "content/document_files.hpp"
#include "support/document_fixtures.hpp"

namespace {

std::shared_ptr<const Page> page(const std::string& name, const std::string& slug)
{
    auto document = std::make_shared<TestPage>();
    document->name_ = name;
    document->slug_ = slug;
    return document;
}

// The file whose document stands under the slug, or "" when none does.
std::string shownFile(const Collection<Page>& pages, const std::string& slug)
{
    // The tests tell by the file name which of several documents with the same slug is on show.
    const auto entry = pages.find(slug);
    return entry == pages.end() ? "" : *entry->second->name();
}

TEST(DocumentFiles, AFileHoldsOneDocumentUnderItsLatestSlug)
{
    Collection<Page> pages;
    DocumentFiles<Page> files(pages);
    files.store(page("/a.md", "a"));
    // Storing the same name again replaces the earlier document, so "a" must be gone: the size
    // stays 1.
    files.store(page("/a.md", "a2"));
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(shownFile(pages, "a2"), "/a.md");
    EXPECT_EQ(files.shownSlug("/a.md"), "a2");
    files.release("/a.md");
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(files.shownSlug("/a.md"), std::nullopt);
}

TEST(DocumentFiles, ASharedSlugPassesToTheFileStoredLastBeforeTheOneThatGoes)
{
    Collection<Page> pages;
    DocumentFiles<Page> files(pages);
    files.store(page("/first.md", "s"));
    files.store(page("/second.md", "s"));
    files.store(page("/third.md", "s"));
    EXPECT_EQ(shownFile(pages, "s"), "/third.md");
    EXPECT_EQ(files.shownSlug("/second.md"), std::nullopt);  // declared, not shown

    // "s" goes back to the second file, the latest of those still declaring it, not to the first.
    files.store(page("/third.md", "other"));  // edited to another slug
    EXPECT_EQ(shownFile(pages, "s"), "/second.md");
    EXPECT_EQ(shownFile(pages, "other"), "/third.md");

    files.release("/first.md");  // not shown: nothing visible changes
    EXPECT_EQ(shownFile(pages, "s"), "/second.md");
    files.release("/second.md");
    // Nobody declares "s" any more, as the third file moved to "other", which is the one entry
    // left.
    EXPECT_EQ(shownFile(pages, "s"), "");
    EXPECT_EQ(pages.size(), 1u);
}

TEST(DocumentFiles, ForgetsEveryFileThatPassesTheTestAndTakesOverWhatTheCollectionHeld)
{
    // This page is in the collection before DocumentFiles is made and is never passed to store(),
    // yet it can be looked up and released by its file name.
    Collection<Page> pages{{"kept", page("/kept.md", "kept")}};
    DocumentFiles<Page> files(pages);
    files.store(page("/dir/x.md", "x"));
    files.store(page("/dir/sub/y.md", "y"));
    files.forgetIf([](const std::string& name) { return name.starts_with("/dir/"); });
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(files.shownSlug("/kept.md"), "kept");
    files.release("/kept.md");
    EXPECT_TRUE(pages.empty());
}

}  // namespace
