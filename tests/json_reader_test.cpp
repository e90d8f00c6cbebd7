/*
 * Checks the JSON reader through tables of texts. Each well-formed text is parsed, Lookup walks to
 * one value in the tree, and Describe turns that value into a line to compare, so a single string
 * covers both kind and content. Each malformed text must throw with the exact byte offset in its
 * message. The last checks compare addresses, to show that lookups return the stored members and
 * not copies.
 */
#include "json_reader.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The value at a path of member names and array indices separated by '/'; "" is the document.
// A missing member is the null value, as operator[] gives it.
const TJson* Lookup(const TJson& document, const std::string& path)
{
    const TJson* value = &document;
    std::size_t at = 0;
    while (at < path.size()) {
        // find gives npos for the last step, and min turns that into the end of the path. at then
        // becomes one past the size, which ends the loop.
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string step = path.substr(at, end - at);
        at = end + 1;
        if (value->Kind == TJson::TKind::Array) {
            // A step into an array must be a number, or stoul throws. An index past the end gives
            // nullptr, which the test's ASSERT_NE reports.
            const std::size_t index = std::stoul(step);
            if (index >= value->Items.size())
                return nullptr;
            value = &value->Items[index];
        } else {
            // Also taken for scalars and null, which have no members, so "b/missing/deeper" runs
            // on to the null value instead of failing.
            value = &(*value)[step];
        }
    }
    return value;
}

// A value's kind and content in one line: scalars as they read, arrays and objects by their size.
std::string Describe(const TJson& value)
{
    switch (value.Kind) {
    case TJson::TKind::Null:
        return "null";
    case TJson::TKind::Bool:
        return value.Bool ? "true" : "false";
    case TJson::TKind::Number: {
        char digits[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, so -2.5e1 becomes "-25". It adds no terminating zero, hence the string built up
        // to result.ptr.
        const auto result = std::to_chars(digits, digits + sizeof digits, value.Number);
        return "number " + std::string(digits, result.ptr);
    }
    case TJson::TKind::String:
        return "string " + value.Text;
    case TJson::TKind::Array:
        return "array of " + std::to_string(value.Items.size());
    case TJson::TKind::Object:
        return "object of " + std::to_string(value.Members.size());
    }
    // Reached only if Kind holds none of the enumerators.
    return "?";
}

// Nests a value in depth arrays.
std::string Nested(int depth, const std::string& inner)
{
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

TEST(JsonReader, ReadsValuesAndEscapesAndRefusesMalformedText)
{
    // The collada and obj manifests' readers were tried on these two.
    const std::string both = R"({"a": [1, -2.5e1, true, false, null], "b": {"c": "x\"\\\u00e9\ud83d\ude00"}, "d": []})";
    const std::string spaced = R"( {"a": [1, -2.5e1, true, null], "b": {"c": "x\"y\u00e9\n"}, "d": false} )";
    // Texts written as raw strings hand their backslashes to the parser, while Expected holds the
    // decoded UTF-8 bytes. Nested(64, "7") is the deepest nesting accepted, the counterpart of
    // Nested(65, "") below.
    const struct {
        std::string Text;
        std::string Path;
        std::string Expected;
    } values[] = {
        {both, "", "object of 3"},
        {both, "a", "array of 5"},
        {both, "a/0", "number 1"},
        {both, "a/1", "number -25"},
        {both, "a/2", "true"},
        {both, "a/3", "false"},
        {both, "a/4", "null"},
        {both, "b/c", "string x\"\\\xc3\xa9\xf0\x9f\x98\x80"},
        {both, "d", "array of 0"},
        {spaced, "a", "array of 4"},
        {spaced, "a/1", "number -25"},
        {spaced, "a/2", "true"},
        {spaced, "a/3", "null"},
        {spaced, "b/c", "string x\"y\xc3\xa9\n"},
        {spaced, "d", "false"},
        {spaced, "missing", "null"},
        {spaced, "b/missing/deeper", "null"},
        {"0", "", "number 0"},
        {"12.5e-1", "", "number 1.25"},
        {"1E+2", "", "number 100"},
        {"\t\r\n\"\" ", "", "string "},
        {R"("\/\b\f\r\t\u0041\u00FF\u20ac")", "", "string /\b\f\r\tA\xc3\xbf\xe2\x82\xac"},
        {"{}", "", "object of 0"},
        {R"({"k": 1, "k": 2})", "k", "number 1"},
        {Nested(64, "7"), "", "array of 1"},
    };
    for (const auto& c : values) {
        SCOPED_TRACE(c.Text + " at \"" + c.Path + "\"");
        TJson document;
        ASSERT_NO_THROW(document = ParseJson(c.Text));
        // Points into document, or to the shared null value, so document has to stay alive until
        // the comparison.
        const TJson* value = Lookup(document, c.Path);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(Describe(*value), c.Expected);
    }

    // Offset is where the parser stands when it gives up. Text that ends too soon fails at its
    // length, as "[" does at 1. An unpaired surrogate fails just after the last escape read: byte
    // 7 after one, 13 after two.
    const struct {
        std::string Text;
        std::size_t Offset;
    } malformed[] = {
        {"", 0},
        {"{", 1},
        {"[", 1},
        {"[1,]", 3},
        {"[1 2]", 3},
        {R"({"a" 1})", 5},
        {R"({"a": 1,})", 8},
        {"{1: 2}", 1},
        {"\"abc", 4},
        {"[1] 2", 4},
        {"tru", 0},
        {"nul", 0},
        {"+1", 0},
        {"01", 1},
        {"1.", 2},
        {".5", 0},
        {"-", 1},
        {"1e", 2},
        {"1e400", 0},
        {"inf", 0},
        {"\"a\nb\"", 2},
        {R"("\x")", 2},
        {R"("\u12")", 3},
        {R"("\u12g4")", 3},
        {R"("\ud83d")", 7},
        {R"("\ud83dx")", 7},
        {R"("\ud83d\u0041")", 13},
        {R"("\ude00")", 7},
        {Nested(65, ""), 64},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.Text);
        // Caught by hand instead of with EXPECT_THROW because the message has to be examined.
        try {
            ParseJson(c.Text);
            ADD_FAILURE() << "read malformed JSON";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            // rfind from position 0 can match only at the start, which makes this a prefix test.
            // The colon after the number keeps offset 1 from matching 13.
            EXPECT_EQ(message.rfind("JSON at byte " + std::to_string(c.Offset) + ": ", 0), 0u) << message;
        }
    }

    const TJson document = ParseJson(spaced);
    EXPECT_EQ(document.Find("d"), &document.Members[2].second);
    EXPECT_EQ(document.Find("missing"), nullptr);
    // "a" is an array here, so it has no members to find.
    EXPECT_EQ(document["a"].Find("a"), nullptr);
    EXPECT_EQ(&document.At("b"), &document.Members[1].second);
    EXPECT_THROW(document.At("missing"), std::runtime_error);
}

} // namespace
