#pragma once
// A document loaded from one file: a YAML header, "---\n", a Markdown body.
// Page is the kind of plain pages and the base of Article and Project.
//
// Documents are built by load<Doc>(path) and never changed afterwards; the
// collection's map, its display list and any request that renders one share it
// through std::shared_ptr<const Doc>.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <yaml-cpp/yaml.h>

#include "platform/os/child_process.hpp"

// The longest a conversion may take before the converter is killed and the document
// fails to load. The longest real document measured (957 KB) converts in under 6 s,
// and highlighted code at about 45 KB a second, so half a megabyte of it fits too;
// what takes longer is a converter that hangs or input that sends it into a spin.
constexpr std::chrono::seconds CONVERTER_TIME_LIMIT{30};

// A text that may never have been set; absent is not the same as empty.
using Text = std::optional<std::string>;

// The two parts of a document file, split at the first "---\n" wherever it stands.
struct DocumentParts {
    std::string_view header;
    std::string_view body;
};

// Empty when the text holds no delimiter.
std::optional<DocumentParts> splitDocument(std::string_view text);

// The file holds no header delimiter: it is not a document.
class ArticleParseException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds a complete document of kind Doc from the file at path, or raises; the
// converter runs within the bounds.
template <class Doc>
std::shared_ptr<const Doc> load(const std::string& path,
                                const platform::ChildBounds& converter = {CONVERTER_TIME_LIMIT});

class Page {
public:
    virtual ~Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Reads the header's keys; every kind's version calls Page's first.
    virtual void loadHeader(const YAML::Node& headerNode);

    virtual const Text& name() const { return name_; }
    virtual const Text& title() const { return title_; }
    virtual const Text& slug() const { return slug_; }
    virtual const Text& content() const { return content_; }
    virtual const Text& contentSource() const { return contentSource_; }

    // Runs the converter on the Markdown source and returns its HTML. Raises when the
    // converter cannot run, ends with a failure status or by a signal, or does not
    // finish within the bounds' time limit; StopRequested when the stop notice turns
    // readable.
    static std::string parseMarkdown(std::string_view source, std::int32_t shiftHeader = 0,
                                     const platform::ChildBounds& converter = {CONVERTER_TIME_LIMIT});

    template <class Doc>
    friend std::shared_ptr<const Doc> load(const std::string& path, const platform::ChildBounds& converter);

protected:
    Page() = default;

    // The shared construction: name, source, delimiter split, header, conversion.
    // Runs on the whole object, so loadHeader reaches the kind's override.
    virtual void construct(const std::string& path, const platform::ChildBounds& converter);

    Text name_;
    Text slug_;
    Text title_;
    Text content_;
    Text contentSource_;
    std::int32_t headerShift = 1;
};

template <class Doc>
std::shared_ptr<const Doc> load(const std::string& path, const platform::ChildBounds& converter)
{
    std::shared_ptr<Doc> document(new Doc());
    static_cast<Page&>(*document).construct(path, converter);
    return document;
}
