#pragma once
// Rendering a view into memory and comparing it with an expected document.

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "views/html_writer.hpp"

// Collects the whole body in a string.
class StringSink : public BodySink {
public:
    void write(std::string_view bytes) override { body.append(bytes); }
    std::string body;
};

// The body a view writes through a fresh writer, flushed at the end as the render path does.
template <class View>
std::string render(View&& view)
{
    StringSink sink;
    HtmlWriter out(sink);
    std::forward<View>(view)(out);
    out.flush();
    return std::move(sink.body);
}

// The expected document at path, read as it is, except that the default domain it
// is written with becomes the domain this build was given.
std::string readExpectedDocument(const std::string& path);

// The expected document tests/data/views/<name>.
inline std::string expectedDocument(std::string_view name)
{
    return readExpectedDocument(std::string(TEST_DATA_DIR) + "/views/" + std::string(name));
}

// Byte for byte equality; on a difference, the first line that differs, tabs and line
// ends made visible.
::testing::AssertionResult sameDocument(const std::string& expected, const std::string& actual);
