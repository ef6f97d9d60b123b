#include "clipboard/module.h"

#include "base/atomic_file.h"
#include "base/logs.h"
#include "base/safe_mode.h"
#include "base/threads.h"
#include "base/ui_language.h"
#include "capture/face.h"
#include "clipboard/clip_formats.h"
#include "clipboard/clip_hashes.h"
#include "clipboard/clip_nav.h"
#include "clipboard/clip_popup.h"
#include "clipboard/face.h"
#include "clipboard/clipboard_writes.h"
#include "clipboard/history_store.h"
#include "clipboard/monitor.h"
#include "clipboard/own_writes.h"
#include "clipboard/sequence_paste.h"
#include "clipboard/sync_files.h"
#include "commands/events.generated.h"
#include "commands/layer_state.h"
#include "commands/owner_15.generated.h"
#include "image/face.h"
#include "input/face.h"
#include "pixels/base64.h"
#include "platform/key_sender.h"
#include "settings/face.h"
#include "settings/settings_store.h"
#include "shell/shell.h"
#include "templates/face.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace orvane::clipboard {

namespace fs = std::filesystem;

namespace {

    using commands::Result;
    using namespace std::chrono_literals;

    // A picture another program put on the clipboard, or one of the
    // history's (any format the decoders know): through the image decoders
    // and their pixel limit.
    std::expected<pixels::RgbaImage, std::string> decode_png_text(const std::string& png)
    {
        return image::as_rgba8(
            image::decode_image_bytes({ reinterpret_cast<const std::uint8_t*>(png.data()), png.size() }));
    }

    std::uint64_t wall_ms(const platform::Clock& clock)
    {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
        return ms < 0 ? 0 : std::uint64_t(ms);
    }

    // What the module owns, in the order it must be torn down (the monitor first).
    struct ClipboardHost final : ClipboardFace {
        ModuleInputs inputs;
        base::UiLanguageFlag language;
        OwnWrites own;
        SequencePaste sequence;
        std::unique_ptr<HistoryStore> history;
        std::unique_ptr<SyncFiles> sync;
        std::unique_ptr<ClipboardWrites> writes;
        std::unique_ptr<ClipPopup> popup;
        std::unique_ptr<ClipNavKeys> nav;
        std::unique_ptr<ClipboardMonitor> monitor;
        std::atomic<bool> started { false };
        // The sequence advances; stopped and waited for before the writers go.
        base::TaskGroup jobs;

        explicit ClipboardHost(ModuleInputs in)
            : inputs(std::move(in))
        {
        }
        ~ClipboardHost() override
        {
            if (monitor)
                monitor->stop();
            if (popup)
                popup->join();
            jobs.stop();
            (void)jobs.wait_idle(1s);
        }

