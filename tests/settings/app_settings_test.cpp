#include "settings/app_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvane::settings {
namespace {

    // Sets the locale variables for one case and restores them afterwards.
    class LocaleEnvironment {
    public:
        static constexpr const char* names[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG" };

        LocaleEnvironment()
        {
            for (const char* name : names) {
                const char* value = std::getenv(name);
                m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
                unsetenv(name);
            }
        }
        ~LocaleEnvironment()
        {
            for (std::size_t i = 0; i < std::size(names); ++i) {
                if (m_saved[i])
                    setenv(names[i], m_saved[i]->c_str(), 1);
                else
                    unsetenv(names[i]);
            }
        }

    private:
        std::vector<std::optional<std::string>> m_saved;
    };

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
