#include "capture/save_commands.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "capture/moravel_view.h"
#include "capture/now_playing_seam.h"
#include "commands/owner_6.generated.h"
#include "library/capture_seam.h"
#include "library/foreground.h"
#include "library/player_kind.h"
#include "settings/settings_store.h"
#include "windowing/dock.h"
#include "windowing/main_window.h"

#include <unistd.h>

namespace orvane::capture {

void restore_main_after_capture(commands::StateRegistry& states)
{
    auto* main = states.get<windowing::MainWindow>();
    bool main_in_front = main && main->restore_after_capture();
    if (auto* output = states.get<CaptureOutput>(); output && !main_in_front)
        output->foreground.restore(output->foreground_desktop);
}

std::shared_ptr<CaptureOutput> make_capture_output(const SaveInputs& in, std::shared_ptr<ScreenGrabs> grabs)
{
    auto output = std::make_shared<CaptureOutput>(in.feedback ? feedback_hint_sink(in.feedback) : CaptureHints::Sink {});
    commands::StateRegistry* states = &in.states;
    // The settings state is looked up at each call: modules fill before it is
    // managed.
    auto current = [states] {
        auto* settings = states->get<settings::SettingsState>();
        return settings ? settings->current() : settings::AppSettings {};
    };

    auto delivery = std::make_shared<DeliveryContext>();
    delivery->save = {
        .settings = current,
        .folders = in.folders,
        .clock = &in.clock,
        .bump_library_rev = [effects = in.effects] {
            if (effects)
                effects->call(settings::effect::bump_library_rev);
        },
        .index_file = [states](std::string path) { library::index_saved_file(*states, std::move(path)); },
        .media_name = player_media_name(in.states, in.windows, in.media_sessions),
        .error_line = {},
    };
    // The dock (windowing), the flash, shutter sound and shot toast
    // (feedback) and the timed clipboard copy fill their seams when they land.
    delivery->seams.foreground = [desktop = in.desktop]() -> ForegroundOwner {
        if (!desktop)
            return {};
        std::uint64_t window = desktop->active_window();
        return { window, window ? desktop->window_pid(window) : 0 };
    };
    // The dock, looked up at each call as the main window is; it names its
    // card after the playing media as a save would, and saves through here.
    delivery->seams.dock_add_capture = [states, media_name = delivery->save.media_name, current](const RgbaImage& image) {
        auto* dock = states->get<windowing::Dock>();
        if (!dock)
            return false;
        return dock->add_capture(image, media_name ? media_name(current()) : std::nullopt);
    };
    if (auto* dock = in.states.get<windowing::Dock>())
        dock->set_saver([save = delivery->save](const RgbaImage& image, const std::optional<std::string>& name)
                            -> std::expected<std::string, std::string> {
            auto saved = save_capture_image(save, image, name);
            if (!saved)
                return std::unexpected(saved.error());
            return saved->path.string();
        });
    delivery->hints = &output->hints;
    delivery->source_window = &output->source_window;
    delivery->own_pid = std::uint32_t(::getpid());
    delivery->jobs = in.jobs;
    // The delivery points into `output`, which outlives it: both are held by
    // the module state together.
    output->delivery = delivery;

    auto no_selection = std::make_shared<NoSelectionContext>();
    no_selection->screen = &in.screen;
    no_selection->grabs = grabs.get();
    no_selection->desktop = in.desktop;
    no_selection->clock = &in.clock;
    no_selection->delivery = delivery;
    no_selection->seams.remember_last_region = [states](const settings::Region& region) {
        if (auto* settings = states->get<settings::SettingsState>())
            (void)settings->update([&](settings::AppSettings& next) { next.last_region = region; });
    };
    // The main window out of the picture and back; looked up at each call,
    // as the settings are.
    no_selection->seams.hide_main_for_capture = [states] {
        auto* main = states->get<windowing::MainWindow>();
        return main && main->hide_for_capture();
    };
    no_selection->seams.restore_main_after_capture = [states] { restore_main_after_capture(*states); };
    // The sibling player says where its video picture lies; other players'
    // windows are captured whole. The title comes from the foreground
    // tracker, looked up at each call as the settings are.
    no_selection->seams.player_view = [states, folders = in.folders, clock = &in.clock](std::uint64_t window,
                                          const platform::ScreenRect& rect,
                                          std::string_view executable) -> std::optional<PlayerView> {
        if (library::classify_player_exe(base::ascii_lower(executable)) != library::PlayerKind::moravel)
            return std::nullopt;
        auto* tracker = states->get<library::ForegroundTracker>();
        std::string title = tracker ? tracker->window_title(window) : std::string();
        auto now_playing = folders ? moravel_now_playing(*folders, base::now_ms(*clock)) : std::nullopt;
        return moravel_player_view(rect, title, now_playing, base::stderr_line);
    };
    output->foreground_desktop = {
        .exists = [desktop = in.desktop](std::uint64_t window) { return desktop && desktop->frame_bounds(window); },
        .activate = [manager = in.window_manager](std::uint64_t window) {
            if (manager)
                manager->activate(window);
        },
    };
    output->grab_restore.edge_launcher_enabled = [current] { return current().edge_launcher_enabled; };
    output->grab_restore.dock_has_items = [states] {
        auto* dock = states->get<windowing::Dock>();
        return dock && dock->has_items();
    };
    output->grab_restore.dock_placed_visible = [states] {
        auto* dock = states->get<windowing::Dock>();
        return dock && dock->placed_and_shown();
    };
    output->grab_restore.show_dock = [states] {
        if (auto* dock = states->get<windowing::Dock>())
            dock->show_again();
    };
    // Until the launcher is built, only the dock leaves the screen (bit 8).
    no_selection->seams.hide_edge_for_session = [states]() -> std::uint32_t {
        auto* dock = states->get<windowing::Dock>();
        return dock && dock->hide_for_session() ? (1u << 8) : 0u;
    };
    // The seams are read at each call: their owners fill them after this.
    no_selection->seams.restore_after_grab = [raw = output.get()](std::uint32_t flags) {
        restore_after_grab(GrabHideRecord::from_bits(flags), raw->grab_restore);
    };
    // The toast hiding, edge hiding, overlay query and error toast are filled
    // by their owners (toasts; windowing; the region session).
    no_selection->english = [states] {
        auto* settings = states->get<settings::SettingsState>();
        return settings && settings->ui_language_flag().english();
    };
    // The grabs live as long as the module state that holds this context.
    no_selection->grabs_owner = std::move(grabs);
    if (in.feedback)
        wire_feedback(in.feedback, delivery->seams, no_selection->seams);
    output->no_selection = no_selection;
    return output;
}

void fill_save_commands(commands::ModuleFill& fill, std::shared_ptr<CaptureOutput> output)
{
    ORVANE_BODY(fill, capture_full_screen_from_app) = [output](commands::CaptureFullScreenFromAppArgs&&) {
        return capture_full_screen_from_app(output->no_selection);
    };
    ORVANE_BODY(fill, capture_last_region) = [output](commands::CaptureLastRegionArgs&&) {
        return capture_last_region(*output->no_selection);
    };
    ORVANE_BODY(fill, capture_last_region_from_launcher)
        = [output](commands::CaptureLastRegionFromLauncherArgs&&) -> commands::Result<void> {
        capture_last_region_from_launcher(*output->no_selection, "launcher");
        return {};
    };
}

}