        void open_popup(std::string_view tab) override
        {
            if (!inputs.shell)
                return;
            base::geom_log(fmt::format("[clip-popup] open ({})", tab));
            inputs.shell->run_on_main([this, tab = std::string(tab)] {
                if (auto opened = popup->open(tab); !opened)
                    base::geom_log(fmt::format("[clip-popup] not opened: {}", opened.error()));
            });
        }
        bool popup_in_front() const override { return popup->in_front(); }
        bool popup_no_activate() const override { return popup->state().no_activate.load(); }
        bool popup_nav_keys_on() const override { return nav->on(); }
        std::uint8_t popup_side_keys() const override { return nav->side_mask(); }
        void nav_key_pressed(std::string_view name) override
        {
            popup->state().last_activity_ms = now_ms();
            if (inputs.shell)
                inputs.shell->emit_to(popup_label, "clip-nav-key", nlohmann::json(std::string(name)).dump());
        }
        void hide_popup() override { close_popup(); }
        // The popup's own paste request and unlock grant go with it.
        void close_popup()
        {
            popup->close("hide");
            if (auto* templates = templates::templates_face(inputs.states))
                templates->reset_popup_gate();
        }
        void wake_sync_pass() override
        {
            if (monitor)
                monitor->wake();
        }
        void clip_nav(bool defer_release) override { nav->run(defer_release); }
        // Once no navigation key is held (at most 1.5 s), the keys follow the
        // popup's state: a key released after the keys went back would
        // otherwise reach the window behind without its press.
        void spawn_key_watch()
        {
            jobs.start("ov-clip-keys", [this, sleep = jobs.sleeper()] {
                if (!sleep(60ms))
                    return;
                auto off = [this] {
                    auto& state = popup->state();
                    return input::hotkeys_paused(inputs.states) || !state.no_activate.load()
                        || (!state.shown.load() && state.openings.load() == 0);
                };
                if (off())
                    for (int round = 0; round < 100 && input::navigation_key_down(inputs.states); ++round)
                        if (!sleep(15ms))
                            return;
                if (inputs.shell)
                    inputs.shell->run_on_main([this] { nav->run(false); });
            });
        }
        bool popup_pinned() const
        {
            auto* layer = inputs.states.get<commands::CommandLayerState>();
            return layer && layer->clip_popup_pinned.load();
        }
        void clear_popup_pinned()
        {
            if (auto* layer = inputs.states.get<commands::CommandLayerState>())
                layer->clip_popup_pinned = false;
        }
        bool overlay_owns_keys()
        {
            if (capture::region_session_is_recent(inputs.states))
                return true;
            return inputs.shell && inputs.shell->has_window("overlay")
                && inputs.shell->is_window_visible("overlay").value_or(false);
        }
        void remember_own_text(std::string_view text) override { own.remember_own_text(text); }
        std::expected<void, std::string> set_template_text(const std::string& text, bool secret) override
        {
            settings();
            return writes->set_secret_text(text, secret);
        }
        bool clear_secret() override { return writes->clear_secret(); }
        void schedule_secret_clear(const std::string& text, std::uint32_t seconds) override
        {
            writes->schedule_clear(text, seconds);
        }
        void remember_template_paste(std::string_view text) override { own.remember_template_paste(text); }
        void note_own_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) override
        {
            own.note_own_image(sampled_image_hash(width, height, rgba), now_ms());
        }
        void copy_capture_image(std::shared_ptr<const pixels::RgbaImage> image, std::string_view kind) override
        {
            jobs.start("ov-capture-clip", [this, image = std::move(image), kind = std::string(kind)] {
                auto started = std::chrono::steady_clock::now();
                auto png = inputs.codec.encode_png(*image);
                if (!png)
                    return;
                const std::uint64_t hash = sampled_image_hash(image->width, image->height, image->pixels);
                own.note_own_image(hash, now_ms());
                if (!write_png(*png))
                    return;
                if (kind == "full" || kind == "win")
                    fmt::print(stderr, "[perf {}] clipboard (bg) = {}ms\n", kind,
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
            });
        }
        bool sequence_armed() const override { return sequence.mode() != SeqMode::off; }
        void paste_chord_pressed() override
        {
            if (!sequence.begin_advance(now_ms()))
                return;
            jobs.start("ov-clip-seq", [this, sleep = jobs.sleeper()] {
                // The target reads the clipboard for the paste meanwhile.
                if (!sleep(250ms))
                    return;
                // The last text pasted leaves an empty clipboard, so a
                // further paste gives nothing rather than a repeat, and the
                // user hears that the stack ran out.
                auto next = sequence.advance();
                writes->set_own_text(next.value_or(std::string()));
                if (!next)
                    capture::play_alert_beep(inputs.states);
                emit_sequence();
            });
        }
        void prewarm_popup() override { popup->prewarm(); }
        bool popup_open() const override { return popup->shown() || popup->state().openings.load() > 0; }

        settings::AppSettings settings()
        {
            auto* state = settings::settings_state(inputs.states);
            auto current = state ? state->current() : settings::AppSettings {};
            language.set_from_language(current.language);
            return current;
        }
        std::uint64_t now_ms() const { return wall_ms(inputs.clock); }

        // Runs a toolkit call on the main thread (inline there), at most 1.5 s.
        template<class F> auto on_main(F task) -> std::invoke_result_t<F&>
        {
            using R = std::invoke_result_t<F&>;
            if (!inputs.shell)
                return task();
            auto done = inputs.shell->call_on_main(std::move(task));
            if (!done)
                return R(std::unexpected(std::string("the clipboard did not answer in time")));
            return std::move(*done);
        }

        std::expected<void, std::string> write_text(std::string text, platform::TextPrivacy privacy)
        {
            auto* writer = &inputs.writer;
            return on_main([writer, text = std::move(text), privacy]() mutable { return writer->set_text(std::move(text), privacy); });
        }
        std::expected<void, std::string> write_offer(platform::ClipboardOffer offer)
        {
            auto* writer = &inputs.writer;
            return on_main([writer, offer = std::move(offer)]() mutable { return writer->set_offer(std::move(offer)); });
        }
        std::expected<void, std::string> write_png(std::string png)
        {
            auto* writer = &inputs.writer;
            return on_main([writer, png = std::move(png)]() mutable { return writer->set_png(std::move(png), std::nullopt); });
        }

        // Posts the outline in the popup's state to its window.
        void apply_outline()
        {
            if (!inputs.shell || !inputs.apply_popup_outline)
                return;
            inputs.shell->run_on_main([this] {
                if (inputs.shell->has_window(popup_label))
                    inputs.apply_popup_outline(popup->state());
            });
        }
        // The corners of the stored outline (a popup not laid out yet has
        // none: its first layout reads the setting), applied to the window.
        void set_corner_radius(std::uint32_t radius_px)
        {
            auto& state = popup->state();
            auto region = state.round_region();
            if (region.valid) {
                region.ellipse = round_saturated(state.scale() * radius_px * 2);
                state.set_round_region(region);
            }
            apply_outline();
        }
        // The page's resize grip: the window at the new panel size (logical
        // pixels, clamped as the settings are), its outline along; `commit`
        // at the end of the drag keeps the size in the settings.
        void resize_popup(double width, double height, bool commit)
        {
            const auto w = std::int32_t(std::clamp(std::isfinite(width) ? std::lround(width) : 0L, 260L, 800L));
            const auto h = std::int32_t(std::clamp(std::isfinite(height) ? std::lround(height) : 0L, 240L, 1200L));
            auto& state = popup->state();
            state.drift_generation.fetch_add(1);
            if (inputs.shell)
                inputs.shell->run_on_main([this, w, h] {
                    if (!inputs.shell->has_window(popup_label))
                        return;
                    auto& state = popup->state();
                    const double scale = state.scale();
                    const std::int32_t width = round_saturated((w + tooltip_strip) * scale);
                    const std::int32_t height = round_saturated(h * scale), panel = round_saturated(w * scale);
                    // The toolkit alone asks for the new size: it sends the new
                    // size hints before its request, where a second request
                    // beside it could be answered first at the old hints and
                    // taken for the toolkit's answer, which then puts the old
                    // size back. A popup left of the pointer keeps its right
                    // edge: its move goes with the same request.
                    const bool left = state.placed_left.load();
                    auto id = inputs.shell->native_window(popup_label);
                    auto* manager = inputs.window_manager;
                    if (auto now = left && id && manager ? manager->outer_rect(*id) : std::nullopt) {
                        const std::int32_t x = now->x + std::int32_t(now->width) - width;
                        (void)inputs.shell->set_window_position(
                            popup_label, { round_saturated(x / scale), round_saturated(now->y / scale) });
                    }
                    (void)inputs.shell->resize_window(popup_label, { w + tooltip_strip, h });
                    auto region = state.round_region();
                    region.valid = true;
                    region.left = left ? width - panel : 0;
                    region.top = 0;
                    region.right = region.left + panel;
                    region.bottom = height;
                    region.ellipse = round_saturated(std::min<double>(settings().clip_popup_corner_radius, 24) * scale * 2);
                    state.set_round_region(region);
                    if (inputs.apply_popup_outline)
                        inputs.apply_popup_outline(state);
                });
            if (!commit)
                return;
            auto saved = settings::update_settings(inputs.states, [w, h](settings::AppSettings& record) {
                record.clip_popup_width = std::uint32_t(w);
                record.clipboard_popup_max_height = std::uint32_t(h);
            });
            if (!saved)
                fmt::print(stderr, "[clip-popup] resize persist failed: {}\n", saved.error());
        }

        void emit_changed(const commands::ClipChange& change) { commands::emit(inputs.events, commands::event::clipboard_changed, change); }
        // The clipboard changed beside the list (a peer's copy applied): the
        // pages read it again.
        void emit_reload()
        {
            commands::ClipChange change;
            change.reload = true;
            emit_changed(change);
        }
        void emit_sequence() { commands::emit(inputs.events, commands::event::clip_seq_update, sequence.status()); }
    };

