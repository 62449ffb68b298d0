#pragma once
// A directory of its own for one test, removed with everything in it at the end,
// and small file helpers for tests that watch directories.

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Resolved, as the server reports paths below its working directory.
    const std::filesystem::path& path() const { return path_; }
    // The path of a name inside the directory.
    std::string operator/(std::string_view name) const;
    // Writes a file below the directory, creating its parent directories.
    void write(const std::filesystem::path& relative, std::string_view contents) const;

private:
    std::filesystem::path path_;
};

}  // namespace testing_support

using testing_support::TempDir;

// Writes the whole text in one write, creating the file when it is missing. The file is
// not truncated first (a truncation is a change of its own), so the text may not be
// shorter than what the file holds.
void writeFile(const std::string& path, std::string_view text);

// Writes the text to a file outside any watched tree, then renames it to the path, so a
// watch sees one whole file arrive at once.
void moveIn(const std::string& staging, const std::string& path, std::string_view text);

std::string readFile(const std::string& path);
