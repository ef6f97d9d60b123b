#include "app/selfcheck.h"

#include "base/logs.h"

#include "settings/settings_store.h"
#include "shell/window_labels.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace orvane::app {

namespace {

    constexpr FirstShowGuard k_first_show_guards[] = {
        { shell::dock_label, true, "dock_warm_then_show（2x2 の温め）→ dock_place → first_show_place（cloak・-1px・見直し・Moved）" },
        { shell::shot_toast_label, false,
            "prewarm_toast_window（ready 待ち）・idle refresh の 2x2・show_toast_window（cloak・-1px・RECHECK 4 回・Moved）" },
        { shell::clip_popup_label, false, "prewarm_clip_popup_window（ready 待ち）・position_and_show_clip_popup（cloak・ドリフト見張り）" },
        { shell::overlay_label, false,
            "composite_overlay_onglass_startup・prewarm_overlay_window・鮮度の 2x2（L401）・セッションの配置" },
        { shell::countdown_label, false,
            "prewarm_countdown_window・show_countdown_and_confirm（cloak・描いた知らせが無ければ作り直す）" },
        { shell::flash_label, false, "prewarm_flash_window・show_flash_window（300ms のフェードだけの窓）" },
        { shell::edge_label, false, "ensure_edge_window・常に出している窓（位置の見張りと post-session の MISPLACED 検知）" },
        { shell::pin_label_prefix, false, "open_pin_window_with（作るときに位置を渡す）・配置ガード" },
        { shell::scroll_status_label, false, "ensure_status_window（スクロール撮影のたびに作る）" },
        { shell::video_hud_label, false, "prewarm_hud（ready 待ち）・show_hud_inner" },
    };

    constexpr std::string_view k_known_non_healed[] = { shell::main_window_label, shell::edge_label, shell::video_hud_label, shell::video_editor_label };
    constexpr std::string_view k_first_show_exempt[] = { shell::main_window_label, shell::dock_label, shell::edge_label, shell::flash_label, shell::overlay_label, shell::countdown_label,
        shell::video_hud_label, shell::shot_toast_label, shell::clip_popup_label, shell::video_editor_label, shell::docgen_print_label, shell::scroll_status_label };

    // Shorter than four characters never counts as a pin.
    bool is_pin_label(std::string_view label) { return label.size() >= 4 && label.starts_with(shell::pin_label_prefix); }

    bool contains(std::span<const std::string_view> set, std::string_view label)
    {
        return std::ranges::find(set, label) != set.end();
    }

    std::string join(const auto& items)
    {
        std::string out;
        for (const auto& item : items) {
            if (!out.empty())
                out += ", ";
            out += item;
        }
        return out;
    }

}

std::span<const FirstShowGuard> first_show_guards() { return k_first_show_guards; }

bool known_non_healed(std::string_view label)
{
    return contains(k_known_non_healed, label) || is_pin_label(label);
}

bool first_show_exempt(std::string_view label)
{
    return contains(k_first_show_exempt, label) || is_pin_label(label);
}

bool label_matches_pattern(std::string_view label, std::span<const std::string> patterns)
{
    for (std::string_view pattern : patterns) {
        if (pattern == label)
            return true;
        if (pattern.ends_with('*')) {
            std::string_view stem = pattern.substr(0, pattern.find_last_not_of('*') + 1);
            if (pattern.find_first_not_of('*') == std::string_view::npos)
                stem = {};
            if (label.starts_with(stem))
                return true;
        }
    }
    return false;
}

