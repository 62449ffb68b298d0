#include "support/fake_converter.hpp"

#include <cstdlib>
#include <filesystem>

#include "support/server_process.hpp"

namespace testing_support {

PathOverride::PathOverride(const std::string& path)
{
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

FakeConverterDir::FakeConverterDir() : path_(dir.path().string() + ":" + std::getenv("PATH")) {}

void FakeConverterDir::install(const std::string& script) const
{
    dir.write("pandoc", "#!/bin/sh\n" + script);
    std::filesystem::permissions(dir.path() / "pandoc", std::filesystem::perms::owner_all);
}

std::string FakeConverterDir::file(const char* name) const { return readFile(dir.path() / name); }

}  // namespace testing_support
