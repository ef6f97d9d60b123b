#include "settings/settings_support.h"
#include "settings/theme_broadcast.h"

#include <gtest/gtest.h>

namespace orvane::settings {
namespace {

    using testing::RecordingEffects;
    using testing::ScratchHome;

    TEST(ThemeBroadcast, ThemeNamesPassUnchanged)
    {
        ScratchHome home;
        for (const char* theme : { "auto", "lacquer", "not-a-theme", "" }) {
            AppSettings record;
            record.theme = theme;
            SettingsState state(home.folders(), record);
            EXPECT_EQ(app_theme(state), theme);
        }
    }

    TEST(ThemeBroadcast, EdgeConfigCarriesPositionAndRings)
    {
        AppSettings record;
        EXPECT_EQ(commands::Json(edge_config(record)).dump(),
            R"({"position":"top-center","inner":["region","ocr"],)"
            R"("outer":{"ocr":["translate","clip","templates"],"region":["full","scroll","last","timer"]}})");
        record.edge_launcher_inner.clear();
        record.edge_launcher_outer.clear();
        record.edge_launcher_position = "bottom-left";
        EXPECT_EQ(commands::Json(edge_config(record)).dump(), R"({"position":"bottom-left","inner":[],"outer":{}})");
    }

    TEST(ThemeBroadcast, SyncsThenSendsThemeAndLauncher)
    {
        ScratchHome home;
        AppSettings record;
        record.theme = "dark";
        SettingsState state(home.folders(), record);
        RecordingEffects effects;
        broadcast_theme_and_edge_config(state, effects, effects);
        EXPECT_EQ(effects.calls(),
            (std::vector<std::string> { "apply_sync_switch", "spawn_clipboard_sync_setup",
                "spawn_sync_meta_setup", "emit effective-theme \"dark\"",
                "emit edge-config " + commands::Json(edge_config(record)).dump() }));
    }

}
}
