#pragma once
// A stand-in converter: a shell script named "pandoc" in a directory put first on PATH
// for the object's lifetime. PATH is changed in the test program only.

#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace testing_support {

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

class FakeConverterDir {
public:
    FakeConverterDir();

    // Makes the script, after its "#!/bin/sh" line, the converter.
    void install(const std::string& script) const;
    // A file that the script wrote beside itself.
    std::string file(const char* name) const;

    TempDir dir;

private:
    PathOverride path_;
};

}  // namespace testing_support