    // The page's close reasons; any other word is "other".
    std::string close_reason(std::string_view reason)
    {
        for (std::string_view known : { "blur", "esc", "watchdog", "click-outside", "capture" })
            if (reason == known)
                return std::string(known);
        return "other";
    }

    std::optional<fs::path> local_data(const platform::Folders& folders)
    {
        auto dir = folders.local_data();
        if (!dir)
            return std::nullopt;
        return *dir;
    }

    MonitorHooks monitor_hooks(ClipboardHost& host)
    {
        const auto& codec = host.inputs.codec;
        return {
            .settings = [&host] {
                auto s = host.settings();
                return MonitorSettings { s.clipboard_history_enabled, s.clipboard_sync_enabled, s.clipboard_sync_apply,
                    s.clipboard_image_sync_enabled };
            },
            .now_ms = [&host] { return host.now_ms(); },
            .log = [](std::string_view line) { base::geom_log(line); },
            .set_own_text = [&host](const std::string& text) { host.writes->set_own_text(text); },
            .set_text = [&host](const std::string& text) { return host.writes->set_text(text).has_value(); },
            .set_png = [&host](const std::string& png) -> std::optional<std::uint64_t> {
                auto picture = decode_png_text(png);
                if (!picture || !host.write_png(png))
                    return std::nullopt;
                return sampled_image_hash(picture->width, picture->height, picture->pixels);
            },
            .decode = [](const std::string& png) { return decode_png_text(png); },
            .decode_file = [](const fs::path& path) -> std::expected<pixels::RgbaImage, std::string> {
                // A copied file's picture takes its turn in the pixel budget;
                // the monitor keeps no refusal text.
                auto hold = image::reserve_for_picture(path, image::k_whole_decode_bytes_per_pixel, nullptr);
                if (!hold)
                    return std::unexpected(hold.error());
                return image::as_rgba8(image::decode_image_any(path));
            },
            .encode_png = [&codec](const pixels::RgbaImage& image) -> std::optional<std::string> {
                auto png = codec.encode_png(image);
                if (!png)
                    return std::nullopt;
                return std::move(*png);
            },
            .picture_size = [](const fs::path& path) -> std::optional<pixels::ImageSize> {
                auto size = image::image_dimensions(path);
                return size ? std::optional(*size) : std::nullopt;
            },
            .sequence_changed = [&host] { host.emit_sequence(); },
            .history_changed = [&host] { host.emit_reload(); },
        };
    }

