/*
 * Checks the escaping of HtmlWriter and the way it hands bytes to its sink. The escaping tests go
 * through render and look only at the final string. The buffering tests use a RecordingSink, which
 * keeps the sink calls in order, so that the size of each piece and the choice between write and
 * writeStable can be checked. Their numbers follow from BUFFER_SIZE, 1024, and DIRECT_WRITE_SIZE,
 * 2048, and have to change with them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/page.hpp"
#include "support/view_rendering.hpp"
#include "views/html_writer.hpp"

namespace {

struct EscapingCase {
    const char* name;
    std::string value;
    std::string asText;
    std::string asAttribute;
};

// The two expected results differ only where the value holds a quote or an apostrophe. In the long
// case "<" is byte 15, the last of the first block of sixteen, the double quote is byte 32, the
// first of the third, and the apostrophe is byte 50, which is left over for the search byte by
// byte.
const std::vector<EscapingCase> ESCAPING_CASES = {
    {"plain", "webstek", "webstek", "webstek"},
    {"empty", "", "", ""},
    {"less than", "a<b", "a&lt;b", "a&lt;b"},
    {"ampersand", "tea & biscuits", "tea &amp; biscuits", "tea &amp; biscuits"},
    {"greater than", "b>a", "b&gt;a", "b&gt;a"},
    {"an entity stays text", "&amp;", "&amp;amp;", "&amp;amp;"},
    {"double quote", "say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
    {"apostrophe", "Tovik's", "Tovik's", "Tovik&#39;s"},
    {"CR LF", "one\r\ntwo", "one&#13;&#10;two", "one&#13;&#10;two"},
    {"lone line feed", "\n", "&#10;", "&#10;"},
    {"tab and control character", "a\tb\x01", "a\tb\x01", "a\tb\x01"},
    {"accented letter, spacing accent, currency", "caf\u00e9 \u00b4 \u20ac5 \u00a3",
     "caf\u00e9 \u00b4 \u20ac5 \u00a3", "caf\u00e9 \u00b4 \u20ac5 \u00a3"},
    {"outside the basic plane", "\U0001F600", "\U0001F600", "\U0001F600"},
    {"all at once, at both ends", "<\"'&\r\n'\">", "&lt;\"'&amp;&#13;&#10;'\"&gt;",
     "&lt;&quot;&#39;&amp;&#13;&#10;&#39;&quot;&gt;"},
    // Long values are searched sixteen bytes at a time: specials on both sides of those edges.
    {"long, specials around every sixteenth byte", "0123456789abcde<f0123456789abcde\"&0123456789abcdef'",
     "0123456789abcde&lt;f0123456789abcde\"&amp;0123456789abcdef'",
     "0123456789abcde&lt;f0123456789abcde&quot;&amp;0123456789abcdef&#39;"},
    {"long without specials, with bytes above 127", "\u00e9t\u00e9 \u00e0 la plage, sans rien \u00e0 \u00e9chapper",
     "\u00e9t\u00e9 \u00e0 la plage, sans rien \u00e0 \u00e9chapper",
     "\u00e9t\u00e9 \u00e0 la plage, sans rien \u00e0 \u00e9chapper"},
};

TEST(HtmlWriterTest, EscapesTextAndAttributeValues)
{
    for (const EscapingCase& c : ESCAPING_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render([&](HtmlWriter& out) { out.text(c.value); }), c.asText);
        EXPECT_EQ(render([&](HtmlWriter& out) { out.attr(c.value); }), c.asAttribute);
        // Wrapped in a Text, the value takes the template overload, which must escape exactly as
        // the string_view one does.
        EXPECT_EQ(render([&](HtmlWriter& out) { out.text(Text(c.value)); }), c.asText);
        EXPECT_EQ(render([&](HtmlWriter& out) { out.attr(Text(c.value)); }), c.asAttribute);
    }
}

TEST(HtmlWriterTest, WritesFixedTextAndRawOutputUnchanged)
{
    const std::string markup = "<p class=\"x\">unbalanced <b>&amp; 'quoted'</i>\r\n";
    EXPECT_EQ(render([&](HtmlWriter& out) { out.raw(markup); }), markup);
    // The temporary Text is gone before render flushes. Its bytes are in the buffer by then, since
    // the markup is far shorter than the 1024 free bytes.
    EXPECT_EQ(render([&](HtmlWriter& out) { out.raw(Text(markup)); }), markup);
    EXPECT_EQ(render([](HtmlWriter& out) { out.fixed("&copy; <br/>\n\t\"'"); }), "&copy; <br/>\n\t\"'");
}

TEST(HtmlWriterTest, AbsentTextWritesNothingAndKeepsTheTextAroundIt)
{
    const Text absent;
    EXPECT_EQ(render([&](HtmlWriter& out) {
                  out.fixed("<h1>");
                  out.text(absent);
                  out.attr(absent);
                  out.raw(absent);
                  out.fixed("</h1>");
              }),
              "<h1></h1>");
}

TEST(HtmlWriterTest, WritesIntegersInDecimal)
{
    EXPECT_EQ(render([](HtmlWriter& out) { out.integer(404); }), "404");
    EXPECT_EQ(render([](HtmlWriter& out) { out.integer(0); }), "0");
    EXPECT_EQ(render([](HtmlWriter& out) { out.integer(-7); }), "-7");
    // The largest 64-bit long: 19 digits, within the 24 characters integer sets aside.
    EXPECT_EQ(render([](HtmlWriter& out) { out.integer(9223372036854775807L); }), "9223372036854775807");
}

// Every call the writer makes, in order.
class RecordingSink : public BodySink {
public:
    // The address is kept beside a copy of the bytes: the copy because the writer reuses its
    // buffer after write, the address to prove that a stable write was not copied. For a buffered
    // write the address must not be read later.
    struct Call {
        bool stable;
        const char* data;
        std::string bytes;
    };

    void write(std::string_view bytes) override { calls.push_back({false, bytes.data(), std::string(bytes)}); }
    // Overridden because the base class forwards to write, which would hide which path the writer
    // took.
    void writeStable(std::string_view bytes) override { calls.push_back({true, bytes.data(), std::string(bytes)}); }

    std::vector<Call> calls;
};

// The size of each piece in order, with a failure reported for any that came through writeStable.
// EXPECT is needed here, as the ASSERT macros cannot be used in a function that returns a value.
std::vector<std::size_t> copiedSizes(const RecordingSink& sink)
{
    std::vector<std::size_t> sizes;
    for (const auto& call : sink.calls) {
        EXPECT_FALSE(call.stable);
        sizes.push_back(call.bytes.size());
    }
    return sizes;
}

TEST(HtmlWriterTest, SmallWritesArriveInPiecesOfTheBufferSize)
{
    RecordingSink sink;
    HtmlWriter out(sink);
    std::string expected;
    // Each round writes 4 + 7 + 5 = 16 bytes, 4000 in all. Every 64th round fills the buffer
    // exactly, and a full buffer is sent at once, so three pieces are out before the flush and 928
    // bytes remain.
    for (int i = 0; i < 250; ++i) {
        out.fixed("<li>");
        out.text("a&b");
        out.raw("</li>");
        expected += "<li>a&amp;b</li>";
    }
    EXPECT_EQ(copiedSizes(sink), (std::vector<std::size_t>{1024, 1024, 1024}));
    out.flush();
    out.flush();  // an empty buffer hands nothing on
    EXPECT_EQ(copiedSizes(sink), (std::vector<std::size_t>{1024, 1024, 1024, expected.size() - 3 * 1024}));
    std::string received;
    for (const auto& call : sink.calls) {
        received += call.bytes;
    }
    EXPECT_EQ(received, expected);
}

TEST(HtmlWriterTest, AWriteReachingTwiceTheBufferSizePassesThroughWithoutCopy)
{
    // 10 + 2038 reaches 2048, the first total that is no longer copied. The buffered 10 bytes have
    // to go out first, or the body would arrive out of order.
    const std::string content(2038, 'c');
    RecordingSink sink;
    HtmlWriter out(sink);
    out.fixed("<section>\n");  // 10 bytes: with the content, 2048
    out.raw(content);
    out.fixed("</section>");
    out.flush();

    // ASSERT, because the lines below index the three calls.
    ASSERT_EQ(sink.calls.size(), 3u);
    EXPECT_FALSE(sink.calls[0].stable);
    EXPECT_EQ(sink.calls[0].bytes, "<section>\n");
    EXPECT_TRUE(sink.calls[1].stable);
    EXPECT_EQ(sink.calls[1].data, content.data());
    EXPECT_EQ(sink.calls[1].bytes.size(), content.size());
    EXPECT_FALSE(sink.calls[2].stable);
    EXPECT_EQ(sink.calls[2].bytes, "</section>");
}

TEST(HtmlWriterTest, AWriteJustBelowTwiceTheBufferSizeIsCopied)
{
    // One byte less gives 2047, so the content is copied: 1014 bytes fill the buffer behind the
    // opening tag, and the other 1023 wait for the flush.
    const std::string content(2037, 'c');
    RecordingSink sink;
    HtmlWriter out(sink);
    out.fixed("<section>\n");
    out.raw(content);
    out.flush();
    EXPECT_EQ(copiedSizes(sink), (std::vector<std::size_t>{1024, 1023}));
}

TEST(HtmlWriterTest, FixedTextTakesTheDirectPathOnAnEmptyBuffer)
{
    const std::string text(2048, 'f');
    RecordingSink sink;
    HtmlWriter out(sink);
    out.fixed(text);
    out.flush();
    // A single call shows that neither the flush before the direct write nor the one at the end
    // hands on an empty piece.
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_TRUE(sink.calls[0].stable);
    EXPECT_EQ(sink.calls[0].data, text.data());
}

TEST(HtmlWriterTest, LargeEscapedValuesAreAlwaysCopied)
{
    // Nothing in the value needs escaping, yet it must not take the direct path: an escaped value
    // need not outlive the call. The two writes make 6000 bytes, five full buffers and 880.
    const std::string value(3000, 'v');
    RecordingSink sink;
    HtmlWriter out(sink);
    out.text(value);
    out.attr(value);
    out.flush();
    EXPECT_EQ(copiedSizes(sink), (std::vector<std::size_t>{1024, 1024, 1024, 1024, 1024, 880}));
}

}  // namespace
