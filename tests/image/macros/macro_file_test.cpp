#include "image/macros/macro_file.h"

#include <gtest/gtest.h>

namespace orvane::image::macros {
namespace {

    TEST(MacroFile, ReadsTheObjectAndThePositionalForm)
    {
        const MacroFile a { "A", 1, "{}" };
        struct Case {
            const char* text;
            MacroFile expected;
        };
        const Case cases[] = {
            { R"({"name":"A","createdUnixMs":1,"content":"{}"})", a },
            { R"( {"content":"{}","createdUnixMs":1,"name":"A"} )", a },
            { R"({"name":"A","v":[1,{"x":null}],"createdUnixMs":1,"content":"{}"})", a },
            { R"({"name":"A","createdUnixMs":-5,"content":"{}"})", { "A", -5, "{}" } },
            { R"({"name":"A","createdUnixMs":9223372036854775807,"content":""})", { "A", INT64_MAX, "" } },
            { R"(["A", 1, "{}"])", a },
        };
        for (const auto& c : cases) {
            auto read = macro_file_from_json(c.text);
            ASSERT_TRUE(read) << c.text << ": " << read.error();
            EXPECT_EQ(*read, c.expected) << c.text;
        }
    }

    TEST(MacroFile, RefusesWithTheReadersTexts)
    {
        struct Case {
            const char* text;
            const char* error;
        };
        const Case cases[] = {
            // Only the first missing field is named, in declaration order.
            { R"({"name":"A"})", "missing field `createdUnixMs` at line 1 column 12" },
            { R"({"content":"x"})", "missing field `name` at line 1 column 15" },
            { R"({"name":"A","name":"A","createdUnixMs":1,"content":""})", "duplicate field `name` at line 1 column 18" },
            { R"({"name":"A","createdUnixMs":1.5,"content":""})",
                "invalid type: floating point `1.5`, expected i64 at line 1 column 31" },
            { R"({"name":"A","createdUnixMs":"1","content":""})",
                "invalid type: string \"1\", expected i64 at line 1 column 31" },
            { R"({"name":"A","createdUnixMs":9223372036854775808,"content":""})",
                "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 47" },
            { R"({"name":5,"createdUnixMs":1,"content":""})", "invalid type: integer `5`, expected a string at line 1 column 9" },
            { R"(["A", 1])", "invalid length 2, expected struct MacroFile with 3 elements at line 1 column 8" },
            { R"(["A", 1, "", 4])", "trailing characters at line 1 column 14" },
            { R"("A")", "invalid type: string \"A\", expected struct MacroFile at line 1 column 3" },
            { R"({"name":"A","createdUnixMs":1,"content":""} x)", "trailing characters at line 1 column 45" },
            { R"({"name":"A","createdUnixMs":1,"content":""},)", "trailing characters at line 1 column 44" },
            { "", "EOF while parsing a value at line 1 column 0" },
        };
        for (const auto& c : cases) {
            auto read = macro_file_from_json(c.text);
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error(), c.error) << c.text;
        }
    }

    TEST(MacroFile, WritesCompactInKeyOrderAndReadsItBack)
    {
        MacroFile macro { "My \"macro\"", 1700000000000, R"({"items":[1,2]})" };
        std::string text = macro_file_to_json(macro);
        EXPECT_EQ(text, R"({"name":"My \"macro\"","createdUnixMs":1700000000000,"content":"{\"items\":[1,2]}"})");
        EXPECT_EQ(macro_file_from_json(text), macro);
    }

}
}