    std::shared_ptr<ClipboardHost> make_host(ModuleInputs inputs)
    {
        auto host = std::make_shared<ClipboardHost>(std::move(inputs));
        auto* h = host.get();
        auto data = local_data(h->inputs.folders);
        host->sync = std::make_unique<SyncFiles>(data, host->own,
            SyncHooks {
                .now_ms = [h] { return h->now_ms(); },
                .env = [h](std::string_view name) -> std::optional<std::string> {
                    auto value = h->inputs.environment.get(name);
                    if (!value && name == "HOSTNAME") {
                        // HOSTNAME is a shell variable, seldom exported.
                        char host_name[256] = {};
                        if (gethostname(host_name, sizeof host_name - 1) == 0)
                            value = std::string(host_name);
                    }
                    return value;
                },
                .english = [h] { return h->language.english(); },
                .log = [](std::string_view line) { base::geom_log(line); },
            });
        host->history = std::make_unique<HistoryStore>(data, host->own,
            HistoryHooks {
                .now_ms = [h] { return h->now_ms(); },
                .changed = [h](const commands::ClipChange& change) { h->emit_changed(change); },
                .text_recorded = [h](std::uint64_t ms, const std::string& text) {
                    if (h->settings().clipboard_sync_enabled)
                        h->sync->update_own_file(ms, text);
                },
                .log = [](std::string_view line) { base::geom_log(line); },
                .save_failed = [h](std::string_view error) {
                    if (!h->inputs.effects)
                        return;
                    bool en = h->language.english();
                    h->inputs.effects->call(settings::effect::show_notification,
                        en ? "Clipboard history cannot be saved" : "クリップボードの履歴を保存できません",
                        en ? fmt::format("Your copies stay in the history and are saved as soon as the disk has room "
                                         "again; closing the app before then loses them ({})",
                                 error)
                           : fmt::format("コピーは履歴に残り、ディスクに空きができしだい保存されます。"
                                         "それまでにアプリを終了すると失われます（{}）",
                                 error));
                },
            });
        host->writes = std::make_unique<ClipboardWrites>(
            ClipboardAccess {
                .write_text = [h](std::string text, platform::TextPrivacy privacy) { return h->write_text(std::move(text), privacy); },
                .read_text = [h]() -> std::optional<std::string> {
                    if (!h->inputs.watch)
                        return std::nullopt;
                    auto content = h->inputs.watch->read(1s);
                    if (!content || !content->text)
                        return std::nullopt;
                    return content->text;
                },
            },
            host->own, host->language);
        host->popup = std::make_unique<ClipPopup>(ClipPopupServices {
            .shell = h->inputs.shell,
            .desktop = h->inputs.desktop,
            .manager = h->inputs.window_manager,
            .keys = h->inputs.key_sender.get(),
            .show = h->inputs.show_popup,
            .geometry = [h] {
                auto s = h->settings();
                return PopupGeometry {
                    .panel_width = std::int32_t(std::clamp<std::uint32_t>(s.clip_popup_width, 260, 800)),
                    .height = std::int32_t(std::clamp<std::uint32_t>(s.clipboard_popup_max_height, 240, 1200)),
                    .radius = std::min<double>(s.clip_popup_corner_radius, 24),
                    .tooltip = s.clip_popup_tooltip_enabled,
                };
            },
            .no_activate_wanted = [h] {
                return h->inputs.desktop && capture::file_manager_in_front(*h->inputs.desktop, h->inputs.safe_mode_level);
            },
            .emit = [h](std::string_view event, std::string payload) {
                if (h->inputs.shell)
                    h->inputs.shell->emit_to(popup_label, event, std::move(payload));
            },
            .now_ms = [h] { return h->now_ms(); },
            .key_watch = [h] { h->spawn_key_watch(); },
            .esc_refresh = [h] { input::schedule_esc_grab_refresh(h->inputs.states); },
            .pinned = [h] { return h->popup_pinned(); },
            .clear_pinned = [h] { h->clear_popup_pinned(); },
            .log = [](std::string_view line) { base::geom_log(line); },
            .mirror_to_primary = [h] {
                auto* writer = &h->inputs.writer;
                if (auto mirrored = h->on_main([writer] { return writer->mirror_to_primary(); }); !mirrored)
                    base::geom_log(fmt::format("[clip-popup] primary selection not set: {}", mirrored.error()));
            },
            .page_ready = [h] {
                auto* layer = h->inputs.states.get<commands::CommandLayerState>();
                return layer && layer->page_ready.clip_popup.load();
            },
            .sleep = h->jobs.sleeper(),
            .spawn = [h](std::function<void()> watch) { h->jobs.start("ov-clip-front", std::move(watch)); },
        });
        host->nav = std::make_unique<ClipNavKeys>(host->popup->state(),
            ClipNavSeams {
                .shortcuts = h->inputs.shortcuts,
                .now_ms = [h] { return h->now_ms(); },
                .pinned = [h] { return h->popup_pinned(); },
                .paused = [h] { return input::hotkeys_paused(h->inputs.states); },
                .key_held = [h] { return input::navigation_key_down(h->inputs.states); },
                .overlay_owns_keys = [h] { return h->overlay_owns_keys(); },
                .hide = [h] { h->close_popup(); },
                .take_focus = [h] { (void)h->popup->take_focus("keys"); },
                .spawn_key_watch = [h] { h->spawn_key_watch(); },
                .log = [](std::string_view line) { base::geom_log(line); },
            });
        if (h->inputs.watch)
            host->monitor = std::make_unique<ClipboardMonitor>(
                *h->inputs.watch, *host->history, *host->sync, host->own, host->sequence, monitor_hooks(*host));
        return host;
    }

