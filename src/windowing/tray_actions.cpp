#include "windowing/tray_actions.h"

#include "base/logs.h"
#include "base/threads.h"
#include "json/text.h"
#include "settings/face.h"

#include <fmt/format.h>

namespace orvane::windowing {

namespace {

    using namespace std::chrono_literals;
    using Context = TrayActionContext;

    void print(Context& c, std::string_view line)
    {
        if (c.print)
            c.print(line);
        else
            base::stderr_line(fmt::format("{}\n", line));
    }

    void log(Context& c, std::string_view line)
    {
        if (c.log)
            c.log(line);
        else
            base::geom_log(line);
    }

    void refresh(Context& c)
    {
        if (c.refresh_menu)
            c.refresh_menu();
    }

    void emit(Context& c, std::string_view event, std::string payload)
    {
        if (c.emit)
            c.emit(event, std::move(payload));
    }

    // An owner that is not built yet: the item does nothing, and says which.
    template<class Hook> bool ready(Context& c, const Hook& hook, std::string_view id)
    {
        if (hook)
            return true;
        print(c, fmt::format("[tray] {}: not available yet", id));
        return false;
    }

    bool english(Context& c) { return c.settings && c.settings->ui_language_flag().english(); }

    // A failure the user chose the item for: the line, and the dialog.
    void fail(Context& c, std::string_view line, std::string_view japanese, std::string_view title, std::string_view why)
    {
        print(c, fmt::format("[tray] {}: {}", line, why));
        if (c.owners.show_failure)
            c.owners.show_failure(english(c) ? title : japanese, why);
    }

    void gate(Context& c, std::string_view id, std::string_view mode)
    {
        if (!ready(c, c.owners.region_capture_gate, id))
            return;
        if (auto refused = c.owners.region_capture_gate(mode))
            print(c, fmt::format("[capture] {}", *refused));
    }

    void call(Context& c, std::string_view id, const std::function<void()>& hook)
    {
        if (ready(c, hook, id))
            hook();
    }

    // The four settings toggles: flip, persist, apply, announce, rebuild the
    // menu. A write that fails leaves the record as it was (the settings
    // store keeps memory and file together), so nothing is applied and the
    // menu is rebuilt to show the value that still holds.
    void flip_setting(Context& c, std::string_view id, bool settings::AppSettings::*field)
    {
        if (!c.settings) {
            print(c, fmt::format("[tray] {}: settings not loaded", id));
            return;
        }
        bool now = false;
        auto committed = c.settings->update([&](settings::AppSettings& next) {
            next.*field = !(next.*field);
            now = next.*field;
        });
        if (!committed) {
            print(c, fmt::format("[tray] settings save failed: {}", committed.error()));
            if (c.notify) {
                bool en = english(c);
                c.notify(en ? "Settings not saved" : "設定を保存できませんでした",
                    en ? fmt::format("The setting was left unchanged: {}", committed.error())
                       : fmt::format("設定は変更されていません: {}", committed.error()));
            }
            refresh(c);
            return;
        }
        log(c, fmt::format("[tray] {} -> {}", id, now));
        auto& o = c.owners;
        if (id == "toggle_edge" && o.edge_wake)
            o.edge_wake();
        else if (id == "toggle_hotkeys" && o.apply_hotkeys)
            o.apply_hotkeys();
        else if (id == "toggle_wgc" && o.set_safe_capture)
            o.set_safe_capture(now);
        else if (id == "toggle_dock" && o.apply_dock)
            o.apply_dock(now);
        emit(c, "settings-changed-live", "null");
        refresh(c);
    }

    void toggle_autostart(Context& c)
    {
        if (!ready(c, c.owners.set_autostart, "toggle_autostart"))
            return;
        bool current = c.owners.autostart_on && c.owners.autostart_on();
        bool next = !current;
        if (auto set = c.owners.set_autostart(next); !set)
            print(c, fmt::format("[tray] autostart toggle failed: {}", set.error()));
        emit(c, "autostart-changed", next ? "true" : "false");
        refresh(c);
    }

    std::string json_string(std::string_view text)
    {
        std::string out;
        json::append_quoted(out, json::to_valid_utf8(text), json::Escapes::json);
        return out;
    }

