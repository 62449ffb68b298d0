#pragma once
// A directory of its own for one test, removed with everything in it at the end.

#include <string>
#include <string_view>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of a name inside the directory.
    std::string operator/(std::string_view name) const;

private:
    std::string path_;
};

// Writes the whole text in one write, creating the file when it is missing. The file is
// not truncated first (a truncation is a change of its own), so the text may not be
// shorter than what the file holds.
void writeFile(const std::string& path, std::string_view text);

// Writes the text to a file outside any watched tree, then renames it to the path, so a
// watch sees one whole file arrive at once.
void moveIn(const std::string& staging, const std::string& path, std::string_view text);

std::string readFile(const std::string& path);