    // The picture scaled to fit an edge × edge square (never enlarged), as a PNG data URL.
    std::expected<std::string, std::string> edge_thumbnail(
        const platform::ImageCodec& codec, const pixels::RgbaImage& image, std::uint32_t edge)
    {
        pixels::RgbaImage scaled = image;
        if (image.width > edge || image.height > edge) {
            double ratio = std::min(double(edge) / image.width, double(edge) / image.height);
            auto w = std::max<std::uint32_t>(1, std::uint32_t(std::lround(image.width * ratio)));
            auto h = std::max<std::uint32_t>(1, std::uint32_t(std::lround(image.height * ratio)));
            scaled = codec.scale_bilinear(image, std::min(w, edge), std::min(h, edge));
        }
        auto png = codec.encode_png(scaled);
        if (!png)
            return std::unexpected(png.error());
        return pixels::data_url("image/png", *png);
    }

    // Whether `path` lies in the history's image folder, links resolved.
    bool in_images_dir(const HistoryStore& history, const std::string& path)
    {
        auto dir = history.images_dir();
        if (!dir)
            return false;
        std::error_code ec;
        auto root = fs::canonical(*dir, ec);
        if (ec)
            return false;
        // A picture just recorded may not be on disk yet.
        auto file = fs::weakly_canonical(path, ec);
        if (ec)
            return false;
        auto rel = file.lexically_relative(root);
        return !rel.empty() && *rel.begin() != "..";
    }

    std::optional<std::string> clipboard_image_data_url(ClipboardHost& host)
    {
        if (!host.inputs.watch)
            return std::nullopt;
        auto content = host.inputs.watch->read(1s);
        if (!content)
            return std::nullopt;
        const auto& codec = host.inputs.codec;
        std::expected<pixels::RgbaImage, std::string> picture = std::unexpected(std::string());
        // A file's picture is held within its share of the pixel budget until it is encoded.
        base::PixelReservation hold;
        if (content->png) {
            picture = decode_png_text(*content->png);
        } else if (content->uris.size() == 1) {
            if (auto path = file_uri_path(content->uris.front())) {
                auto share = image::reserve_for_picture(*path, image::k_whole_decode_bytes_per_pixel, nullptr);
                if (!share)
                    return std::nullopt;
                hold = std::move(*share);
                picture = image::as_rgba8(image::decode_image_any(*path));
            }
        }
        if (!picture)
            return std::nullopt;
        auto png = codec.encode_png(*picture);
        if (!png || png->size() > png_limit_bytes)
            return std::nullopt;
        return pixels::data_url("image/png", *png);
    }

    // Puts an entry back on the clipboard (off the main thread: a large
    // text or a picture is read from its file) and moves it to the top.
    std::expected<void, std::string> use_entry(ClipboardHost& host, const std::string& id)
    {
        host.settings();
        auto content = host.history->content(id);
        if (!content)
            return std::unexpected(content.error());
        if (!*content)
            return std::unexpected(std::string(host.language.pick("項目が見つかりません", "Item not found")));
        const ClipItem& item = (*content)->item;
        if (item.kind != image_kind) {
            // Back in the forms it was copied in: a rich copy with its
            // markup, files as a file list, each also as its plain text.
            const auto& html = (*content)->html;
            platform::ClipboardOffer offer { .text = item.text, .html = html, .files = {} };
            if (item.kind == files_kind)
                offer.files = file_list_paths(item.text);
            host.own.remember_own_text(item.text);
            if (auto written = host.write_offer(std::move(offer)); !written)
                return std::unexpected(written.error());
            host.history->record_copy({ .text = item.text, .kind = item.kind, .html = html });
            return {};
        }
        if (!item.image_path)
            return std::unexpected(std::string(host.language.pick("画像が見つかりません", "Image not found")));
        auto png = host.history->file_bytes(*item.image_path);
        if (!png)
            return std::unexpected(png.error());
        auto picture = decode_png_text(*png);
        if (!picture || !host.write_png(*png))
            return std::unexpected(std::string(host.language.pick("画像のコピーに失敗しました", "Failed to copy the image")));
        host.history->save_image(item.id, *png);
        return {};
    }

