#include "settings/settings_support.h"
#include "settings/theme_broadcast.h"

#include "paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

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

    // The window shows the colour the page paints first: each theme's --bg
    // as the pages' style sheet names it, so a theme added or recoloured
    // there and not here shows a flash of another colour.
    TEST(ThemeBroadcast, EachThemesWindowBackgroundIsThePagesBackground)
    {
        std::ifstream css(orvane::testing::source_dir() + "/web/shell/themes.css");
        ASSERT_TRUE(css) << "the pages' theme style sheet";
        std::stringstream text;
        text << css.rdbuf();
        std::string const sheet = text.str();
        std::regex const rule(R"re(\[data-theme="([a-z]+)"\]\s*\{[^}]*?--bg:\s*#([0-9a-f]{6}))re");
        int themes = 0;
        for (std::sregex_iterator it(sheet.begin(), sheet.end(), rule), end; it != end; ++it, ++themes) {
            auto const theme = (*it)[1].str();
            auto const rgb = std::stoul((*it)[2].str(), nullptr, 16);
            EXPECT_EQ(theme_background_rgba(theme, false), (rgb << 8) | 0xffu) << theme;
        }
        EXPECT_GE(themes, 11) << "the style sheet's themes were not found";
        // Without a known theme, the desktop's preference picks light or dark.
        EXPECT_EQ(theme_background_rgba("auto", false), theme_background_rgba("light", false));
        EXPECT_EQ(theme_background_rgba("auto", true), theme_background_rgba("dark", false));
        EXPECT_EQ(theme_background_rgba("not-a-theme", true), theme_background_rgba("dark", false));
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
