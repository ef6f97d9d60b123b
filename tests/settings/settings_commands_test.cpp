#include "settings/settings_commands.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

namespace orvane::settings {
namespace {

    using testing::fixture;
    using testing::read_file;
    using testing::RecordingEffects;
    using testing::ScratchHome;

    TEST(SettingsCommands, RepliesAreTheRecordsCompactTexts)
    {
        ScratchHome home;
        AppSettings record;
        record.theme = "say \"dark\"";
        SettingsState state(home.folders(), record);
        EXPECT_EQ(get_settings(state).value(), *settings_to_json(record));
        EXPECT_EQ(default_hotkeys(), read_file(fixture("default_hotkeys.json")));
        EXPECT_EQ(app_theme_json(state), R"("say \"dark\"")");

        AppSettings bad;
        bad.save_dir = "/\xff";
        SettingsState bad_state(home.folders(), bad);
        EXPECT_EQ(get_settings(bad_state).error(), "path contains invalid UTF-8 characters");
    }

    TEST(SettingsCommands, SaveFromTheViewKeepsTheLastRegion)
    {
        ScratchHome home;
        AppSettings record;
        record.last_region = Region { 1, 2, 3, 4 };
        SettingsState state(home.folders(), record);
        RecordingEffects effects;
        AppSettings sent;
        sent.theme = "dark";
        ASSERT_TRUE(save_settings_from_view(state, effects, effects, sent));
        EXPECT_EQ(state.current().theme, "dark");
        EXPECT_EQ(current_settings(state).last_region, record.last_region);
    }

}
}