    void fill_history_bodies(commands::ModuleFill& fill, std::shared_ptr<ClipboardHost> host)
    {
        ORVANE_BODY(fill, clipboard_history) = [host]() -> Result<std::vector<ClipItem>> {
            return host->history->whole_items();
        };
        ORVANE_BODY(fill, clipboard_history_preview)
            = [host]() -> Result<std::vector<ClipItem>> { return preview_clip_items(host->history->items()); };
        ORVANE_BODY(fill, clipboard_entry_text) = [host](commands::ClipboardEntryTextArgs&& args) -> Result<std::string> {
            host->settings();
            auto content = host->history->content(args.id);
            if (!content)
                return std::unexpected(content.error());
            if (!*content)
                return std::unexpected(std::string(host->language.pick("項目が見つかりません", "Item not found")));
            return std::move((*content)->item.text);
        };
        ORVANE_BODY(fill, clipboard_use) = [host](commands::ClipboardUseArgs&& args) -> Result<void> {
            return use_entry(*host, args.id);
        };
        ORVANE_BODY(fill, clipboard_delete) = [host](commands::ClipboardDeleteArgs&& args) -> Result<void> {
            host->history->remove(args.id);
            return {};
        };
        ORVANE_BODY(fill, clipboard_toggle_pin) = [host](commands::ClipboardTogglePinArgs&& args) -> Result<void> {
            host->history->toggle_pin(args.id);
            return {};
        };
        ORVANE_BODY(fill, clipboard_clear) = [host](commands::ClipboardClearArgs&&) -> Result<void> {
            host->history->clear_unpinned();
            return {};
        };
        ORVANE_BODY(fill, clipboard_image_thumb) = [host](commands::ClipboardImageThumbArgs&& args) -> Result<std::string> {
            host->settings();
            // Pages only ever show the history's own pictures; any other
            // path would let a page read arbitrary files.
            if (!in_images_dir(*host->history, args.path))
                return std::unexpected(std::string(host->language.pick(
                    "クリップボード履歴の画像ではありません", "Not an image of the clipboard history")));
            const std::uint32_t edge = args.max ? std::clamp<std::uint32_t>(*args.max, 32, 512) : 160;
            auto bytes = host->history->file_bytes(args.path);
            if (!bytes)
                return std::unexpected(bytes.error());
            auto image = decode_png_text(*bytes);
            if (!image)
                return std::unexpected(image.error());
            return edge_thumbnail(host->inputs.codec, *image, edge);
        };
        ORVANE_BODY(fill, clipboard_os_image_data_url)
            = [host](commands::ClipboardOsImageDataUrlArgs&&) -> Result<std::optional<std::string>> {
            return clipboard_image_data_url(*host);
        };
        ORVANE_BODY(fill, set_clipboard_text) = [host](commands::SetClipboardTextArgs&& args) -> Result<void> {
            return host->writes->set_text(args.text);
        };
    }

    // The template paste: a secret one passes the vault's gate first, whose
    // other answers reach the popup's page as events (it then asks for the
    // password, the PIN or the migration and sends the paste again).
    void paste_template(ClipboardHost& host, const commands::ClipPopupPasteTemplateArgs& args)
    {
        auto* templates = templates::templates_face(host.inputs.states);
        if (!templates)
            return;
        auto to_popup = [&host](std::string_view event, const std::string& id) {
            if (host.inputs.shell)
                host.inputs.shell->emit_to(popup_label, event, nlohmann::json(id).dump());
        };
        const auto settings = host.settings();
        const bool secret = templates->item_is_secret(args.item_id);
        if (secret) {
            if (args.window.label != popup_label && args.window.label != "main") {
                base::geom_log("[vault] refused a secret paste from another window");
                return;
            }
            const auto gate = templates->paste_gate("popup", args.item_id);
            if (gate != "go") {
                to_popup(gate == "migrate" ? "vault-migrate" : gate == "pin" ? "secret-pin-required" : "vault-locked",
                    args.item_id);
                return;
            }
        }
        auto text = templates->item_text(args.item_id);
        if (!text) {
            if (secret)
                to_popup("vault-locked", args.item_id);
            return;
        }
        host.own.remember_template_paste(*text);
        auto written = host.writes->set_secret_text(*text, secret);
        if (secret)
            host.writes->schedule_clear(*text, settings.secret_clipboard_clear_sec);
        ::explicit_bzero(text->data(), text->size());
        if (!written) {
            base::stderr_line(fmt::format("[clip-popup] set_os_text failed (secret={}): {}", secret, written.error()));
            return;
        }
        const bool paste = args.invert != settings.clipboard_paste_auto;
        const bool keep_open = args.keep_open, refocus = args.refocus.value_or(true);
        auto finish = [h = &host, templates, paste, keep_open, refocus] {
            h->popup->finish_pick(paste, keep_open, refocus);
            if (!keep_open)
                templates->reset_popup_gate();
        };
        if (host.inputs.shell)
            host.inputs.shell->run_on_main(std::move(finish));
        else
            finish();
    }

