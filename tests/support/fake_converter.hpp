#pragma once
// Stand-ins for the converter: a shell script named "pandoc" first on the search path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace testing_support {

// Writes the script, after a "#!/bin/sh" line, as the executable bin/pandoc below the
// directory; returns a search path that finds it first, then the system's programs.
std::string installConverter(const TempDir& directory, std::string_view script);

// Sets PATH for the object's lifetime and restores the old value afterwards.
class PathOverride {
public:
    explicit PathOverride(const std::string& path);
    ~PathOverride();
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

private:
    std::optional<std::string> old_;
};

// A stand-in converter for the test program itself: its directory comes first on PATH
// for the object's lifetime.
class FakeConverterDir {
public:
    FakeConverterDir();

    // Makes the script, after its "#!/bin/sh" line, the converter.
    void install(const std::string& script) const;
    // The path of a file beside the script, where it may write or look for one.
    std::filesystem::path besideScript(const char* name) const;
    // A file that the script wrote beside itself.
    std::string file(const char* name) const;

    TempDir dir;

private:
    PathOverride path_;
};

}  // namespace testing_support
