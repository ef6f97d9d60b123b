#include "app/selfcheck.h"
#include "app/log_support.h"

#include "config/capabilities.h"
#include "platform/fakes.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

namespace orvane::app {
namespace {

    std::vector<std::string> built_in_capability_windows()
    {
        std::vector<std::string_view> documents;
        for (const auto& document : config::capability_documents())
            documents.push_back(document.text);
        return capability_windows(documents);
    }

    TEST(SelfCheck, CapabilityWindowsAndPatterns)
    {
        EXPECT_EQ(built_in_capability_windows(),
            (std::vector<std::string> { "main", "overlay", "flash", "countdown", "dock", "pin_*", "scrollstatus",
                "shot-toast", "clip-popup", "edge", "video-hud", "docgen-print", "video-editor" }));
        std::string_view documents[] = { R"({"windows":["a",1,"b*","a"]})", "not json", R"({"windows":"x"})",
            R"({"windows":["c"]})" };
        EXPECT_EQ(capability_windows(documents), (std::vector<std::string> { "a", "b*", "c" }));

        std::vector<std::string> patterns { "pin_**", "main" };
        EXPECT_TRUE(label_matches_pattern("pin_7", patterns));
        EXPECT_TRUE(label_matches_pattern("pin_", patterns));
        EXPECT_FALSE(label_matches_pattern("Pin_7", patterns));
        EXPECT_FALSE(label_matches_pattern("mainx", patterns));
        EXPECT_TRUE(label_matches_pattern("anything", std::vector<std::string> { "**" }));
    }

    TEST(SelfCheck, ReportForAFixtureWindowSet)
    {
        SelfCheckInputs inputs;
        inputs.local_time = "2026-12-15 05:00:00";
        inputs.process_id = 4242;
        inputs.previous_run_unclean = true;
        // "dock" failed its pre-creation; "scrollstatus" is never missed;
        // "docgen-print" is in no heal list but needs no first-show guard;
        // "stray" is everywhere unknown; "pin" is too short to be a pin.
        inputs.live_labels = { "shot-toast", "main", "pin_12", "docgen-print", "overlay", "clip-popup", "flash",
            "countdown", "stray", "pin" };
        inputs.capability_labels = built_in_capability_windows();
        inputs.hotkey_conflicts = { "Ctrl+Shift+S" };
        inputs.double_tap = { true, false, { "ctrl", "alt" } };
        inputs.temporary_folder = "/tmp/orvane-1000";
        auto report = build_selfcheck_report(inputs);

        std::string expected = fmt::format(
            "Orvane セルフチェック v{} 2026-12-15 05:00:00 (demo=false)\n"
            "pid=4242\n"
            "前回終了: ⚠ 異常終了の痕跡あり（クラッシュ/強制終了/電源断）→ /tmp/orvane-1000/orvane-panic.log / -frontend.log を確認\n"
            "実在webview窓: clip-popup, countdown, docgen-print, flash, main, overlay, pin, pin_12, shot-toast, stray\n"
            "capabilities(windows): main, overlay, flash, countdown, dock, pin_*, scrollstatus, shot-toast, "
            "clip-popup, edge, video-hud, docgen-print, video-editor\n"
            "ヒール対象: overlay, shot-toast, clip-popup, dock, flash, countdown, scrollstatus\n",
            ORVANE_VERSION);
        for (const auto& guard : first_show_guards())
            expected += fmt::format("初回の守り {}{}: {}\n", guard.label, guard.common ? "（共通）" : "", guard.guard);
        expected += "ホットキー登録失敗: ⚠ Ctrl+Shift+S（他アプリが同キー占有の可能性・設定画面にも表示）\n"
                    "PrintScreen保険(RegisterHotKey): OK\n"
                    "二度押し: 割当あり（他の常駐ツールが同じ二度押しを先取り中の可能性・その場合は管理者権限アプリの画面で"
                    "二度押しが届かず、組み合わせホットキーが確実に動作／検知: [ctrl, alt]）\n"
                    "⚠ 窓 'pin' が capabilities の windows に無い → この窓の listen(イベント受信)は死んでいる（その70の再発）。"
                    "capabilities/default.json へ追加すること\n"
                    "⚠ 窓 'stray' が capabilities の windows に無い → この窓の listen(イベント受信)は死んでいる（その70の再発）。"
                    "capabilities/default.json へ追加すること\n"
                    "⚠ ヒール対象 'dock' が実在しない（一覧の陳腐化 or プリウォーム失敗）。HEALABLE_TRANSPARENT_LABELS(capture) "
                    "を確認\n";
        for (const char* label : { "docgen-print", "pin", "stray" })
            expected += fmt::format("⚠ 窓 '{}' はヒール対象でも既知の除外でもない → 新窓の追加漏れの疑い。透過窓なら "
                                    "HEALABLE_TRANSPARENT_LABELS へ、意図的除外なら selfcheck の KNOWN_NON_HEALED へ\n",
                label);
        for (const char* label : { "pin", "stray" })
            expected += fmt::format("⚠ 窓 '{}' に初めて出すときの守りの行が無い → capture の FIRST_SHOW_GUARDS へ（新しい"
                                    "透過の窓は first_show_place を通す）\n",
                label);
        expected += "問題 8 件\n";
        EXPECT_EQ(report.text, expected);
        EXPECT_EQ(report.problems, 8u);
        EXPECT_EQ(first_show_guards().size(), 10u);
    }

    TEST(SelfCheck, CleanReportWritesFileAndLogsNothing)
    {
        testing::ScratchFolder folder;
        std::vector<std::chrono::milliseconds> sleeps;
        auto sleep = [&](std::chrono::milliseconds duration) {
            sleeps.push_back(duration);
            return true;
        };
        orvane::testing::ScratchLogs logs;
        SelfCheckInputs inputs;
        inputs.local_time = "2026-01-01 00:00:00";
        inputs.live_labels = { "main", "overlay", "shot-toast", "clip-popup", "dock", "flash", "countdown" };
        inputs.capability_labels = built_in_capability_windows();
        inputs.printscreen_backup_lost = {};
        self_check({ sleep, [&] { return inputs; }, folder.path() });

        EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds> { selfcheck_delay });
        std::ifstream file(folder.path() / selfcheck_file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), {});
        EXPECT_NE(text.find("前回終了: クリーン\n"), std::string::npos);
        EXPECT_NE(text.find("二度押し: 未割当\n"), std::string::npos);
        EXPECT_TRUE(text.ends_with("問題 0 件\n"));
        EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
        EXPECT_TRUE(logs.geom_lines().empty());

        inputs.live_labels.push_back("stray");
        self_check({ sleep, [&] { return inputs; }, folder.path() });
        EXPECT_EQ(logs.geom_lines(),
            std::vector<std::string> { "[selfcheck] 3 problem(s) — see " + (folder.path() / selfcheck_file).string() });

        // A run that ends during the wait reads and writes nothing.
        std::filesystem::remove(folder.path() / selfcheck_file);
        bool asked = false;
        self_check({ [](std::chrono::milliseconds) { return false; },
            [&] {
                asked = true;
                return inputs;
            },
            folder.path() });
        EXPECT_FALSE(asked);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / selfcheck_file));
        EXPECT_EQ(logs.geom_lines().size(), 1u);
    }

}
}
