#include "windowing/tray.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvane::windowing {
namespace {

    std::vector<std::string> top_ids(const std::vector<MenuNode>& menu)
    {
        std::vector<std::string> ids;
        for (const auto& node : menu)
            ids.push_back(node.kind == MenuKind::separator ? "-"
                    : node.kind == MenuKind::submenu     ? "[" + node.text + "]"
                                                         : node.id);
        return ids;
    }

    const MenuNode& find(const std::vector<MenuNode>& menu, std::string_view id)
    {
        for (const auto& node : menu) {
            if (node.id == id)
                return node;
            for (const auto& inner : node.items)
                if (inner.id == id)
                    return inner;
        }
        throw std::runtime_error("missing " + std::string(id));
    }

    TEST(TrayMenu, VideoOffHasNoRecordingItemsAndNoDoubledSeparator)
    {
        auto menu = build_tray_menu(default_tray_snapshot());
        EXPECT_EQ(top_ids(menu),
            (std::vector<std::string> { "show", "open_settings", "-", "[撮影]", "-", "clip_history", "clip_templates",
                "-", "copy_latest", "open_latest", "open_folder", "-", "[切り替え]", "hide_dock", "cancel_capture", "-",
                "[ヘルプ]", "-", "restart", "quit" }));
        EXPECT_FALSE(find(menu, "hide_dock").enabled);
        EXPECT_EQ(menu[3].items.size(), 8u);
        EXPECT_EQ(menu[3].items[5].kind, MenuKind::separator);
    }

    TEST(TrayMenu, ReplayRunningInEnglish)
    {
        TraySnapshot snapshot;
        snapshot.english = true;
        snapshot.video_capture_enabled = true;
        snapshot.session_running = true;
        snapshot.replay_running = true;
        snapshot.capture_dock = true;
        snapshot.autostart_on = true;
        auto menu = build_tray_menu(snapshot);
        EXPECT_EQ(find(menu, "video_toggle").text, "Record region");
        EXPECT_FALSE(find(menu, "video_toggle").enabled);
        EXPECT_EQ(find(menu, "replay_toggle").text, "Stop replay");
        EXPECT_EQ(find(menu, "replay_save").text, "Save replay");
        EXPECT_TRUE(find(menu, "hide_dock").enabled);
        EXPECT_TRUE(find(menu, "toggle_autostart").checked);
        EXPECT_EQ(find(menu, "toggle_autostart").kind, MenuKind::check);
        EXPECT_EQ(find(menu, "check_update").text, fmt::format("Orvane v{} — Check for updates", ORVANE_VERSION));
        EXPECT_EQ(find(menu, "quit").text, "Quit");

        snapshot.replay_running = false;
        snapshot.english = false;
        menu = build_tray_menu(snapshot);
        EXPECT_EQ(find(menu, "video_toggle").text, "録画停止");
        EXPECT_TRUE(find(menu, "video_toggle").enabled);
        EXPECT_THROW(find(menu, "replay_save"), std::runtime_error);
    }

    TEST(TrayMenu, TooltipClamp)
    {
        struct Case {
            std::uint32_t seconds;
            const char* shown;
        };
        for (auto [seconds, shown] : { Case { 0, "10" }, { 5, "10" }, { 10, "10" }, { 11, "11" }, { 30, "30" },
                 { 300, "300" }, { 301, "300" } }) {
            EXPECT_EQ(tray_tooltip_text(true, true, seconds), fmt::format("Replay is on (last {} s)", shown));
            EXPECT_EQ(tray_tooltip_text(false, true, seconds), fmt::format("リプレイ中（直前 {} 秒）", shown));
        }
        EXPECT_EQ(tray_tooltip_text(true, false, 30), "Orvane");
    }

    TEST(TrayBadge, DotPixels)
    {
        std::vector<std::uint8_t> clear(16 * 16 * 4, 0);
        paint_badge_dot(clear, 16, 16);
        auto at = [&](int x, int y) { return &clear[(y * 16 + x) * 4]; };
        // Centre of the dot: full red; r = 4.8 so the centre is at 10.7.
        EXPECT_EQ(std::vector<int>(at(11, 11), at(11, 11) + 4), (std::vector<int> { 239, 68, 68, 255 }));
        // Far corner untouched.
        EXPECT_EQ(std::vector<int>(at(0, 0), at(0, 0) + 4), (std::vector<int> { 0, 0, 0, 0 }));
        // A transparent pixel under the edge takes the dot's colour with alpha = coverage.
        // (15,10): d = hypot(4.3, 0.7) = 4.3566, c = 0.9434, ring -> white.
        EXPECT_EQ(std::vector<int>(at(15, 10), at(15, 10) + 4), (std::vector<int> { 255, 255, 255, 241 }));

        std::vector<std::uint8_t> short_buffer(10, 7);
        paint_badge_dot(short_buffer, 16, 16);
        EXPECT_EQ(short_buffer, std::vector<std::uint8_t>(10, 7));

        std::vector<std::uint8_t> icon(16 * 16 * 4, 200);
        EXPECT_EQ(tray_badge_icon(icon, 16, 16, false)->pixels, icon);
        EXPECT_NE(tray_badge_icon(icon, 16, 16, true)->pixels, icon);
        EXPECT_FALSE(tray_badge_icon({}, 16, 16, true));
    }

}
}
