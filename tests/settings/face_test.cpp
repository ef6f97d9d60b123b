#include "settings/face.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane::settings {
namespace {

    using testing::ScratchHome;

    TEST(SettingsFace, BeforeTheStateIsManagedReadsAnswerNothingAndWritesFail)
    {
        commands::StateRegistry states;
        EXPECT_EQ(settings_now(states), std::nullopt);
        EXPECT_EQ(settings_or_defaults(states).theme, AppSettings().theme);
        EXPECT_FALSE(ui_english(states));
        EXPECT_EQ(ui_language(states), nullptr);
        EXPECT_EQ(settings_state(states), nullptr);
        bool ran = false;
        auto written = update_settings(states, [&](AppSettings&) { ran = true; });
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "settings not managed yet");
        EXPECT_FALSE(ran);
        remember_last_region(states, { 1, 2, 3, 4 }); // dropped, not a crash
    }

    TEST(SettingsFace, ChangesReachTheRecordAndTheFileAndAFailedWriteChangesNothing)
    {
        ScratchHome home;
        AppSettings initial;
        initial.language = "en";
        commands::StateRegistry states;
        states.manage(std::make_shared<SettingsState>(home.folders(), initial));
        EXPECT_TRUE(ui_english(states));
        ASSERT_NE(ui_language(states), nullptr);
        EXPECT_TRUE(ui_language(states)->english());

        ASSERT_TRUE(update_settings(states, [](AppSettings& next) { next.theme = "dark"; }));
        remember_last_region(states, { 10, 20, 300, 400 });
        auto now = settings_now(states);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->theme, "dark");
        EXPECT_EQ(now->last_region, (Region { 10, 20, 300, 400 }));
        auto stored = load_settings(home.folders());
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(stored->theme, "dark");
        EXPECT_EQ(stored->last_region, (Region { 10, 20, 300, 400 }));

        home.block_writes();
        EXPECT_FALSE(update_settings(states, [](AppSettings& next) { next.theme = "light"; }));
        remember_last_region(states, { 0, 0, 1, 1 });
        EXPECT_EQ(settings_or_defaults(states).theme, "dark");
        EXPECT_EQ(settings_or_defaults(states).last_region, (Region { 10, 20, 300, 400 }));
    }

}
}
