#include "json/text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace orvane::json;

TEST(QuotedText, EachByteClassUnderBothEscapes)
{
    struct Case {
        std::string text;
        std::string as_json;
        std::string as_value;
    };
    std::vector<Case> const cases {
        { "", R"("")", R"("")" },
        { std::string("a\0b", 3), R"("a\u0000b")", R"("a\0b")" },
        { "\x01\x1f", R"("\u0001\u001f")", R"("\u{1}\u{1f}")" },
        { "\b\f", R"("\b\f")", R"("\u{8}\u{c}")" },
        { "\"\\\n\r\t", R"("\"\\\n\r\t")", R"("\"\\\n\r\t")" },
        { "\x7f / ~", "\"\x7f / ~\"", R"("\u{7f} / ~")" },
        { "\u00e9\u732b\U0001F600", "\"\u00e9\u732b\U0001F600\"", "\"\u00e9\u732b\U0001F600\"" },
        { "plain run then \"", R"("plain run then \"")", R"("plain run then \"")" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.as_json);
        std::string json = "x=";
        append_quoted(json, c.text, Escapes::json);
        EXPECT_EQ(json, "x=" + c.as_json);
        // The JSON form is what a JSON reader gives back as the same text.
        EXPECT_EQ(nlohmann::json::parse(c.as_json).get<std::string>(), c.text);
        std::string value;
        append_quoted(value, c.text, Escapes::quoted_value);
        EXPECT_EQ(value, c.as_value);
    }
}

TEST(QuotedText, WellFormedUtf8)
{
    struct Case {
        std::string text;
        bool well_formed;
    };
    std::vector<Case> const cases {
        { "", true },
        { "ascii", true },
        { "\xc2\x80", true }, // U+0080, the first two-byte character
        { "\xef\xbf\xbf", true }, // U+FFFF
        { "\xf4\x8f\xbf\xbf", true }, // U+10FFFF, the last one
        { "\xc0\xaf", false }, // overlong "/"
        { "\xe0\x80\xaf", false }, // overlong in three bytes
        { "\xed\xa0\x80", false }, // a surrogate
        { "\xf4\x90\x80\x80", false }, // past U+10FFFF
        { "\xe3\x81", false }, // cut short
        { "\x80", false }, // a lone continuation byte
        { "ok\xff", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_well_formed_utf8(c.text), c.well_formed) << testing::PrintToString(c.text);
}
