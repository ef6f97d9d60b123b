#include "settings/app_settings.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

namespace orvane::settings {
namespace {

    using testing::LocaleEnvironment;

    TEST(DefaultLanguage, FollowsInterfaceLanguageThenLocaleName)
    {
        struct Case {
            const char* name;
            const char* value;
            const char* expected;
        };
        const Case cases[] = {
            { "LANG", "ja_JP.UTF-8", "ja" },
            { "LANG", "JA_jp.UTF-8", "ja" },
            { "LANG", "C", "en" },
            { "LANG", "en_US.UTF-8", "en" },
            { "LANG", "j", "en" },
            { "LC_MESSAGES", "ja_JP.UTF-8", "ja" },
            { "LANGUAGE", "ja:en", "ja" },
            { "LC_CTYPE", "ja_JP.eucJP", "ja" },
        };
        for (const Case& c : cases) {
            LocaleEnvironment environment;
            setenv(c.name, c.value, 1);
            EXPECT_EQ(default_language(), c.expected) << c.name << "=" << c.value;
            EXPECT_EQ(app_settings_default().language, c.expected) << c.name << "=" << c.value;
        }
        LocaleEnvironment unset;
        EXPECT_EQ(default_language(), "en");
    }

    TEST(DefaultLanguage, LocaleNameOfHigherPrecedenceWins)
    {
        LocaleEnvironment environment;
        setenv("LANG", "ja_JP.UTF-8", 1);
        setenv("LC_CTYPE", "en_US.UTF-8", 1);
        EXPECT_EQ(default_language(), "en");
    }

    TEST(FieldTable, KeysAreUniqueAndIndexed)
    {
        for (std::size_t i = 0; i < field_count<AppSettings>; ++i) {
            EXPECT_EQ(field_index<AppSettings>(field_keys<AppSettings>[i]), i) << field_keys<AppSettings>[i];
        }
        EXPECT_EQ(field_index<AppSettings>("Theme"), std::nullopt);
        EXPECT_EQ(field_keys<AppSettings>.front(), "save_dir");
        EXPECT_EQ(field_keys<AppSettings>.back(), "editor_macro_shortcuts");
        EXPECT_EQ(field_keys<Hotkeys>[6], "scroll");
        static_assert(key_of(&AppSettings::video_capture_enabled) == "video_capture_enabled");
        static_assert(key_of(&Hotkeys::show_window) == "show_window");
    }

    TEST(FieldTable, VisitByIndexReachesTheMember)
    {
        AppSettings record;
        bool visited
            = visit_field(record, *field_index<AppSettings>("video_fps"), [](const auto& field, auto& value) {
                  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::uint32_t>)
                      value = 60;
                  EXPECT_EQ(field.key, "video_fps");
              });
        EXPECT_TRUE(visited);
        EXPECT_EQ(record.video_fps, 60u);
        EXPECT_FALSE(visit_field(record, field_count<AppSettings>, [](const auto&, auto&) {}));
    }

}
}
