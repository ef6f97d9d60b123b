#include "settings/app_settings.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::settings {
namespace {

    using testing::fixture;
    using testing::LocaleEnvironment;
    using testing::read_file;

    TEST(SettingsJson, DefaultsMatchGoldenFiles)
    {
        LocaleEnvironment environment;
        setenv("LANG", "en_US.UTF-8", 1);
        AppSettings defaults = app_settings_default();
        EXPECT_EQ(settings_to_pretty_json(defaults).value(), read_file(fixture("default_pretty.json")));
        EXPECT_EQ(settings_to_json(defaults).value(), read_file(fixture("default_compact.json")));
        EXPECT_EQ(hotkeys_to_json(hotkeys_default()), read_file(fixture("default_hotkeys.json")));
    }

    TEST(SettingsJson, TextsAreEscapedOnlyWhereJsonNeedsIt)
    {
        struct Case {
            std::string text;
            std::string written;
        };
        const Case cases[] = {
            { "a\tb", R"("a\tb")" },
            { "\x01", R"("\u0001")" },
            { "\x1f\x7f", "\"\\u001f\x7f\"" },
            { "\b\f\n\r", R"("\b\f\n\r")" },
            { "say \"hi\" \\ back", R"("say \"hi\" \\ back")" },
            { "C:/shots/", R"("C:/shots/")" },
            { "写真フォルダ", "\"写真フォルダ\"" },
        };
        for (const Case& c : cases) {
            AppSettings record;
            record.file_name_pattern = c.text;
            std::string compact = settings_to_json(record).value();
            EXPECT_NE(compact.find("\"file_name_pattern\":" + c.written + ","), std::string::npos)
                << c.written;
            record.save_dir = c.text;
            EXPECT_NE(settings_to_pretty_json(record).value().find("  \"save_dir\": " + c.written + ",\n"),
                std::string::npos)
                << c.written;
        }
    }

    TEST(SettingsJson, NumbersKeepTheirFullUnsignedRange)
    {
        AppSettings record;
        record.last_region = Region { 4294967295u, 0, 1, 2 };
        record.video_min_free_mb = std::numeric_limits<std::uint64_t>::max();
        record.vlc_http_port = 65535;
        std::string compact = settings_to_json(record).value();
        EXPECT_NE(compact.find(R"("last_region":[4294967295,0,1,2],)"), std::string::npos);
        EXPECT_NE(compact.find(R"("video_min_free_mb":18446744073709551615,)"), std::string::npos);
        EXPECT_NE(compact.find(R"("vlc_http_port":65535,)"), std::string::npos);
        EXPECT_NE(settings_to_pretty_json(record).value().find("  \"last_region\": [\n"
                                                               "    4294967295,\n"
                                                               "    0,\n"
                                                               "    1,\n"
                                                               "    2\n"
                                                               "  ],\n"),
            std::string::npos);
    }

    TEST(SettingsJson, MapsComeOutInByteOrderAndEmptyContainersStayInline)
    {
        AppSettings record;
        record.editor_macro_shortcuts = { { "a", "Ctrl+A" }, { "B", "Alt+B" }, { "é", "x" } };
        record.edge_launcher_inner.clear();
        record.edge_launcher_outer = { { "region", {} } };
        std::string pretty = settings_to_pretty_json(record).value();
        EXPECT_NE(pretty.find("  \"edge_launcher_inner\": [],\n"), std::string::npos);
        EXPECT_NE(pretty.find("  \"edge_launcher_outer\": {\n    \"region\": []\n  },\n"), std::string::npos);
        EXPECT_TRUE(pretty.ends_with("  \"editor_macro_shortcuts\": {\n"
                                     "    \"B\": \"Alt+B\",\n"
                                     "    \"a\": \"Ctrl+A\",\n"
                                     "    \"é\": \"x\"\n"
                                     "  }\n"
                                     "}"));
        EXPECT_TRUE(settings_to_json(record).value().ends_with(
            R"("editor_macro_shortcuts":{"B":"Alt+B","a":"Ctrl+A","é":"x"}})"));
    }

    TEST(SettingsJson, FolderThatIsNotUnicodeFailsBothWriters)
    {
        const char* folders[] = {
            "/home/u/\xff",
            "/home/u/\xed\xa0\x80", // an unpaired UTF-16 surrogate written as UTF-8
            "/home/u/\xc0\xaf", // an over-long slash
        };
        for (const char* folder : folders) {
            AppSettings record;
            record.save_dir_3 = folder;
            EXPECT_EQ(settings_to_pretty_json(record).error(), "path contains invalid UTF-8 characters");
            EXPECT_EQ(settings_to_json(record).error(), "path contains invalid UTF-8 characters");
        }
    }

}
}
