#include "settings/app_settings.h"
#include "settings/hotkeys_decode.h"
#include "json/value.h"

#include <gtest/gtest.h>

namespace orvane::settings {

namespace {

// The outcome of each form over the same text: decoded from text, and from
// the parsed value.
struct Outcome {
    std::expected<Hotkeys, std::string> text;
    std::expected<Hotkeys, std::string> value;
};

Outcome decode(std::string_view text)
{
    json::Reader reader(text);
    auto from_text = hotkeys_deserialize_text(reader);
    Outcome outcome { std::unexpected(std::string()), std::unexpected(std::string()) };
    if (from_text)
        outcome.text = std::move(*from_text);
    else
        outcome.text = std::unexpected(from_text.error().text);
    if (auto parsed = json::parse(text))
        outcome.value = hotkeys_deserialize_value(*parsed);
    else
        outcome.value = std::unexpected("<unparsable: " + parsed.error() + ">");
    return outcome;
}

std::string error_of(const std::expected<Hotkeys, std::string>& result)
{
    return result ? std::string("<decoded>") : result.error();
}

// Missing actions in text and arrays: the nine capture and clipboard actions
// keep their default, the other eight are empty.
Hotkeys per_key_missing()
{
    Hotkeys record = hotkeys_default();
    for (auto member :
        { &Hotkeys::video, &Hotkeys::video_full_screen, &Hotkeys::video_pause, &Hotkeys::video_mute,
            &Hotkeys::video_replay, &Hotkeys::video_replay_save, &Hotkeys::timed, &Hotkeys::show_window })
        record.*member = "";
    return record;
}

std::string strings(int count, std::string_view extra = "")
{
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
    return text + std::string(extra) + "]";
}

}

TEST(HotkeysDecode, MissingActionsByForm)
{
    Hotkeys defaults = hotkeys_default();
    Hotkeys per_key = per_key_missing();
    EXPECT_EQ(per_key.video, "");
    EXPECT_EQ(defaults.video, "Ctrl+Alt+F9");

    auto empty_object = decode("{}");
    EXPECT_EQ(empty_object.text, per_key);
    EXPECT_EQ(empty_object.value, defaults);
    auto empty_array = decode("[]");
    EXPECT_EQ(empty_array.text, per_key);
    EXPECT_EQ(empty_array.value, per_key);

    auto region_only = decode(R"({"region":""})");
    Hotkeys expected_text = per_key;
    expected_text.region = "";
    Hotkeys expected_value = defaults;
    expected_value.region = "";
    EXPECT_EQ(region_only.text, expected_text);
    EXPECT_EQ(region_only.value, expected_value);

    // Seven strings fill region to scroll.
    auto seven = decode(strings(7));
    ASSERT_TRUE(seven.text);
    EXPECT_EQ(seven.text, seven.value);
    EXPECT_EQ(seven.text->region, "k0");
    EXPECT_EQ(seven.text->scroll, "k6");
    EXPECT_EQ(seven.text->video, "");
    EXPECT_EQ(seven.text->show_window, "");
    EXPECT_EQ(seven.text->clipboard_popup, "Ctrl+Alt+KeyV");
}

TEST(HotkeysDecode, EveryKeyGiven)
{
    std::string text = "{";
    Hotkeys expected;
    std::size_t i = 0;
    // In reverse declaration order: order in the object does not matter.
    for (auto key = field_keys<Hotkeys>.rbegin(); key != field_keys<Hotkeys>.rend(); ++key, ++i) {
        text += (i ? ",\"" : "\"") + std::string(*key) + "\":\" " + std::string(*key) + "\"";
        visit_field(expected, field_keys<Hotkeys>.size() - 1 - i,
            [&](const auto&, std::string& value) { value = " " + std::string(*key); });
    }
    text += "}";
    auto outcome = decode(text);
    EXPECT_EQ(outcome.text, expected);
    EXPECT_EQ(outcome.value, expected);

    auto seventeen = decode(strings(17));
    ASSERT_TRUE(seventeen.value);
    EXPECT_EQ(seventeen.text, seventeen.value);
    EXPECT_EQ(seventeen.value->show_window, "k16");
    EXPECT_EQ(seventeen.value->timed, "k15");
}

TEST(HotkeysDecode, KeysMatchExactly)
{
    auto skipped = decode(
        R"({"Region":"x","region ":"y","foo":{"a":[1,{"b":null}]},"video_replay_save2":"z","foo":1})");
    EXPECT_EQ(skipped.text, per_key_missing());
    EXPECT_EQ(skipped.value, hotkeys_default());
    auto escaped = decode(R"({"\u0072egion":"F1"})");
    ASSERT_TRUE(escaped.text);
    EXPECT_EQ(escaped.text->region, "F1");
    EXPECT_EQ(hotkeys_field_index("show_window"), 16u);
    EXPECT_FALSE(hotkeys_field_index("Region"));
}

TEST(HotkeysDecode, Errors)
{
    struct Case {
        std::string text;
        std::string_view text_error;
        std::string_view value_error;
    };
    const Case cases[] = {
        { R"({"region":null})", "invalid type: null, expected a string at line 1 column 14",
            "invalid type: null, expected a string" },
        { R"({"region":5})", "invalid type: integer `5`, expected a string at line 1 column 11",
            "invalid type: integer `5`, expected a string" },
        { R"({"region":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 13",
            "invalid type: floating point `1.5`, expected a string" },
        { R"({"region":true})", "invalid type: boolean `true`, expected a string at line 1 column 14",
            "invalid type: boolean `true`, expected a string" },
        { R"({"region":[]})", "invalid type: sequence, expected a string at line 1 column 10",
            "invalid type: sequence, expected a string" },
        { "null", "invalid type: null, expected struct Hotkeys at line 1 column 4",
            "invalid type: null, expected struct Hotkeys" },
        { R"("F1")", R"(invalid type: string "F1", expected struct Hotkeys at line 1 column 4)",
            R"(invalid type: string "F1", expected struct Hotkeys)" },
        // Text visits keys as written, values in byte order of their keys.
        { R"({"window":1,"ocr":true})", "invalid type: integer `1`, expected a string at line 1 column 11",
            "invalid type: boolean `true`, expected a string" },
        // A repeated key fails before its value is read; in a value the later one replaced the earlier.
        { R"({"region":"a","region":5})", "duplicate field `region` at line 1 column 22",
            "invalid type: integer `5`, expected a string" },
        { R"({"region":"a","region":})", "duplicate field `region` at line 1 column 22", "" },
        // Malformed JSON under an ignored key.
        { R"({"foo":[1,2})", "expected `,` or `]` at line 1 column 12", "" },
        { strings(3, ",5"), "invalid type: integer `5`, expected a string at line 1 column 17",
            "invalid type: integer `5`, expected a string" },
        { strings(18), "trailing characters at line 1 column 94",
            "invalid length 18, expected fewer elements in array" },
        { strings(17, ",5"), "trailing characters at line 1 column 94",
            "invalid length 18, expected fewer elements in array" },
        { strings(17, ","), "trailing comma at line 1 column 94", "" },
        { strings(2, ","), "trailing comma at line 1 column 12", "" },
    };
    for (const auto& c : cases) {
        auto outcome = decode(c.text);
        EXPECT_EQ(error_of(outcome.text), c.text_error) << c.text;
        if (!c.value_error.empty()) {
            EXPECT_EQ(error_of(outcome.value), c.value_error) << c.text;
        }
    }
}

TEST(HotkeysDecode, TextConsumesTheWholeValue)
{
    json::Reader reader(R"( {"region":"a"} , 1)");
    ASSERT_TRUE(hotkeys_deserialize_text(reader));
    EXPECT_EQ(reader.peek_after_whitespace(), ',');
    json::Reader deep("[", 1);
    EXPECT_EQ(hotkeys_deserialize_text(deep).error().text, "recursion limit exceeded at line 1 column 1");
}

}
