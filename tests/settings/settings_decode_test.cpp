#include "settings/app_settings.h"
#include "settings/settings_decode.h"
#include "settings/settings_support.h"
#include "json/value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane::settings {
using namespace std::literals;
namespace support = testing;

namespace {

std::string text_error(std::string_view text)
{
    auto record = appsettings_deserialize_text(text);
    return record ? std::string("<decoded>") : record.error();
}

std::string value_error(std::string_view text)
{
    auto value = json::parse(text);
    if (!value)
        return "<unparsable: " + value.error() + ">";
    auto record = appsettings_deserialize_value(*value);
    return record ? std::string("<decoded>") : record.error();
}

AppSettings from_text(std::string_view text)
{
    auto record = appsettings_deserialize_text(text);
    EXPECT_TRUE(record) << text << ": " << record.error();
    return record.value_or(AppSettings {});
}

AppSettings from_value(std::string_view text)
{
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    auto record = appsettings_deserialize_value(value.value_or(json::Value {}));
    EXPECT_TRUE(record) << text << ": " << record.error();
    return record.value_or(AppSettings {});
}

// What a decoding of {} or [] gives: the defaults, with the one-time fix-up
// flags unset.
AppSettings decoded_defaults()
{
    AppSettings record = app_settings_default();
    record.video_manual_start_defaulted = false;
    record.hotkeys_video_backfilled = false;
    record.vault_defaults_hardened = false;
    record.hotkeys_scroll_backfilled = false;
    return record;
}

// The record's values as an array in declaration order.
std::string as_array_text(const std::string& object_text, int extra = 0)
{
    auto object = nlohmann::ordered_json::parse(object_text);
    auto array = nlohmann::ordered_json::array();
    for (const auto& item : object.items())
        array.push_back(item.value());
    for (int i = 0; i < extra; ++i)
        array.push_back(nullptr);
    return array.dump();
}

std::string every_key_text()
{
    return support::read_file(support::fixture("every_key.json"));
}

class SettingsDecode : public ::testing::Test {
    support::LocaleEnvironment m_locale;
};

TEST_F(SettingsDecode, TextErrors)
{
    struct Case {
        std::string text;
        std::string_view error;
    };
    const Case cases[] = {
        // The repeated key's value is never read.
        { R"({"theme":"a","theme":"b"})", "duplicate field `theme` at line 1 column 20" },
        { R"({"theme":"a","theme":tru})", "duplicate field `theme` at line 1 column 20" },
        { R"({"theme":"a", "theme"  : "b"})", "duplicate field `theme` at line 1 column 23" },
        { R"({"save_dir":null,"save_dir":"x"})", "duplicate field `save_dir` at line 1 column 27" },
        { R"({"sav\u0065_dir":null,"save_dir":"x"})", "duplicate field `save_dir` at line 1 column 32" },
        { R"({"video_fps":"30"})", R"(invalid type: string "30", expected u32 at line 1 column 17)" },
        { R"({"video_fps":30.0})", "invalid type: floating point `30.0`, expected u32 at line 1 column 17" },
        { R"({"video_fps":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 15" },
        { R"({"video_fps":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 16" },
        { R"({"video_fps":1e400})", "number out of range at line 1 column 18" },
        { R"({"video_min_free_mb":18446744073709551616})",
            "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 41" },
        { R"({"timer_seconds":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 19" },
        { R"({"timer_seconds":4294967296})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 27" },
        { R"({"sync_port":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 18" },
        { R"({"save_slot":true})", "invalid type: boolean `true`, expected u32 at line 1 column 17" },
        { R"({"feedback_sound":1})", "invalid type: integer `1`, expected a boolean at line 1 column 19" },
        { R"({"feedback_sound":"true"})",
            R"(invalid type: string "true", expected a boolean at line 1 column 24)" },
        { R"({"video_capture_enabled":0})",
            "invalid type: integer `0`, expected a boolean at line 1 column 26" },
        { R"({"theme":null})", "invalid type: null, expected a string at line 1 column 13" },
        { R"({"save_dir":5})", "invalid type: integer `5`, expected path string at line 1 column 13" },
        { R"({"last_region":[10,20,300]})",
            "invalid length 3, expected an array of length 4 at line 1 column 26" },
        { R"({"last_region":[]})", "invalid length 0, expected an array of length 4 at line 1 column 17" },
        { R"({"last_region":[1,2,3,4,5]})", "trailing characters at line 1 column 25" },
        { R"({"last_region":[1,2,3,4,]})", "trailing comma at line 1 column 25" },
        { R"({"last_region":[-5,0,100,100]})",
            "invalid value: integer `-5`, expected u32 at line 1 column 18" },
        { R"({"last_region":{}})", "invalid type: map, expected an array of length 4 at line 1 column 15" },
        { R"({"edge_launcher_inner":"ocr"})",
            R"(invalid type: string "ocr", expected a sequence at line 1 column 28)" },
        { R"({"edge_launcher_inner":["ocr",1]})",
            "invalid type: integer `1`, expected a string at line 1 column 31" },
        { R"({"edge_launcher_outer":{"ocr":"clip"}})",
            R"(invalid type: string "clip", expected a sequence at line 1 column 36)" },
        { R"({"editor_macro_shortcuts":[]})", "invalid type: sequence, expected a map at line 1 column 26" },
        { R"({"hotkeys":null})", "invalid type: null, expected struct Hotkeys at line 1 column 15" },
        { R"({"hotkeys":{"region":"a","region":5}})", "duplicate field `region` at line 1 column 33" },
        { R"({"theme":"dark",})", "trailing comma at line 1 column 17" },
        { R"({"theme" "dark"})", "expected `:` at line 1 column 10" },
        { R"({"theme":"dark" "x":1})", "expected `,` or `}` at line 1 column 17" },
        { R"({"theme":"dark")", "EOF while parsing an object at line 1 column 15" },
        { R"({"Theme":[1,2})", "expected `,` or `]` at line 1 column 14" },
        { "{\n  \"theme\": \"dark\",\n  \"video_fps\": \"x\"\n}",
            "invalid type: string \"x\", expected u32 at line 3 column 18" },
        // The entry.
        { "", "EOF while parsing a value at line 1 column 0" },
        { " \t\r\n", "EOF while parsing a value at line 2 column 0" },
        { "null", "invalid type: null, expected struct AppSettings at line 1 column 4" },
        { "5", "invalid type: integer `5`, expected struct AppSettings at line 1 column 1" },
        { R"("x")", R"(invalid type: string "x", expected struct AppSettings at line 1 column 3)" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        { "{}{}", "trailing characters at line 1 column 3" },
        { "{} x", "trailing characters at line 1 column 4" },
        { "{", "EOF while parsing an object at line 1 column 1" },
        // The array form.
        { "[true]", "invalid type: boolean `true`, expected path string at line 1 column 5" },
        { "[null,,null]", "expected value at line 1 column 7" },
        { "[null,null,]", "trailing comma at line 1 column 12" },
        { "[null null]", "expected `,` or `]` at line 1 column 7" },
        { "[null", "EOF while parsing a list at line 1 column 5" },
        { "[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"
          "null,"
          "null,null,null,null,null]",
            "invalid type: null, expected u32 at line 1 column 20" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_error(c.text), c.error) << c.text;
}

TEST_F(SettingsDecode, NestingUnderUnknownKeysCountsAgainstTheLimit)
{
    // The record's object takes one of the 128 levels.
    auto under_unknown
        = [](int depth) { return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}"; };
    EXPECT_EQ(text_error(under_unknown(126)), "<decoded>");
    EXPECT_EQ(text_error(under_unknown(300)), "recursion limit exceeded at line 1 column 132");
}

TEST_F(SettingsDecode, EmptyFormsGiveTheDefaultsWithFixupFlagsUnset)
{
    EXPECT_EQ(from_text("{}"), decoded_defaults());
    EXPECT_EQ(from_text(" [ ] \n"), decoded_defaults());
    EXPECT_EQ(from_value("{}"), decoded_defaults());
    EXPECT_EQ(from_value("[]"), decoded_defaults());
    AppSettings defaults = app_settings_default();
    EXPECT_TRUE(defaults.vault_defaults_hardened);
    EXPECT_TRUE(defaults.hotkeys_scroll_backfilled);
}

TEST_F(SettingsDecode, KeyedValuesInText)
{
    AppSettings record = from_text(R"({
        "video_capture_enabled": false,
        "save_dir": "",
        "save_dir_2": null,
        "sav\u0065_dir_3": "/tmp/x",
        "Theme": "dark", "theme ": {"a": [1, null]}, "save_dir_4": 42, "Theme": 1,
        "video_min_free_mb": 18446744073709551615,
        "vlc_http_port": 65535,
        "last_region": [4294967295, 0, 1, 2],
        "edge_launcher_inner": ["ocr", "ocr"],
        "edge_launcher_outer": {"region": ["full"], "ocr": ["clip"], "ocr": ["translate"]},
        "editor_macro_shortcuts": {"b": "x", "a": "y", "b": "z"},
        "vault_defaults_hardened": true
    })");
    EXPECT_TRUE(record.video_capture_enabled);
    ASSERT_TRUE(record.save_dir);
    EXPECT_EQ(*record.save_dir, "");
    EXPECT_FALSE(record.save_dir_2);
    EXPECT_EQ(record.save_dir_3, FolderPath("/tmp/x"));
    EXPECT_EQ(record.theme, "auto");
    EXPECT_EQ(record.video_min_free_mb, 18446744073709551615u);
    EXPECT_EQ(record.vlc_http_port, 65535);
    EXPECT_EQ(record.last_region, (Region { 4294967295u, 0, 1, 2 }));
    EXPECT_EQ(record.edge_launcher_inner, (TextList { "ocr", "ocr" }));
    EXPECT_EQ(
        record.edge_launcher_outer, (TextListMap { { "ocr", { "translate" } }, { "region", { "full" } } }));
    EXPECT_EQ(record.editor_macro_shortcuts, (TextMap { { "a", "y" }, { "b", "z" } }));
    EXPECT_TRUE(record.vault_defaults_hardened);
    EXPECT_FALSE(record.hotkeys_video_backfilled);
    // A missing hotkeys key is the whole default sub-record, recording keys included.
    EXPECT_EQ(record.hotkeys, hotkeys_default());
}

TEST_F(SettingsDecode, EveryKeyInEveryForm)
{
    std::string text = every_key_text();
    AppSettings record = from_text(text);
    EXPECT_EQ(record.save_dir_2, FolderPath("/mnt/share/スクリーンショット"));
    EXPECT_EQ(record.file_name_pattern, "shot %Y-%m-%d \"%H\"\\%M");
    EXPECT_EQ(record.hotkeys.video, "Ctrl+Alt+Shift+VIDEO");
    EXPECT_EQ(record.editor_macro_shortcuts.at("Ctrl+2"), "arrow\ttab");
    EXPECT_NE(record, decoded_defaults());

    // Written back and read again, as text, as an array and as values.
    auto written = settings_to_json(record);
    ASSERT_TRUE(written);
    EXPECT_EQ(from_text(*written), record);
    EXPECT_EQ(from_value(*written), record);
    EXPECT_EQ(from_text(as_array_text(*written)), record);
    EXPECT_EQ(from_value(as_array_text(*written)), record);

    // One element too many.
    EXPECT_EQ(text_error(as_array_text(*written, 1)).substr(0, 24), "trailing characters at l");
    EXPECT_EQ(
        value_error(as_array_text(*written, 1)), "invalid length 103, expected fewer elements in array");
}

TEST_F(SettingsDecode, ArrayFormFillsTheTail)
{
    AppSettings record = from_text("[null,null,null,2]");
    EXPECT_EQ(record.save_slot, 2u);
    record.save_slot = 1;
    EXPECT_EQ(record, decoded_defaults());

    // Element 29 is video_capture_enabled: false still reads true.
    std::string prefix
        = "[null,null,null,1,0,15,true,\"p\",false,true,\"kasha\",true,true,\"jpg\",\"auto\",\"en\",5,null,"
          "\"JA\",false,false,\"position\",\"\",8080,{},false,false,8390,";
    EXPECT_TRUE(from_text(prefix + "false]").video_capture_enabled);
    EXPECT_TRUE(from_value(prefix + "false]").video_capture_enabled);
    EXPECT_EQ(text_error(prefix + "\"no\"]"),
        R"(invalid type: string "no", expected a boolean at line 1 column 146)");
    EXPECT_EQ(value_error(prefix + "0]"), "invalid type: integer `0`, expected a boolean");
    // The hotkeys element of an array takes the text form's missing values.
    EXPECT_EQ(from_text(prefix + "true]").hotkeys.video, "");
}

TEST_F(SettingsDecode, ValueErrors)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        { R"({"save_slot":-1})", "invalid value: integer `-1`, expected u32" },
        { R"({"save_slot":1.0})", "invalid type: floating point `1.0`, expected u32" },
        { R"({"save_slot":true})", "invalid type: boolean `true`, expected u32" },
        { R"({"save_slot":"1"})", R"(invalid type: string "1", expected u32)" },
        { R"({"vlc_http_port":70000})", "invalid value: integer `70000`, expected u16" },
        { R"({"video_min_free_mb":-1})", "invalid value: integer `-1`, expected u64" },
        { R"({"video_min_free_mb":18446744073709551616})",
            "invalid type: floating point `1.8446744073709552e+19`, expected u64" },
        { R"({"video_capture_enabled":1})", "invalid type: integer `1`, expected a boolean" },
        { R"({"save_dir":5})", "invalid type: integer `5`, expected path string" },
        { R"({"theme":null})", "invalid type: null, expected a string" },
        { R"({"last_region":[]})", "invalid length 0, expected an array of length 4" },
        { R"({"last_region":[1,2,3]})", "invalid length 3, expected an array of length 4" },
        { R"({"last_region":[1,2,3,4,5]})", "invalid length 5, expected fewer elements in array" },
        { R"({"last_region":[1,2,3,4,"x"]})", "invalid length 5, expected fewer elements in array" },
        { R"({"last_region":[-10,0,100,100]})", "invalid value: integer `-10`, expected u32" },
        { R"({"last_region":[true]})", "invalid type: boolean `true`, expected u32" },
        { R"({"last_region":"x"})", R"(invalid type: string "x", expected an array of length 4)" },
        { R"({"edge_launcher_inner":"ocr"})", R"(invalid type: string "ocr", expected a sequence)" },
        { R"({"edge_launcher_outer":{"ocr":"clip"}})",
            R"(invalid type: string "clip", expected a sequence)" },
        { R"({"editor_macro_shortcuts":{"a":1}})", "invalid type: integer `1`, expected a string" },
        { R"({"hotkeys":{"window":1,"ocr":true}})", "invalid type: boolean `true`, expected a string" },
        { R"({"hotkeys":null})", "invalid type: null, expected struct Hotkeys" },
        // Members are visited in byte order of their keys, whatever the text's order.
        { R"({"video_fps":"x","auto_clipboard":1})", "invalid type: integer `1`, expected a boolean" },
        { R"({"clipboard_history_enabled":1,"clip_popup_width":true})",
            "invalid type: boolean `true`, expected u32" },
        // The entry.
        { R"("a string")", R"(invalid type: string "a string", expected struct AppSettings)" },
        { "null", "invalid type: null, expected struct AppSettings" },
        { "5", "invalid type: integer `5`, expected struct AppSettings" },
        // The array form: the first wrong item hides later ones.
        { "[null,null,null,30.0]", "invalid type: floating point `30.0`, expected u32" },
        { "[null,null,\"\",1,0,0,true,\"p\",false,true,\"k\",true,true,\"j\",\"a\",\"en\",5,[true]]",
            "invalid type: boolean `true`, expected u32" },
        { "[1]", "invalid type: integer `1`, expected path string" },
        { "[null,null,5,true,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\"x\"]",
            "invalid type: integer `5`, expected path string" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_error(c.text), c.error) << c.text;
}

TEST_F(SettingsDecode, ValueFormLeavesUnknownMembersUnexamined)
{
    // Deeper than any text the reader would accept.
    json::Value deep = json::Value::Array {};
    for (int i = 0; i < 300; ++i)
        deep = json::Value(json::Value::Object { { "a", std::move(deep) } });
    json::Value argument(json::Value::Object { { "Theme", std::move(deep) }, { "vlc_http_port", 65535 } });
    auto record = appsettings_deserialize_value(argument);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->theme, "auto");
    EXPECT_EQ(record->vlc_http_port, 65535);
}

TEST_F(SettingsDecode, FieldIndexIsExact)
{
    EXPECT_EQ(appsettings_field_index("save_dir"), 0u);
    EXPECT_EQ(appsettings_field_index("hotkeys"), 24u);
    EXPECT_EQ(appsettings_field_index("editor_macro_shortcuts"), 101u);
    for (std::string_view other : { "Theme"sv, "theme "sv, " theme"sv, "save_dir_4"sv, ""sv, "save_dir\0"sv })
        EXPECT_FALSE(appsettings_field_index(other)) << other;
}

}

}
