#pragma once
// Document files for the content tests: written into a fresh directory, or taken
// from tests/data/content.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/server_process.hpp"

namespace testing_support {

class DocumentFiles {
public:
    // Writes the file and returns its path.
    std::string write(const std::string& name, std::string_view text) const
    {
        dir_.write(name, text);
        return (dir_.path() / name).string();
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

#ifdef TEST_DATA_DIR
inline std::string dataFile(std::string_view name) { return TEST_DATA_DIR "/content/" + std::string(name); }
#endif

// The message of the E that call raises; a test failure when it raises none.
template <class E, class Call>
std::string errorMessage(Call&& call)
{
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error was raised";
    return {};
}

}  // namespace testing_support
