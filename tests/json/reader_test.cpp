#include "json/reader.h"

#include <gtest/gtest.h>

namespace json = orvane::json;

namespace {

// Skips one value and reports what follows it, or the error.
std::string skip(std::string_view text, int depth = json::Reader::default_depth)
{
    json::Reader reader(text, depth);
    auto result = reader.skip_value();
    if (!result)
        return result.error().text;
    return "rest=" + std::string(text.substr(reader.offset()));
}

}

TEST(JsonSkip, ConsumesExactlyOneValue)
{
    struct Case {
        std::string_view text;
        std::string_view outcome;
    };
    const Case cases[] = {
        { R"([1, {"a": [true, null, "x\"]"]}, -2.5e3] tail)", "rest= tail" },
        { R"({"k": {}, "l": []},)", "rest=," },
        { R"("s\u0041"])", "rest=]" },
        { "0}", "rest=}" },
        { "[[], [[]], {}]", "rest=" },
        // Malformed values under a skipped key are still errors.
        { "[1,]", "trailing comma at line 1 column 4" },
        { R"({"a":1,})", "trailing comma at line 1 column 8" },
        { "[1", "EOF while parsing a list at line 1 column 2" },
        { R"({"a" 1})", "expected `:` at line 1 column 6" },
        { "{1:1}", "key must be a string at line 1 column 2" },
        { "[tru]", "expected ident at line 1 column 5" },
        { "[01]", "invalid number at line 1 column 3" },
        { R"(["\q"])", "invalid escape at line 1 column 4" },
        { "]", "expected value at line 1 column 1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(skip(c.text), c.outcome) << c.text;
}

TEST(JsonSkip, CountsNestingAgainstTheLimit)
{
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(skip(nested(127)), "rest=");
    EXPECT_EQ(skip(nested(300)), "recursion limit exceeded at line 1 column 128");
    // Levels already taken by the caller count too.
    EXPECT_EQ(skip(nested(3), 3), "recursion limit exceeded at line 1 column 3");
    EXPECT_EQ(skip("[" + nested(4) + "," + nested(4) + "]", 6), "rest=");
}

TEST(JsonReader, MemberWalkAndPlacedErrors)
{
    json::Reader reader(R"({ "a" : 1 ,"b":2 })");
    ASSERT_EQ(reader.peek_after_whitespace(), '{');
    reader.advance();
    bool first = true;
    std::string_view key;
    std::vector<std::string> keys;
    while (true) {
        auto more = reader.next_member(first, key);
        ASSERT_TRUE(more);
        if (!*more)
            break;
        keys.emplace_back(key);
        ASSERT_TRUE(reader.read_colon());
        ASSERT_TRUE(reader.skip_value());
    }
    EXPECT_EQ(keys, (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE(reader.end_object());
    EXPECT_TRUE(reader.end_of_text());
    // An unplaced error takes the current position; a placed one keeps its own.
    EXPECT_EQ(
        reader.place(json::Error { "duplicate field `a`" }).text, "duplicate field `a` at line 1 column 18");
    EXPECT_EQ(reader.place(json::Error { "x at line 9 column 9", true }).text, "x at line 9 column 9");
}

TEST(JsonReader, InvalidTypeIsPlacedAfterScalarsAndBeforeContainers)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        { "null", "invalid type: null, expected u32 at line 1 column 4" },
        { R"("30")", R"(invalid type: string "30", expected u32 at line 1 column 4)" },
        { "1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3" },
        { "[1]", "invalid type: sequence, expected u32 at line 1 column 0" },
        { "{}", "invalid type: map, expected u32 at line 1 column 0" },
        { "nope", "expected ident at line 1 column 2" },
        { "?", "expected value at line 1 column 1" },
    };
    for (const auto& c : cases) {
        json::Reader reader(c.text);
        EXPECT_EQ(reader.invalid_type_here("u32").text, c.error) << c.text;
    }
}
