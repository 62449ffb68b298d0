/*
 * Runs a pages loader in a temporary site and checks it two ways, by its log and by the files on
 * disk. lines() reduces the captured log to the loader's entries, and count, warning, reach and
 * expectSince work on that list. Expected builds strings of the same form, and both sides go
 * through canonical before they are compared. expectServedEqualsFiles leaves the log aside and
 * reads the documents again from the directory.
 */
#include "support/loader_fixture.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>

#include "support/log_entries.hpp"
#include "support/loop.hpp"

namespace stdfs = std::filesystem;

namespace testing_support {

std::string document(std::string_view title, std::string_view slug, std::string_view body)
{
    return "title: " + std::string(title) + "\nslug: " + std::string(slug) + "\n---\n" + std::string(body) + "\n";
}

std::string hex(const void* address)
{
    std::ostringstream text;
    text << std::hex << std::uppercase << reinterpret_cast<std::uintptr_t>(address);
    return text.str();
}

// Works in two passes: each non-empty address list becomes one X per address, as "[A0, B4]"
// becomes "[X, X]", then the runs of varying order are sorted. The number of addresses survives,
// so a list of the wrong length still differs.
std::vector<std::string> canonical(std::vector<std::string> lines)
{
    const std::string sorted = "all sortThings sorted: [";
    for (auto& line : lines) {
        if (line.starts_with(sorted) && line != sorted + "]") {
            std::string list;
            for (std::size_t at = sorted.size(); at != std::string::npos; at = line.find(", ", at + 1))
                list += list.empty() ? "X" : ", X";
            line = sorted + list + "]";
        }
    }
    for (auto begin = lines.begin(); begin != lines.end();) {
        const bool dump = begin->starts_with(sorted);
        const bool removal = begin->starts_with("all initPages Path: ") && begin->ends_with(", type: removed");
        ++begin;
        if (!dump && !removal)
            continue;
        // After a removal the run ends at the next "Current state:", after a dump at the next
        // change or the first entry not from initPages; without such an entry it goes to the end.
        // The entry that ends a run is looked at next, as it may open another.
        auto end = std::find_if(begin, lines.end(), [&](const std::string& line) {
            return removal ? line == "all initPages Current state:"
                           : !line.starts_with("all initPages ") || line == "all initPages =======[New changes]======";
        });
        std::sort(begin, end);
        begin = end;
    }
    return lines;
}

void expectServedEqualsFiles(const std::string& directory, const Collection<Page>& pages,
                             const DisplayList<Page>& list)
{
    std::map<std::string, std::string> texts;               // loadable file to its text
    std::map<std::string, std::set<std::string>> declared;  // slug to the files that declare it
    for (const auto& entry : stdfs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        const std::string text = readFile(entry.path().string());
        const std::size_t delimiter = text.find("\n---\n");
        const std::size_t slug = text.find("slug: ");
        if (delimiter == std::string::npos || slug == std::string::npos || slug > delimiter)
            continue;
        // The line feed that opens the delimiter ends the slug at the latest. With title A and
        // slug a, "slug: " is at 9 and the line feed at 16, so the key is the one character at 15.
        const std::size_t end = text.find('\n', slug);
        texts[entry.path().string()] = text;
        declared[text.substr(slug + 6, end - slug - 6)].insert(entry.path().string());
    }

    std::set<std::string> names;
    for (const auto& [slug, document] : pages) {
        // The name is looked up among the paths the iterator gave, so the directory has to be
        // spelled as in the documents' names, relative or absolute.
        const std::string name = document->name().value_or("");
        EXPECT_TRUE(names.insert(name).second) << name << " answers under two slugs";
        const auto file = texts.find(name);
        if (file == texts.end()) {
            ADD_FAILURE() << slug << " is served from " << name << ", which holds no document";
            continue;
        }
        EXPECT_EQ(document->contentSource(), file->second) << name << " is not served in its text of now";
        // A slug that no file declares gets an empty set here. The loop below does not read that
        // set's first element, because the slug is in the collection and its check passes.
        EXPECT_EQ(declared[slug].count(name), 1u) << name << " does not declare " << slug;
    }
    for (const auto& [slug, files] : declared)
        EXPECT_EQ(pages.count(slug), 1u) << slug << ", which " << *files.begin() << " declares, is not served";

    ASSERT_TRUE(list);
    std::set<const Page*> listed, held;
    for (const auto& document : *list)
        EXPECT_TRUE(listed.insert(document.get()).second) << "listed twice: " << document->name().value_or("");
    for (const auto& [slug, document] : pages)
        held.insert(document.get());
    EXPECT_EQ(listed, held) << "the display list does not show the collection";
}

Expected& Expected::entry(std::string_view level, std::string_view function, std::string_view message)
{
    lines.push_back(std::string(level) + " " + std::string(function) + " " + std::string(message));
    return *this;
}

Expected& Expected::change(const std::string& path, std::string_view kind)
{
    return routine("=======[New changes]======").routine("Path: " + path + ", type: " + std::string(kind));
}

// Writes X for each address, as canonical does: two documents give "[X, X]", none gives "[]". The
// documents may come in any order, since canonical sorts the entries after the dump.
Expected& Expected::state(const std::vector<std::pair<std::string, std::string>>& documents)
{
    std::string list;
    for (std::size_t i = 0; i < documents.size(); ++i)
        list += i ? ", X" : "X";
    routine("Current state:").entry("all", "sortThings", "sorted: [" + list + "]");
    for (const auto& [name, slug] : documents)
        routine(name + " - " + slug);
    return *this;
}

LoaderTest::LoaderTest() : previous(stdfs::current_path())
{
    stdfs::create_directories(site);
    stdfs::create_directory(staging);
    stdfs::current_path(site);
}

// Runs before the members are destroyed, so the process has left the site when dir goes.
LoaderTest::~LoaderTest() { stdfs::current_path(previous); }

void LoaderTest::startPages(std::chrono::milliseconds converterTimeLimit)
{
    tasks.spawn(initPages<Page, ByTitle>(tasks, pages, pageList, "pages", converterTimeLimit));
}

// The steps object lives until runTest returns; a coroutine lambda reads its captures from it
// after each suspension.
void LoaderTest::run(std::function<boost::asio::awaitable<void>()> steps) { runTest(tasks, steps()); }

std::vector<std::string> LoaderTest::lines() const
{
    std::vector<std::string> lines;
    for (const auto& entry : parseLog(captured.text()))
        if (entry.file == "loader.hpp")
            lines.push_back(entry.level + " " + entry.function + " " + entry.message);
    return lines;
}

std::size_t LoaderTest::count(std::string_view prefix) const
{
    const auto all = lines();
    return std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.starts_with(prefix); });
}