    void fill_popup_bodies(commands::ModuleFill& fill, std::shared_ptr<ClipboardHost> host)
    {
        ORVANE_BODY(fill, open_clip_popup) = [host](commands::OpenClipPopupArgs&&) -> Result<void> {
            host->open_popup("history");
            return {};
        };
        ORVANE_BODY(fill, open_clip_popup_templates) = [host](commands::OpenClipPopupTemplatesArgs&&) -> Result<void> {
            host->open_popup("templates");
            return {};
        };
        ORVANE_BODY(fill, hide_clip_popup) = [host](commands::HideClipPopupArgs&&) -> Result<void> {
            host->close_popup();
            return {};
        };
        ORVANE_BODY(fill, hide_clip_popup_because) = [host](commands::HideClipPopupBecauseArgs&& args) -> Result<void> {
            const std::string reason = close_reason(args.reason);
            if (reason == "watchdog" && !host->popup->shown()) {
                base::geom_log("[clip-popup] watchdog after close -> skip (already closed)");
                return {};
            }
            base::geom_log(fmt::format("[clip-popup] close reason={}", reason));
            // Lost to another window, the front is already where the user
            // put it; the hand-back leaves it there.
            host->close_popup();
            return {};
        };
        ORVANE_BODY(fill, clip_popup_set_tip_rect) = [host](commands::ClipPopupSetTipRectArgs&& args) -> Result<void> {
            host->popup->state().set_tip(args.rect ? std::optional(clip_popup_tip_of(*args.rect)) : std::nullopt);
            host->apply_outline();
            return {};
        };
        ORVANE_BODY(fill, clip_popup_note_user_move) = [host](commands::ClipPopupNoteUserMoveArgs&&) -> Result<void> {
            // The drift watch would put a dragged popup back: it stops here.
            host->popup->note_user_move([h = host.get()] { h->apply_outline(); });
            return {};
        };
        ORVANE_BODY(fill, clip_popup_resize) = [host](commands::ClipPopupResizeArgs&& args) -> Result<void> {
            host->resize_popup(args.w, args.h, args.commit);
            return {};
        };
        ORVANE_BODY(fill, clip_popup_lost_front)
            = [host](commands::ClipPopupLostFrontArgs&&) -> Result<bool> { return host->popup->lost_front(); };
        ORVANE_BODY(fill, clip_popup_take_focus) = [host](commands::ClipPopupTakeFocusArgs&&) -> Result<void> {
            if (auto* shell = host->inputs.shell)
                shell->run_on_main([h = host.get()] { (void)h->popup->take_focus("typing"); });
            return {};
        };
        ORVANE_BODY(fill, clip_popup_paste_template) = [host](commands::ClipPopupPasteTemplateArgs&& args) -> Result<void> {
            paste_template(*host, args);
            return {};
        };
        ORVANE_BODY(fill, clip_popup_paste) = [host](commands::ClipPopupPasteArgs&& args) -> Result<void> {
            // The pick goes ahead even when the entry could not be written:
            // the window then gets what the clipboard holds.
            if (auto used = use_entry(*host, args.id); !used)
                base::geom_log(fmt::format("[clip-popup] entry not put back: {}", used.error()));
            const bool paste = args.invert != host->settings().clipboard_paste_auto;
            auto finish = [h = host.get(), paste, keep_open = args.keep_open, refocus = args.refocus.value_or(true)] {
                h->popup->finish_pick(paste, keep_open, refocus);
            };
            if (host->inputs.shell)
                host->inputs.shell->run_on_main(std::move(finish));
            else
                finish();
            return {};
        };
    }

