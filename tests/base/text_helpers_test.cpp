#include "base/text_helpers.h"
#include "platform/fakes.h"

#include <functional>
#include <gtest/gtest.h>

namespace orvane::base {
namespace {

    struct Case {
        const char* helper;
        std::function<std::string(std::string_view)> apply;
        std::string_view input;
        std::string_view expected;
    };

    TEST(TextHelpers, Table)
    {
        auto first3 = [](std::string_view text) { return truncate_chars(text, 3); };
        auto first0 = [](std::string_view text) { return truncate_chars(text, 0); };
        const Case cases[] = {
            { "truncate_chars 3", first3, "日本語テキスト", "日本語" },
            { "truncate_chars 3", first3, "ab", "ab" },
            { "truncate_chars 3", first3, "a😀bc", "a😀b" },
            { "truncate_chars 0", first0, "abc", "" },

            { "sanitize", sanitize_file_name_chars, "a/b:c?", "a_b_c_" },
            { "sanitize", sanitize_file_name_chars, "\\*\"<>|", "______" },
            { "sanitize", sanitize_file_name_chars, "tab\there", "tab_here" },
            { "sanitize", sanitize_file_name_chars, "é日", "é日" },
            // DEL and the C1 controls are control characters too; U+00A0 is not.
            { "sanitize", sanitize_file_name_chars, "\x7f|\xc2\x85|\xc2\x9f|\xc2\xa0", "______\xc2\xa0" },

            { "digits_only", digits_only, "no digits", "" },
            { "digits_only", digits_only, "x 007y", "007" },
            { "digits_only", digits_only, "a12b34", "12" },
            { "digits_only", digits_only, "１２3", "3" },

            { "clock_digits_only", clock_digits_only, ">00:01:05<", "00:01:05" },
            { "clock_digits_only", clock_digits_only, ":12", "12" },
            { "clock_digits_only", clock_digits_only, "pos: 1:23:45 of 2:00:00", "1:23:45" },

            { "hex_digits_only", hex_digits_only, "DEADbeefZ", "DEADbeef" },
            { "hex_digits_only", hex_digits_only, " 1A", "" },
            { "hex_digits_only", hex_digits_only, "0x1F", "0" },
            { "hex_digits_only", hex_digits_only, "80070005 more", "80070005" },
            { "hex_digits_only", hex_digits_only, "zz12", "" },

            { "strip_whitespace", strip_whitespace, "My Video: Part 1.mp4", "myvideopart1.mp4" },
            { "strip_whitespace", strip_whitespace, "ＡＢＣ　ｘ", "ａｂｃｘ" },
            { "strip_whitespace", strip_whitespace, "\xc4\xb0stanbul", "i\xcc\x87stanbul" },
            { "strip_whitespace", strip_whitespace,
                "a\xc2\x85\xe1\x9a\x80\xe2\x80\xaf\xe2\x81\x9f"
                "b",
                "ab" },
            { "strip_whitespace", strip_whitespace, "\"*/:<>?\\|x", "x" },
            // Each character alone: a word-final capital sigma still maps to σ.
            { "strip_whitespace", strip_whitespace, "ΟΔΟΣ", "οδοσ" },
            // U+200B is not white space and stays.
            { "strip_whitespace", strip_whitespace,
                "a\xe2\x80\x8b"
                "b",
                "a\xe2\x80\x8b"
                "b" },

            { "device_name_slug", device_name_slug, "DESKTOP-ÄB 1", "DESKTOP--B-1" },
            { "device_name_slug", device_name_slug, "日本", "--" },
            { "device_name_slug", device_name_slug, "a😀", "a-" },
        };
        for (auto& c : cases)
            EXPECT_EQ(c.apply(c.input), c.expected) << c.helper << " of \"" << c.input << "\"";
    }

    TEST(TextHelpers, IllFormedBytesCountAsOneReplacementCharacter)
    {
        EXPECT_EQ(truncate_chars("\xff"
                                 "abc",
                      2),
            "\xEF\xBF\xBD"
            "a");
        EXPECT_EQ(device_name_slug("a\xe6\x97"
                                   "b"),
            "a-b");
        EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // an encoded surrogate
        EXPECT_TRUE(is_valid_utf8("日本"));
    }

    TEST(TextHelpers, TruncateBytesEndsOnACharacterBoundary)
    {
        EXPECT_EQ(truncate_bytes("abcdef", 6), "abcdef");
        EXPECT_EQ(truncate_bytes("abcdef", 3), "abc");
        // "日" is three bytes: a cut inside it drops it whole.
        EXPECT_EQ(truncate_bytes("ab日c", 4), "ab");
        EXPECT_EQ(truncate_bytes("ab日c", 5), "ab日");
        EXPECT_EQ(truncate_bytes("ab日", 2), "ab");
    }

    TEST(TextHelpers, TrimWhiteSpaceUsesTheUnicodeProperty)
    {
        EXPECT_EQ(trim_white_space(" \t\u3000 x y\u00a0\n"), "x y");
        EXPECT_EQ(trim_white_space("\u2003"), "");
        EXPECT_EQ(trim_white_space("日"), "日");
    }

    TEST(TextHelpers, NowMsIsZeroBeforeTheEpoch)
    {
        testing::FakeClock clock;
        clock.set_wall(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'234'567'890'123)));
        EXPECT_EQ(now_ms(clock), 1'234'567'890'123u);
        clock.set_wall(std::chrono::system_clock::time_point(std::chrono::milliseconds(-5)));
        EXPECT_EQ(now_ms(clock), 0u);
    }

}
}
