// The tray host: the menu it shows follows the settings, and its items reach
// their owners.

#include "windowing/tray_host.h"

#include "app/log_support.h"
#include "platform/fakes.h"
#include "settings/settings_store.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

namespace orvane::windowing {
namespace {

    // Keeps what the refresh handed to the tray; set_menu fails on request.
    class RecordingTray final : public platform::Tray {
    public:
        std::expected<void, std::string> set_menu(const std::vector<platform::MenuNode>& menu) override
        {
            if (!menu_error.empty())
                return std::unexpected(menu_error);
            menus.push_back(menu);
            return {};
        }
        std::expected<void, std::string> set_icon(const platform::RgbaIcon&) override { return {}; }
        std::expected<void, std::string> set_tooltip(std::string_view text) override
        {
            tooltip = text;
            return {};
        }

        std::string menu_error;
        std::vector<std::vector<platform::MenuNode>> menus;
        std::string tooltip;
    };

    const platform::MenuNode* find_item(const std::vector<platform::MenuNode>& menu, std::string_view id)
    {
        for (const auto& node : menu) {
            if (node.id == id)
                return &node;
            if (auto* inner = find_item(node.items, id))
                return inner;
        }
        return nullptr;
    }

    TEST(TrayHost, RefreshShowsTheCurrentLanguageAndToggles)
    {
        settings::testing::ScratchHome home;
        commands::StateRegistry states;
        TrayHost host({ .states = &states });
        orvane::testing::ScratchLogs logs;

        host.refresh();
        EXPECT_EQ(logs.stderr_lines(), std::vector<std::string> { "[tray] refresh skipped: tray \"main\" not found\n" });

        auto tray = std::make_unique<RecordingTray>();
        auto& shown = *tray;
        host.adopt(std::move(tray));
        struct Case {
            std::string language;
            bool hotkeys;
            std::string show_text;
        };
        auto settings = std::make_shared<settings::SettingsState>(home.folders(), settings::AppSettings {});
        states.manage(settings);
        for (const auto& c : { Case { "en", false, "Show window" }, Case { "ja", true, "ウィンドウを表示" } }) {
            ASSERT_TRUE(settings->update([&](settings::AppSettings& record) {
                record.language = c.language;
                record.hotkeys_enabled = c.hotkeys;
            }));
            host.refresh();
            ASSERT_FALSE(shown.menus.empty());
            EXPECT_EQ(find_item(shown.menus.back(), "show")->text, c.show_text);
            EXPECT_EQ(find_item(shown.menus.back(), "toggle_hotkeys")->checked, c.hotkeys);
            EXPECT_EQ(shown.tooltip, "Orvane");
        }

        // A menu the tray refuses keeps the old one and says why.
        shown.menu_error = "no menu";
        host.refresh();
        EXPECT_EQ(shown.menus.size(), 2u);
        EXPECT_EQ(logs.stderr_lines().back(), "[tray] set_menu failed: no menu\n");
    }

    // Hands the spec's handlers back to the test instead of showing an icon.
    class CapturingArea final : public platform::NotificationArea {
    public:
        platform::TrayPlace place() const override { return platform::TrayPlace::status_notifier; }
        std::expected<std::unique_ptr<platform::Tray>, std::string> add_icon(
            platform::TraySpec spec, std::filesystem::path) override
        {
            handlers = spec.handlers;
            return std::make_unique<RecordingTray>();
        }
        platform::TrayHandlers handlers;
    };

    TEST(TrayHost, MenuItemsReachTheirOwnersAndAMissingIconIsAnError)
    {
        orvane::testing::ScratchPlatform scratch;
        CapturingArea area;
        int quits = 0, restarts = 0;
        std::vector<std::uint8_t> icon(16 * 16 * 4, 0xff);
        TrayHost host({ .area = &area,
            .folders = scratch.platform().folders.get(),
            .default_window_icon = icon,
            .actions = { .quit = [&] { ++quits; }, .restart = [&] { ++restarts; } } });
        ASSERT_TRUE(host.create());
        for (auto id : { "quit", "restart", "quit", "show", "toggle_hotkeys" })
            area.handlers.on_menu(id);
        EXPECT_EQ(quits, 2);
        EXPECT_EQ(restarts, 1);

        TrayHost without_icon({ .area = &area, .folders = scratch.platform().folders.get() });
        EXPECT_EQ(without_icon.create().error(), "the application has no default window icon");
    }

}
}
