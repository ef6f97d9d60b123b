#include "windowing/tray.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace orvane::windowing {

namespace {

    struct Labels {
        bool english;
        std::string operator()(std::string_view japanese, std::string_view english_text) const
        {
            return std::string(english ? english_text : japanese);
        }
    };

    MenuNode item(std::string id, std::string text, bool enabled = true)
    {
        return { MenuKind::item, std::move(id), std::move(text), enabled, false, {} };
    }

    MenuNode check(std::string id, std::string text, bool checked)
    {
        return { MenuKind::check, std::move(id), std::move(text), true, checked, {} };
    }

    MenuNode submenu(std::string text, std::vector<MenuNode> items)
    {
        return { MenuKind::submenu, {}, std::move(text), true, false, std::move(items) };
    }

    MenuNode separator() { return { MenuKind::separator, {}, {}, true, false, {} }; }

    // Rounds halves away from zero, then clamps to a byte.
    std::uint8_t to_byte(double value)
    {
        return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
    }

}

TraySnapshot default_tray_snapshot()
{
    return TraySnapshot {};
}

std::vector<MenuNode> build_tray_menu(const TraySnapshot& s)
{
    Labels t { s.english };
    std::vector<MenuNode> menu;
    menu.push_back(item("show", t("ウィンドウを表示", "Show window")));
    menu.push_back(item("open_settings", t("設定を開く", "Open settings")));
    menu.push_back(separator());
    menu.push_back(submenu(t("撮影", "Capture"),
        {
            item("region_capture", t("スクショを撮る（範囲）", "Take a screenshot (region)")),
            item("full_capture", t("全画面を撮る", "Capture full screen")),
            item("timed_capture", t("タイマー撮影", "Timed capture")),
            item("last_region", t("前回と同じ範囲", "Last region")),
            item("scroll_capture", t("スクロールキャプチャ", "Scrolling capture")),
            separator(),
            item("ocr_capture", t("テキストを抽出", "Extract text")),
            item("translate_capture", t("範囲を翻訳", "Translate a region")),
        }));
    if (s.video_capture_enabled) {
        bool stopping = s.session_running && !s.replay_running;
        menu.push_back(item("video_toggle", stopping ? t("録画停止", "Stop recording") : t("範囲録画", "Record region"),
            !s.replay_running));
        menu.push_back(item("replay_toggle",
            s.replay_running ? t("リプレイを停止", "Stop replay") : t("リプレイを開始", "Start replay")));
        if (s.replay_running)
            menu.push_back(item("replay_save", t("リプレイを保存", "Save replay")));
    }
    menu.push_back(separator());
    menu.push_back(item("clip_history", t("クリップボード履歴", "Clipboard history")));
    menu.push_back(item("clip_templates", t("定型文", "Snippets")));
    menu.push_back(separator());
    menu.push_back(item("copy_latest", t("最新のスクショをコピー", "Copy latest screenshot")));
    menu.push_back(item("open_latest", t("最新のスクショを開く", "Open latest screenshot")));
    menu.push_back(item("open_folder", t("保存フォルダを開く", "Open save folder")));
    menu.push_back(separator());
    menu.push_back(submenu(t("切り替え", "Toggles"),
        {
            check("toggle_hotkeys", t("ホットキー", "Hotkeys"), s.hotkeys_enabled),
            check("toggle_clip_history", t("クリップボード履歴を記録", "Record clipboard history"),
                s.clipboard_history_enabled),
            check("toggle_dock", t("クイックトレイを表示", "Show Quick Tray"), s.capture_dock),
            check("toggle_edge", t("画面端ランチャー", "Edge launcher"), s.edge_launcher_enabled),
            check("toggle_wgc", t("動画を正しくキャプチャ（黄色い枠あり）", "Capture video correctly (yellow border)"),
                s.video_safe_capture),
            check("toggle_autostart", t("サインイン時に自動起動", "Start at sign-in"), s.autostart_on),
        }));
    menu.push_back(item("hide_dock", t("クイックトレイを隠す", "Hide Quick Tray"), s.capture_dock));
    menu.push_back(item("cancel_capture", t("キャプチャを中止 (緊急停止)", "Cancel capture (emergency stop)")));
    menu.push_back(separator());
    menu.push_back(submenu(t("ヘルプ", "Help"),
        {
            item("check_update",
                fmt::format("Orvane v{} — {}", ORVANE_VERSION, t("更新を確認", "Check for updates"))),
            item("open_manual", t("マニュアルを開く", "Open the manual")),
        }));
    menu.push_back(separator());
    menu.push_back(item("restart", t("アプリを再起動", "Restart app")));
    menu.push_back(item("quit", t("終了", "Quit")));
    return menu;
}

std::string tray_tooltip_text(bool english, bool replay_running, std::uint32_t replay_seconds)
{
    if (!replay_running)
        return std::string(tray_tooltip);
    std::uint32_t seconds = replay_seconds < 11 ? 10 : std::min<std::uint32_t>(replay_seconds, 300);
    return english ? fmt::format("Replay is on (last {} s)", seconds) : fmt::format("リプレイ中（直前 {} 秒）", seconds);
}

void paint_badge_dot(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0 || rgba.size() < std::size_t(width) * height * 4)
        return;
    double m = std::min(width, height);
    double r = 0.3 * m;
    double k = std::max(0.06 * m, 1.0);
    double q = r - k;
    double cx = width - r - 0.5;
    double cy = height - r - 0.5;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            double d = std::hypot(x - cx, y - cy);
            double c = std::clamp(r - d + 0.5, 0.0, 1.0);
            if (c <= 0)
                continue;
            double g = std::clamp(q - d + 0.5, 0.0, 1.0);
            double source[3] = { 239 * g + 255 * (1 - g), 68 * g + 255 * (1 - g), 68 * g + 255 * (1 - g) };
            std::uint8_t* pixel = &rgba[(std::size_t(y) * width + x) * 4];
            double a = pixel[3] / 255.0;
            double o = (1 - c) * a + c;
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = o > 0 ? to_byte((pixel[channel] * a * (1 - c) + source[channel] * c) / o) : 0;
            pixel[3] = to_byte(o * 255);
        }
    }
}

std::optional<RgbaIcon> tray_badge_icon(
    std::span<const std::uint8_t> icon, std::uint32_t width, std::uint32_t height, bool replay_running)
{
    if (icon.empty())
        return std::nullopt;
    RgbaIcon copy { std::vector<std::uint8_t>(icon.begin(), icon.end()), width, height };
    if (replay_running)
        paint_badge_dot(copy.pixels, width, height);
    return copy;
}

}
