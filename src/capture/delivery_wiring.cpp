#include "capture/wiring.h"

#include "capture/face.h"
#include "commands/owner_6.generated.h"
#include "library/face.h"
#include "players/face.h"
#include "settings/face.h"
#include "windowing/face.h"

#include <unistd.h>

namespace orvane::capture {

namespace {

    // What a grab took off the screen, put back through windowing: the dock,
    // the launcher and the launcher's setting, looked up at each call, as
    // the settings are.
    class DockAfterGrab final : public LauncherAndDock {
    public:
        explicit DockAfterGrab(commands::StateRegistry& states)
            : m_states(states)
        {
        }
        bool edge_launcher_enabled() override { return settings::settings_or_defaults(m_states).edge_launcher_enabled; }
        bool dock_has_items() override { return windowing::dock_has_items(m_states); }
        bool dock_placed_visible() override { return windowing::dock_placed_visible(m_states); }
        void show_dock() override { windowing::show_dock_again(m_states); }
        void show_edge_launcher() override { windowing::show_edge_after_grab(m_states); }
        void release_edge_launcher() override { windowing::release_edge_after_grab(m_states); }

    private:
        commands::StateRegistry& m_states;
    };

}

std::shared_ptr<CaptureOutput> make_capture_output(const SaveInputs& in, std::shared_ptr<ScreenGrabs> grabs)
{
    auto output = std::make_shared<CaptureOutput>(in.feedback ? feedback_hint_sink(in.feedback) : CaptureHints::Sink {});
    commands::StateRegistry* states = &in.states;
    // The settings state is looked up at each call: modules fill before it is
    // managed.
    auto current = [states] { return settings::settings_or_defaults(*states); };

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
        .media_name = players::player_media_name(in.states, in.windows, in.media_sessions),
        .error_line = {},
    };
    // The flash, shutter sound and shot toast are the feedback's (wire_feedback).
    delivery->seams.foreground = [desktop = in.desktop]() -> ForegroundOwner {
        if (!desktop)
            return {};
        std::uint64_t window = desktop->active_window();
        return { window, window ? desktop->window_pid(window) : 0 };
    };
    // The dock, looked up at each call as the main window is; it names its
    // card after the playing media as a save would, and saves through here.
    delivery->seams.dock_add_capture = [states, media_name = delivery->save.media_name, current](const RgbaImage& image) {
        return windowing::dock_add_capture(*states, image, media_name ? media_name(current()) : std::nullopt);
    };
    // The clipboard history's owner puts the copy on the clipboard and in
    // the history; looked up at each call, as the dock is.
    delivery->seams.copy_image_to_clipboard = [states](std::shared_ptr<const RgbaImage> image, std::string_view kind) {
        if (auto* peers = capture_peer_seams(*states); peers && peers->copy_capture_image)
            peers->copy_capture_image(std::move(image), kind);
    };
    windowing::set_dock_saver(in.states, [save = delivery->save](const RgbaImage& image, const std::optional<std::string>& name)
                                             -> std::expected<std::string, std::string> {
        auto saved = library::save_capture_image(save, image, name);
        if (!saved)
            return std::unexpected(saved.error());
        return saved->path.string();
    });
    delivery->seams.notify = [effects = in.effects](std::string_view title, std::string_view body) {
        if (effects)
            effects->call(settings::effect::show_notification, title, body);
    };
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
        (void)settings::update_settings(*states, [&](settings::AppSettings& next) { next.last_region = region; });
    };
    // The main window out of the picture and back; looked up at each call,
    // as the settings are.
    no_selection->seams.hide_main_for_capture = [states] {
        return windowing::hide_main_for_capture(*states);
    };
    no_selection->seams.restore_main_after_capture = [states] { restore_main_after_capture(*states); };
    // The sibling player says where its video picture lies; other players'
    // windows are captured whole.
    no_selection->seams.player_view = [states, folders = in.folders, clock = &in.clock](std::uint64_t window,
                                          const platform::ScreenRect& rect, std::string_view executable) {
        return players::player_view(*states, folders, *clock, window, rect, executable);
    };
    output->foreground_desktop = {
        .exists = [desktop = in.desktop](std::uint64_t window) { return desktop && desktop->frame_bounds(window); },
        .activate = [manager = in.window_manager](std::uint64_t window) {
            if (manager)
                manager->activate(window);
        },
    };
    output->grab_restore = std::make_shared<DockAfterGrab>(in.states);
    // The screen grabs give what left the screen 24 ms to leave the glass.
    no_selection->seams.hide_edge_for_session = [states]() -> std::uint32_t {
        return windowing::hide_edge_for_session(*states, std::chrono::milliseconds(24));
    };
    no_selection->seams.restore_after_grab = [raw = output.get()](std::uint32_t flags) {
        restore_after_grab(GrabHideRecord::from_bits(flags), raw->grab_restore.get());
    };
    // A full-screen capture asked for while a region selection is on the
    // screen gives way to it; the region capture is looked up at each call.
    no_selection->seams.overlay_visible = [states]() -> std::expected<bool, std::string> {
        auto* region = states->get<RegionCapture>();
        return region && region->sessions.overlay_visible();
    };
    no_selection->english = [states] {
        return settings::ui_english(*states);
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