std::vector<std::string> capability_windows(std::span<const std::string_view> documents)
{
    std::vector<std::string> labels;
    for (std::string_view document : documents) {
        auto parsed = nlohmann::json::parse(document, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            continue;
        auto windows = parsed.find("windows");
        if (windows == parsed.end() || !windows->is_array())
            continue;
        for (const auto& entry : *windows) {
            if (!entry.is_string())
                continue;
            auto label = entry.get<std::string>();
            if (std::ranges::find(labels, label) == labels.end())
                labels.push_back(std::move(label));
        }
    }
    return labels;
}

SelfCheckReport build_selfcheck_report(const SelfCheckInputs& inputs)
{
    std::vector<std::string> live = inputs.live_labels;
    std::ranges::sort(live);
    auto is_live = [&](std::string_view label) { return std::ranges::find(live, label) != live.end(); };
    auto healable = [](std::string_view label) { return contains(healable_transparent_labels, label); };

    std::vector<std::string> problems;
    for (const auto& label : live) {
        if (!label_matches_pattern(label, inputs.capability_labels))
            problems.push_back(fmt::format("⚠ 窓 '{}' が capabilities の windows に無い → この窓の listen(イベント受信)は"
                                           "死んでいる（その70の再発）。capabilities/default.json へ追加すること",
                label));
    }
    for (std::string_view label : healable_transparent_labels) {
        if (label != shell::scroll_status_label && !is_live(label))
            problems.push_back(fmt::format(
                "⚠ ヒール対象 '{}' が実在しない（一覧の陳腐化 or プリウォーム失敗）。HEALABLE_TRANSPARENT_LABELS(capture) を確認",
                label));
    }
    for (const auto& label : live) {
        if (!healable(label) && !known_non_healed(label))
            problems.push_back(fmt::format("⚠ 窓 '{}' はヒール対象でも既知の除外でもない → 新窓の追加漏れの疑い。"
                                           "透過窓なら HEALABLE_TRANSPARENT_LABELS へ、意図的除外なら selfcheck の "
                                           "KNOWN_NON_HEALED へ",
                label));
    }
    for (const auto& label : live) {
        if (!first_show_exempt(label))
            problems.push_back(fmt::format("⚠ 窓 '{}' に初めて出すときの守りの行が無い → capture の FIRST_SHOW_GUARDS "
                                           "へ（新しい透過の窓は first_show_place を通す）",
                label));
    }

    std::string text;
    auto line = [&](std::string value) {
        text += value;
        text += '\n';
    };
    line(fmt::format("Orvane セルフチェック v{} {} (demo=false)", ORVANE_VERSION, inputs.local_time));
    line(fmt::format("pid={}", inputs.process_id));
    line(inputs.previous_run_unclean
            ? fmt::format("前回終了: ⚠ 異常終了の痕跡あり（クラッシュ/強制終了/電源断）→ {} / -frontend.log を確認",
                (inputs.temporary_folder / "orvane-panic.log").string())
            : "前回終了: クリーン");
    line(fmt::format("実在webview窓: {}", join(live)));
    line(fmt::format("capabilities(windows): {}", join(inputs.capability_labels)));
    line(fmt::format("ヒール対象: {}", join(healable_transparent_labels)));
    for (const auto& guard : k_first_show_guards)
        line(fmt::format("初回の守り {}{}: {}", guard.label, guard.common ? "（共通）" : "", guard.guard));
    line(fmt::format("ホットキー登録失敗: {}",
        inputs.hotkey_conflicts.empty()
            ? std::string("なし")
            : fmt::format("⚠ {}（他アプリが同キー占有の可能性・設定画面にも表示）", join(inputs.hotkey_conflicts))));
    line(fmt::format("PrintScreen保険(RegisterHotKey): {}",
        inputs.printscreen_backup_lost.empty()
            ? std::string("OK")
            : fmt::format("⚠ 他アプリが先取り中 [{}]（通常撮影は可・管理者権限アプリにフォーカス中のみPrintScreen不発）",
                join(inputs.printscreen_backup_lost))));
    std::string double_tap;
    if (!inputs.double_tap.hint_allowed)
        double_tap = "未割当";
    else if (inputs.double_tap.modifier_hotkey_held)
        double_tap = "割当あり（管理者権限アプリの画面でも動作します＝修飾キー単独ホットキーを確保済み）";
    else
        double_tap = fmt::format("割当あり（他の常駐ツールが同じ二度押しを先取り中の可能性・その場合は管理者権限アプリの"
                                 "画面で二度押しが届かず、組み合わせホットキーが確実に動作{}）",
            inputs.double_tap.hint_state.empty() ? std::string()
                                                 : fmt::format("／検知: [{}]", join(inputs.double_tap.hint_state)));
    line(fmt::format("二度押し: {}", double_tap));
    for (auto& problem : problems)
        line(problem);
    line(fmt::format("問題 {} 件", problems.size()));
    return { std::move(text), problems.size() };
}

void self_check(const SelfCheckHooks& hooks)
{
    if (!hooks.sleep(selfcheck_delay))
        return;
    auto inputs = hooks.inputs();
    inputs.temporary_folder = hooks.temporary_folder;
    auto report = build_selfcheck_report(inputs);
    if (!hooks.temporary_folder.empty())
        (void)base::write_file_replacing(hooks.temporary_folder / selfcheck_file, report.text);
    if (report.problems > 0)
        base::geom_log(fmt::format(
            "[selfcheck] {} problem(s) — see {}", report.problems, (hooks.temporary_folder / selfcheck_file).string()));
}

}