std::string LoaderTest::warning(std::string_view begin) const
{
    const std::string prefix = "warning initPages " + std::string(begin);
    // The message starts after the second space: in "warning initPages Text" the spaces are at 7
    // and 17, so the result starts at 18.
    for (const auto& line : lines())
        if (line.starts_with(prefix))
            return line.substr(line.find(' ', line.find(' ') + 1) + 1);
    ADD_FAILURE() << "no warning that begins with " << begin;
    return "";
}

// The total counts from the start of the log, not from this call. The prefix is taken by value
// because it must outlast the suspensions.
boost::asio::awaitable<void> LoaderTest::reach(std::string prefix, std::size_t total)
{
    const bool reached = co_await eventually([&] { return count(prefix) >= total; });
    EXPECT_TRUE(reached) << "fewer than " << total << " entries \"" << prefix << "\"; the log:\n" << captured.text();
}

boost::asio::awaitable<void> LoaderTest::sorted(std::size_t total) { co_await reach("all sortThings sorted: ", total); }

boost::asio::awaitable<void> LoaderTest::taskEnded()
{
    const bool ended =
        co_await eventually([&] { return captured.text().find("Task terminated") != std::string::npos; });
    EXPECT_TRUE(ended) << "no task ended; the log:\n" << captured.text();
}

void LoaderTest::expectSince(std::size_t mark, const Expected& expected) const
{
    // A mark is an index into lines(), such as its size before a step; one past the end is cut
    // back and compares an empty list.
    const auto all = lines();
    EXPECT_EQ(canonical({all.begin() + std::min(mark, all.size()), all.end()}), canonical(expected.lines));
}

std::string LoaderTest::slugs() const
{
    std::vector<std::string> keys;
    for (const auto& [key, document] : pages)
        keys.push_back(key + "=" + document->name().value_or("?"));
    std::sort(keys.begin(), keys.end());
    std::string text;
    for (const auto& key : keys)
        text += key + " ";
    return text;
}

}  // namespace testing_support
