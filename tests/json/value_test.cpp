#include "json/errors.h"
#include "json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace json = orvane::json;

namespace {

std::string parse_error(std::string_view text)
{
    auto value = json::parse(text);
    return value ? std::string("<no error>") : value.error();
}

std::string describe_text(std::string_view text)
{
    auto value = json::parse(text);
    return value ? json::describe(*value) : "<" + value.error() + ">";
}

}

TEST(JsonDescribe, KindTextsOfParsedValues)
{
    struct Case {
        std::string_view text;
        std::string_view kind;
    };
    const Case cases[] = {
        { "null", "null" },
        { "true", "boolean `true`" },
        { "false", "boolean `false`" },
        { "0", "integer `0`" },
        { "-5", "integer `-5`" },
        { "18446744073709551615", "integer `18446744073709551615`" },
        { "-9223372036854775808", "integer `-9223372036854775808`" },
        { "30.0", "floating point `30.0`" },
        { "-0", "floating point `-0.0`" },
        { "1.5", "floating point `1.5`" },
        { "-2.5", "floating point `-2.5`" },
        { "0.00001", "floating point `0.00001`" },
        { "1e-6", "floating point `1e-6`" },
        { "1e15", "floating point `1000000000000000.0`" },
        { "1e16", "floating point `1e+16`" },
        { "1e21", "floating point `1e+21`" },
        { "2.5e-300", "floating point `2.5e-300`" },
        { "0.1", "floating point `0.1`" },
        { "123.456", "floating point `123.456`" },
        { "18446744073709551616", "floating point `1.8446744073709552e+19`" },
        { "-9223372036854775809", "floating point `-9.223372036854776e+18`" },
        { "1e-400", "floating point `0.0`" },
        { R"("a\"b")", R"(string "a\"b")" },
        { R"("back\\slash\ttab\u0001")", R"(string "back\\slash\ttab\u{1}")" },
        { R"("日本")", R"(string "日本")" },
        { "[]", "sequence" },
        { "{}", "map" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_text(c.text), c.kind) << c.text;
}

TEST(JsonNumbers, KindsAtTheRangeEdges)
{
    struct Case {
        std::string_view text;
        json::Value::Kind kind;
    };
    const Case cases[] = {
        { "18446744073709551615", json::Value::Kind::u64 },
        { "18446744073709551616", json::Value::Kind::f64 },
        { "-9223372036854775808", json::Value::Kind::i64 },
        { "-9223372036854775809", json::Value::Kind::f64 },
        { "-0", json::Value::Kind::f64 },
        { "0", json::Value::Kind::u64 },
        { "5.0", json::Value::Kind::f64 },
        { "1e3", json::Value::Kind::f64 },
    };
    for (const auto& c : cases) {
        auto value = json::parse(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->kind(), c.kind) << c.text;
    }
    EXPECT_EQ(json::parse("18446744073709551615")->as_u64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(json::parse("-9223372036854775808")->as_i64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(std::signbit(json::parse("-0")->as_f64()));
    // Correct rounding, not an accumulated product of powers of ten.
    EXPECT_EQ(json::parse("2.2250738585072014e-308")->as_f64(), std::numeric_limits<double>::min());
}

TEST(JsonReaderErrors, SyntaxTextsAndPositions)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "  \n ", "EOF while parsing a value at line 2 column 1" },
        { R"({"a":1,})", "trailing comma at line 1 column 8" },
        { "[1,]", "trailing comma at line 1 column 4" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8" },
        { R"({"a" 1})", "expected `:` at line 1 column 6" },
        { "{1:2}", "key must be a string at line 1 column 2" },
        { "{,}", "key must be a string at line 1 column 2" },
        { "[", "EOF while parsing a list at line 1 column 1" },
        { "[1,", "EOF while parsing a value at line 1 column 3" },
        { R"({"a")", "EOF while parsing an object at line 1 column 4" },
        { R"({"a":1)", "EOF while parsing an object at line 1 column 6" },
        { R"("abc)", "EOF while parsing a string at line 1 column 4" },
        { "tru", "EOF while parsing a value at line 1 column 3" },
        { "trux", "expected ident at line 1 column 4" },
        { "nul1", "expected ident at line 1 column 4" },
        { "x", "expected value at line 1 column 1" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        { "01", "invalid number at line 1 column 2" },
        { "-a", "invalid number at line 1 column 2" },
        { "1.x", "invalid number at line 1 column 3" },
        { "1.", "EOF while parsing a value at line 1 column 2" },
        { "1e", "EOF while parsing a value at line 1 column 2" },
        { "1e+x", "invalid number at line 1 column 4" },
        { "1e400", "number out of range at line 1 column 5" },
        { "-1e400", "number out of range at line 1 column 6" },
        { R"("\x")", "invalid escape at line 1 column 3" },
        { R"("\u12G4")", "invalid escape at line 1 column 7" },
        { R"("\u12")", "EOF while parsing a string at line 1 column 6" },
        { R"("\ud800")", "unexpected end of hex escape at line 1 column 8" },
        { R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9" },
        { R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13" },
        { R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7" },
        { std::string_view("\"a\0b\"", 5),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
        { "\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2" },
        { "\"\xC3\x28\"", "invalid unicode code point at line 1 column 4" },
        { "{}{}", "trailing characters at line 1 column 3" },
        { "1 2", "trailing characters at line 1 column 3" },
        { "[1,\n  2,\n  x]", "expected value at line 3 column 3" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReaderErrors, NestingLimit)
{
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(json::parse(nested(127)));
    EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(parse_error(nested(129)), "recursion limit exceeded at line 1 column 128");
    // Depth is given back on leaving: many siblings at depth 100 are fine.
    std::string wide = std::string(100, '[') + "[],[],[],[]" + std::string(100, ']');
    EXPECT_TRUE(json::parse(wide));
}

TEST(JsonStrings, EscapesResolve)
{
    auto value = json::parse(R"("a\"\\\/\b\f\n\r\t\u00e9\u65e5\ud83d\ude00z")");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->as_string(), "a\"\\/\b\f\n\r\t\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z");
    // A key and a value with escapes in one object: the scratch buffer of one
    // must not clobber the other.
    auto object = json::parse(R"({"k\u0065y":"v\u0061lue","plain":"x"})");
    ASSERT_TRUE(object);
    ASSERT_NE(object->find("key"), nullptr);
    EXPECT_EQ(object->find("key")->as_string(), "value");
    EXPECT_EQ(object->find("plain")->as_string(), "x");
}

TEST(JsonObjects, OrderAndRepeatedKeys)
{
    auto value = json::parse(R"({"b":1,"a":2,"B":3,"b":4,"_":5,"a":6})");
    ASSERT_TRUE(value);
    std::vector<std::string> text_order;
    for (const auto& member : value->as_object())
        text_order.push_back(member.key + "=" + std::to_string(member.value.as_u64()));
    EXPECT_EQ(text_order, (std::vector<std::string> { "b=4", "a=6", "B=3", "_=5" }));
    std::vector<std::string> sorted;
    for (const auto* member : value->sorted_members())
        sorted.push_back(member->key);
    EXPECT_EQ(sorted, (std::vector<std::string> { "B", "_", "a", "b" }));
}

TEST(JsonValue, StructureRoundTrip)
{
    auto value = json::parse(R"( [ null , true , {"x" : [1, -2, 3.5, "s"]} , [] , {} ] )");
    ASSERT_TRUE(value);
    json::Value expected = json::Value::Array {
        nullptr,
        true,
        json::Value(json::Value::Object { { "x", json::Value::Array { 1, -2, 3.5, "s" } } }),
        json::Value::Array {},
        json::Value(json::Value::Object {}),
    };
    EXPECT_EQ(*value, expected);
}

TEST(JsonMessages, Builders)
{
    EXPECT_EQ(json::invalid_type(json::kind_integer(std::int64_t { -5 }), json::expected::u64),
        "invalid type: integer `-5`, expected u64");
    EXPECT_EQ(json::invalid_value(json::kind_integer(std::uint64_t { 70000 }), json::expected::u16),
        "invalid value: integer `70000`, expected u16");
    EXPECT_EQ(
        json::invalid_length(3, "an array of length 4"), "invalid length 3, expected an array of length 4");
    EXPECT_EQ(json::duplicate_field("x"), "duplicate field `x`");
    EXPECT_EQ(json::missing_field("sound"), "missing field `sound`");
}
