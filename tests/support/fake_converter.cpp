/*
 * Puts a shell script in the converter's place by writing it to a directory and placing that
 * directory first on PATH. A test either passes the returned search path to a server or holds a
 * FakeConverterDir, which changes PATH for the test program itself.
 */
#include "support/fake_converter.hpp"

#include <cstdlib>
#include <filesystem>

#include "support/server_process.hpp"

namespace testing_support {

namespace fs = std::filesystem;

std::string installConverter(const TempDir& directory, std::string_view script)
{
    directory.write("bin/pandoc", "#!/bin/sh\n" + std::string(script));
    // Readable and runnable by everyone: a server that gave up root runs it too.
    fs::permissions(directory.path() / "bin/pandoc", fs::perms::owner_all | fs::perms::group_read |
                                                         fs::perms::group_exec | fs::perms::others_read |
                                                         fs::perms::others_exec);
    return (directory.path() / "bin").string() + ":/usr/bin:/bin";
}

PathOverride::PathOverride(const std::string& path)
{
    // Copied before setenv, which may invalidate the pointer. If PATH was not set, old_ stays
    // empty and the destructor removes the variable again.
    if (const char* old = std::getenv("PATH"))
        old_ = old;
    ::setenv("PATH", path.c_str(), 1);
}

PathOverride::~PathOverride()
{
    if (old_)
        ::setenv("PATH", old_->c_str(), 1);
    else
        ::unsetenv("PATH");
}

// dir is declared before path_, so it exists when the path is built, and PATH is restored before
// the directory goes.
FakeConverterDir::FakeConverterDir() : path_((dir.path() / "bin").string() + ":" + std::getenv("PATH")) {}

void FakeConverterDir::install(const std::string& script) const { installConverter(dir, script); }

std::filesystem::path FakeConverterDir::besideScript(const char* name) const { return dir.path() / "bin" / name; }

std::string FakeConverterDir::file(const char* name) const { return readFile(besideScript(name)); }

}  // namespace testing_support