    std::optional<std::filesystem::path> latest(Context& c)
    {
        return c.owners.latest_image_capture ? c.owners.latest_image_capture() : std::nullopt;
    }

}

std::string manual_url(std::string_view host, bool english)
{
    return fmt::format("{}{}", host, english ? "/en/orvane/guide/" : "/orvane/manual/");
}

const std::vector<TrayActionRow>& tray_action_rows()
{
    using R = TrayRuns;
    static const std::vector<TrayActionRow> rows = {
        { "show", R::handler, [](Context& c) { call(c, "show", c.owners.restore_main); } },
        { "open_settings", R::handler, [](Context& c) { call(c, "open_settings", c.owners.open_settings); } },
        { "region_capture", R::handler, [](Context& c) { gate(c, "region_capture", "image"); } },
        { "full_capture", R::handler, [](Context& c) { call(c, "full_capture", c.owners.full_capture); } },
        { "timed_capture", R::handler, [](Context& c) { call(c, "timed_capture", c.owners.timed_capture); } },
        { "last_region", R::handler, [](Context& c) { call(c, "last_region", c.owners.last_region); } },
        { "scroll_capture", R::handler, [](Context& c) { gate(c, "scroll_capture", "scroll"); } },
        { "ocr_capture", R::handler, [](Context& c) { gate(c, "ocr_capture", "ocr"); } },
        { "translate_capture", R::handler, [](Context& c) { gate(c, "translate_capture", "translate"); } },
        { "video_toggle", R::new_thread, [](Context& c) { call(c, "video_toggle", c.owners.video_toggle); } },
        { "replay_toggle", R::new_thread, [](Context& c) { call(c, "replay_toggle", c.owners.replay_toggle); } },
        { "replay_save", R::new_thread,
            [](Context& c) {
                if (!ready(c, c.owners.replay_save, "replay_save"))
                    return;
                if (auto saved = c.owners.replay_save(); !saved)
                    print(c, fmt::format("[hotkey] replay save: {}", saved.error()));
            } },
        { "clip_history", R::handler,
            [](Context& c) {
                if (ready(c, c.owners.clip_popup_open, "clip_history"))
                    c.owners.clip_popup_open("history");
            } },
        { "clip_templates", R::handler,
            [](Context& c) {
                if (ready(c, c.owners.clip_popup_open, "clip_templates"))
                    c.owners.clip_popup_open("templates");
            } },
        { "copy_latest", R::new_thread,
            [](Context& c) {
                auto path = latest(c);
                if (!path || !ready(c, c.owners.copy_to_clipboard, "copy_latest"))
                    return;
                if (auto copied = c.owners.copy_to_clipboard(*path); !copied)
                    print(c, fmt::format("[tray] copy latest: {}", copied.error()));
            } },
        { "open_latest", R::new_thread,
            [](Context& c) {
                auto path = latest(c);
                if (!path)
                    return;
                if (c.owners.restore_main)
                    c.owners.restore_main();
                emit(c, "tray-open-file", json_string(path->string()));
            } },
        { "open_folder", R::handler,
            [](Context& c) {
                if (!ready(c, c.owners.open_save_folder, "open_folder"))
                    return;
                if (auto opened = c.owners.open_save_folder(); !opened)
                    fail(c, "open folder", "保存フォルダを開けませんでした", "Couldn't open the save folder", opened.error());
            } },
        { "toggle_hotkeys", R::handler,
            [](Context& c) { flip_setting(c, "toggle_hotkeys", &settings::AppSettings::hotkeys_enabled); } },
        { "toggle_clip_history", R::handler,
            [](Context& c) {
                flip_setting(c, "toggle_clip_history", &settings::AppSettings::clipboard_history_enabled);
            } },
        { "toggle_dock", R::handler,
            [](Context& c) { flip_setting(c, "toggle_dock", &settings::AppSettings::capture_dock); } },
        { "toggle_edge", R::handler,
            [](Context& c) { flip_setting(c, "toggle_edge", &settings::AppSettings::edge_launcher_enabled); } },
        { "toggle_wgc", R::handler,
            [](Context& c) { flip_setting(c, "toggle_wgc", &settings::AppSettings::video_safe_capture); } },
        { "toggle_autostart", R::handler, [](Context& c) { toggle_autostart(c); } },
        { "hide_dock", R::handler, [](Context& c) { call(c, "hide_dock", c.owners.hide_dock); } },
        { "cancel_capture", R::handler, [](Context& c) { call(c, "cancel_capture", c.owners.cancel_capture); } },
        { "check_update", R::handler,
            [](Context& c) {
                if (c.owners.restore_main)
                    c.owners.restore_main();
                emit(c, "tray-check-update", "null");
            } },
        { "open_manual", R::handler,
            [](Context& c) {
                if (!ready(c, c.owners.open_url, "open_manual"))
                    return;
                auto opened = c.owners.open_url(manual_url(c.manual_host, english(c)));
                if (!opened && c.owners.open_local_manual) {
                    print(c, fmt::format("[tray] open manual: {} -> the local copy", opened.error()));
                    opened = c.owners.open_local_manual();
                }
                if (!opened)
                    fail(c, "open manual", "マニュアルを開けませんでした", "Couldn't open the manual", opened.error());
            } },
        { "restart", R::handler, [](Context& c) { call(c, "restart", c.owners.restart); } },
        { "quit", R::handler, [](Context& c) { call(c, "quit", c.owners.quit); } },
    };
    return rows;
}

void on_tray_menu_event(TrayActionContext& context, std::string_view id)
{
    for (const auto& row : tray_action_rows()) {
        if (row.id != id)
            continue;
        if (row.runs == TrayRuns::new_thread) {
            // The body gets its own copy of the context: the handler never
            // waits for it.
            auto body = [copy = context, &row]() mutable { row.body(copy); };
            if (context.start_thread)
                context.start_thread(std::move(body));
            else
                base::spawn_named("ov-tray-action", std::move(body));
        } else {
            row.body(context);
        }
        return;
    }
}

void on_tray_left_click(TrayActionContext& context)
{
    std::string action = context.settings ? context.settings->current().tray_left_click : "show";
    auto& o = context.owners;
    if (action == "none")
        return;
    if (action == "clip_templates" || action == "clip_history") {
        if (ready(context, o.clip_popup_open, action))
            o.clip_popup_open(action == "clip_history" ? "history" : "templates");
        return;
    }
    if (action == "region_capture")
        return gate(context, "region_capture", "image");
    call(context, "show", o.restore_main);
}

}