    void fill_sync_bodies(commands::ModuleFill& fill, std::shared_ptr<ClipboardHost> host)
    {
        ORVANE_BODY(fill, clipboard_sync_status) = [host](commands::ClipboardSyncStatusArgs&&) -> Result<bool> {
            return host->settings().clipboard_sync_enabled;
        };
        ORVANE_BODY(fill, clipboard_sync_clear) = [host](commands::ClipboardSyncClearArgs&&) -> Result<void> {
            host->settings();
            return host->sync->clear();
        };
        ORVANE_BODY(fill, clip_seq_set) = [host](commands::ClipSeqSetArgs&& args) -> Result<void> {
            if (auto front = host->sequence.set(args.mode))
                host->writes->set_own_text(*front);
            host->emit_sequence();
            return {};
        };
        ORVANE_BODY(fill, clip_seq_status) = [host]() -> Result<commands::ClipSeqStatus> { return host->sequence.status(); };
    }

    // The hotkeys' questions about the popup and sequence paste, looked up
    // through the face at each call: after the history's teardown a key
    // finds no popup.
    void fill_hotkey_seams(commands::StateRegistry& states)
    {
        auto* seams = input::clip_popup_seams(states);
        if (!seams)
            return;
        auto ask = [&states](bool (ClipboardFace::*question)() const) -> std::function<bool()> {
            return [&states, question] {
                auto* clipboard = clipboard_face(states);
                return clipboard && (clipboard->*question)();
            };
        };
        auto tell = [&states](void (ClipboardFace::*call)()) -> std::function<void()> {
            return [&states, call] {
                if (auto* clipboard = clipboard_face(states))
                    (clipboard->*call)();
            };
        };
        seams->popup_open = ask(&ClipboardFace::popup_open);
        seams->popup_in_front = ask(&ClipboardFace::popup_in_front);
        seams->popup_no_activate = ask(&ClipboardFace::popup_no_activate);
        seams->popup_nav_keys_on = ask(&ClipboardFace::popup_nav_keys_on);
        seams->sequence_armed = ask(&ClipboardFace::sequence_armed);
        seams->hide_popup = tell(&ClipboardFace::hide_popup);
        seams->paste_chord_pressed = tell(&ClipboardFace::paste_chord_pressed);
        seams->popup_side_keys = [&states] {
            auto* clipboard = clipboard_face(states);
            return clipboard ? clipboard->popup_side_keys() : std::uint8_t(0);
        };
        seams->nav_key_pressed = [&states](std::string_view name) {
            if (auto* clipboard = clipboard_face(states))
                clipboard->nav_key_pressed(name);
        };
        seams->clip_nav = [&states](bool deferred) {
            if (auto* clipboard = clipboard_face(states))
                clipboard->clip_nav(deferred);
        };
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs)
{
    auto& states = inputs.states;
    auto host = make_host(std::move(inputs));
    fill_history_bodies(fill, host);
    fill_sync_bodies(fill, host);
    fill_popup_bodies(fill, host);
    fill.startup_step("clipboard_history", [host]() -> std::expected<commands::StepOutcome, std::string> {
        if (!host->started.exchange(true)) {
            host->history->load();
            if (host->monitor)
                host->monitor->start();
        }
        return commands::StepOutcome::go_on;
    });
    fill.state(std::static_pointer_cast<ClipboardFace>(host));
    fill_hotkey_seams(states);
    // Capture, below, copies its deliveries and warms the popup through these.
    if (auto* peers = capture::capture_peer_seams(states)) {
        std::weak_ptr<ClipboardHost> weak = host;
        peers->copy_capture_image = [weak](std::shared_ptr<const pixels::RgbaImage> image, std::string_view kind) {
            if (auto held = weak.lock())
                held->copy_capture_image(std::move(image), kind);
        };
        peers->prewarm_clip_popup = [weak] {
            if (auto held = weak.lock())
                held->prewarm_popup();
        };
    }
    // A save while the popup is open gives its outline the new corners.
    fill.effect(settings::effect::clip_popup_is_open, std::function<bool()>([host] { return host->popup->shown(); }));
    fill.effect(settings::effect::apply_clip_popup_corner_radius,
        std::function<void(std::uint32_t)>([host](std::uint32_t radius_px) { host->set_corner_radius(radius_px); }));
}

commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers)
{
    return { "clipboard", module_owner,
        [peers = std::move(peers)](commands::ModuleFill& fill, commands::ModuleContext& c) {
            auto& platform = c.platform;
            ModuleInputs inputs { .folders = *platform.folders,
                .clock = *platform.clock,
                .environment = *platform.environment,
                .codec = *platform.image_codec,
                .writer = *platform.clipboard_writer,
                .watch = platform.clipboard_watch.get(),
                .shell = &c.shell,
                .states = c.states,
                .events = c.events,
                .effects = &c.effects,
                .desktop = platform.desktop_windows.get(),
                .window_manager = platform.window_manager.get(),
                .key_sender = platform::make_linux_key_sender(),
                .shortcuts = platform.global_shortcuts.get(),
                .safe_mode_level = base::safe_mode_level(*platform.environment) };
            if (peers)
                peers(inputs);
            fill_module(fill, std::move(inputs));
        } };
}

}
