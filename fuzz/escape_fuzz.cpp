// The HTML writer: text and attribute escaping, raw and fixed output, integers and
// absent texts, in any order and size, through its buffer into a sink.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "content/page.hpp"
#include "fuzz_check.hpp"
#include "views/html_writer.hpp"

namespace {

using Entity = std::pair<std::string_view, char>;
const std::vector<Entity> TEXT_ENTITIES = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#13;", '\r'}, {"&#10;", '\n'},
};
const std::vector<Entity> ATTRIBUTE_ENTITIES = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#13;", '\r'}, {"&#10;", '\n'}, {"&quot;", '"'}, {"&#39;", '\''},
};

// Collects the body and checks the buffer's promise: the sink gets copies of at most
// one buffer, or a caller's own bytes, handed over whole.
class CheckingSink : public BodySink {
public:
    void write(std::string_view bytes) override
    {
        FUZZ_CHECK(!bytes.empty() && bytes.size() <= HtmlWriter::BUFFER_SIZE);
        body.append(bytes);
    }
    void writeStable(std::string_view bytes) override
    {
        FUZZ_CHECK(bytes.data() == lastStable.data() && bytes.size() == lastStable.size());
        FUZZ_CHECK(bytes.size() >= HtmlWriter::DIRECT_WRITE_SIZE - HtmlWriter::BUFFER_SIZE);
        body.append(bytes);
    }

    std::string body;
    std::string_view lastStable;  // what the writer was last given as fixed or raw
};

// The escaped output decoded again; every "&" must begin one of the entities, and
// nothing an entity stands for may appear unescaped.
std::string unescape(std::string_view escaped, const std::vector<Entity>& entities)
{
    std::string plain;
    for (std::size_t at = 0; at < escaped.size();) {
        for (const auto& [entity, character] : entities)
            FUZZ_CHECK(escaped[at] != character || character == '&');
        if (escaped[at] != '&') {
            plain += escaped[at++];
            continue;
        }
        bool known = false;
        for (const auto& [entity, character] : entities) {
            if (escaped.substr(at).starts_with(entity)) {
                plain += character;
                at += entity.size();
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known);
    }
    return plain;
}

// kMaxValue is the name ConsumeEnum wants.
enum class Write { text, attr, raw, fixed, integer, absentText, absentAttr, absentRaw, kMaxValue = absentRaw };

// One write into `out`; what it must have written, checked against `written`.
struct Step {
    Write kind;
    std::string value;
    long number = 0;

    void apply(HtmlWriter& out, CheckingSink& sink) const
    {
        switch (kind) {
        case Write::text: out.text(value); break;
        case Write::attr: out.attr(value); break;
        case Write::raw: sink.lastStable = value; out.raw(value); break;
        case Write::fixed: sink.lastStable = value; out.fixed(value); break;
        case Write::integer: out.integer(number); break;
        case Write::absentText: out.text(Text()); break;
        case Write::absentAttr: out.attr(Text()); break;
        case Write::absentRaw: out.raw(Text()); break;
        }
    }

    void check(std::string_view written) const
    {
        switch (kind) {
        case Write::text: FUZZ_CHECK(unescape(written, TEXT_ENTITIES) == value); break;
        case Write::attr: FUZZ_CHECK(unescape(written, ATTRIBUTE_ENTITIES) == value); break;
        case Write::raw:
        case Write::fixed: FUZZ_CHECK(written == value); break;
        case Write::integer: FUZZ_CHECK(written == std::to_string(number)); break;
        case Write::absentText:
        case Write::absentAttr:
        case Write::absentRaw: FUZZ_CHECK(written.empty()); break;
        }
    }
};

std::vector<Step> readSteps(FuzzedDataProvider& input)
{
    std::vector<Step> steps;
    while (input.remaining_bytes() > 0) {
        Step step{input.ConsumeEnum<Write>(), {}};
        if (step.kind == Write::integer) {
            step.number = input.ConsumeIntegral<long>();
        } else {
            step.value = input.ConsumeRandomLengthString(4096);
            // A few repeats reach the sizes that go past the buffer without a long input.
            const auto repeats = input.ConsumeIntegralInRange<std::size_t>(1, 8);
            const std::string once = step.value;
            for (std::size_t i = 1; i < repeats; ++i)
                step.value += once;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::vector<Step> steps = readSteps(input);

    // Each step alone, flushed after it, and then all of them through one buffer.
    std::string separately;
    for (const Step& step : steps) {
        CheckingSink sink;
        HtmlWriter out(sink);
        step.apply(out, sink);
        out.flush();
        step.check(sink.body);
        separately += sink.body;
    }

    CheckingSink sink;
    HtmlWriter out(sink);
    for (const Step& step : steps)
        step.apply(out, sink);
    out.flush();
    FUZZ_CHECK(sink.body == separately);
    return 0;
}
