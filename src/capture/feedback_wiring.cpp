#include "capture/wiring.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "commands/layer_state.h"
#include "commands/owner_6.generated.h"
#include "capture/face.h"
#include "capture/grab/grab_housekeeping.h"
#include "capture/group_clock.h"
#include "capture/region/overlay_prewarm.h"
#include "capture/region/region_commands.h"
#include "input/face.h"
#include "pixels/base64.h"
#include "shell/window_labels.h"
#include "settings/face.h"
#include "windowing/face.h"


namespace orvane::capture {

using namespace std::chrono_literals;

namespace {

    // Starts feedback threads named `name` in `jobs`.
    std::function<void(std::function<void()>)> starter(base::TaskGroup& jobs, std::string name)
    {
        return [&jobs, name = std::move(name)](std::function<void()> work) { jobs.start(name, std::move(work)); };
    }

    settings::AppSettings settings_of(commands::StateRegistry& states)
    {
        return settings::settings_or_defaults(states);
    }

    platform::ScreenBox box_of(const platform::ScreenRect& r)
    {
        return { r.x, r.y, std::int32_t(r.width), std::int32_t(r.height) };
    }

    // The monitor that holds the pointer, else the one nearest to it.
    std::optional<platform::ScreenBox> pointer_monitor(platform::ScreenGrab* screen, platform::DesktopWindows* desktop)
    {
        if (!screen)
            return std::nullopt;
        auto monitors = screen->monitors();
        if (!monitors || monitors->empty())
            return std::nullopt;
        auto point = desktop ? desktop->pointer_position() : std::nullopt;
        platform::DesktopPoint p = point.value_or(platform::DesktopPoint {});
        const platform::Monitor* best = nullptr;
        std::int64_t best_distance = 0;
        for (const auto& m : *monitors) {
            std::int64_t right = m.rect.x + std::int64_t(m.rect.width), bottom = m.rect.y + std::int64_t(m.rect.height);
            std::int64_t dx = p.x < m.rect.x ? m.rect.x - p.x : (p.x >= right ? p.x - right + 1 : 0);
            std::int64_t dy = p.y < m.rect.y ? m.rect.y - p.y : (p.y >= bottom ? p.y - bottom + 1 : 0);
            std::int64_t distance = dx * dx + dy * dy;
            if (!best || distance < best_distance) {
                best = &m;
                best_distance = distance;
            }
        }
        return box_of(best->rect);
    }

    std::optional<platform::ScreenBox> primary_box(platform::ScreenGrab* screen)
    {
        auto monitor = screen ? primary_monitor(*screen) : std::nullopt;
        return monitor ? std::optional(box_of(monitor->rect)) : std::nullopt;
    }

    std::optional<platform::ScreenBox> desktop_work(platform::WorkArea* work_area)
    {
        if (!work_area)
            return std::nullopt;
        if (auto r = work_area->desktop_work_area())
            return box_of(*r);
        return std::nullopt;
    }

    std::string thumbnail_url(const platform::ImageCodec* codec, const RgbaImage& image)
    {
        if (!codec || image.width == 0 || image.height == 0)
            return {};
        RgbaImage source = image;
        source.source_alpha = pixels::SourceAlpha::present;
        std::uint32_t longer = std::max(image.width, image.height);
        if (longer > 320) {
            double f = 320.0 / double(longer);
            source = codec->scale_bilinear(source, std::max<std::uint32_t>(1, std::uint32_t(image.width * f + 0.5)),
                std::max<std::uint32_t>(1, std::uint32_t(image.height * f + 0.5)));
        }
        auto png = codec->encode_png(source);
        return png ? pixels::data_url("image/png", *png) : std::string();
    }

    RegionSessions* sessions_of(commands::StateRegistry& states)
    {
        auto* region = states.get<RegionCapture>();
        return region ? &region->sessions : nullptr;
    }

    bool session_recent(commands::StateRegistry& states)
    {
        auto* sessions = sessions_of(states);
        return sessions && sessions->recent();
    }

    bool clip_popup_shown(shell::Shell* shell) { return shell && shell->window_shown(shell::clip_popup_label); }

    // The flash's calls into the program: the pointer's monitor from the
    // platform, and the repairs' gate for its checks.
    class FeedbackFlashHost final : public FlashHost {
    public:
        explicit FeedbackFlashHost(const ModuleInputs& in)
            : m_states(in.states)
            , m_screen(in.screen)
            , m_desktop(in.desktop)
        {
        }
        std::optional<platform::ScreenBox> pointer_monitor() override { return capture::pointer_monitor(&m_screen, m_desktop); }
        void gated_heal(Flash&, std::string_view reason) override
        {
            windowing::heal_on_main_unless_busy(m_states, reason, flash_label);
        }

    private:
        commands::StateRegistry& m_states;
        platform::ScreenGrab& m_screen;
        platform::DesktopWindows* m_desktop;
    };

    // Where the hints go: held while a region session or scroll capture
    // runs, then the desktop notification and the hint toast. No recording
    // runs before the recorder exists, so the video is never in use.
    class FeedbackHintHost final : public HintHost {
    public:
        FeedbackHintHost(const ModuleInputs& in, Feedback& feedback)
            : m_states(in.states)
            , m_notifications(in.notifications)
            , m_feedback(feedback)
        {
        }
        bool hold() override
        {
            auto* sessions = sessions_of(m_states);
            auto* layer = m_states.get<commands::CommandLayerState>();
            return (sessions && sessions->recent()) || (layer && layer->scroll.running());
        }
        void notify(const Hint& hint) override
        {
            if (m_notifications)
                (void)m_notifications->notify({ hint.title, hint.body, {} });
        }
        void show_hint_toast(const Hint& hint) override { m_feedback.toast.show_hint(hint.title, hint.body); }

    private:
        commands::StateRegistry& m_states;
        platform::Notifications* m_notifications;
        Feedback& m_feedback;
    };

    // The toast's calls into the program: the settings and the page's
    // readiness from the state registry, the monitors from the platform,
    // the thumbnail from the codec and the busy mark from the repairs.
    class FeedbackToastHost final : public ShotToastHost {
    public:
        FeedbackToastHost(const ModuleInputs& in, Feedback& feedback)
            : m_states(in.states)
            , m_screen(in.screen)
            , m_desktop(in.desktop)
            , m_work_area(in.work_area)
            , m_codec(in.codec)
            , m_feedback(feedback)
        {
        }
        settings::AppSettings settings() override { return settings_of(m_states); }
        ToastScreen screen() override
        {
            ToastScreen out;
            auto work = desktop_work(m_work_area);
            if (auto m = pointer_monitor(&m_screen, m_desktop))
                out.pointer_area = monitor_work_area(*m, work);
            if (auto m = primary_box(&m_screen)) {
                out.primary_area = monitor_work_area(*m, work);
                out.screen_width = m->width;
                out.screen_height = m->height;
            }
            return out;
        }
        std::string thumbnail(const RgbaImage& image) override { return thumbnail_url(m_codec, image); }
        bool page_ready() override
        {
            auto* layer = m_states.get<commands::CommandLayerState>();
            return layer && layer->page_ready.shot_toast.load();
        }
        void rebuilding(const std::function<void()>& work) override { m_feedback.while_rebuilding(work); }

    private:
        commands::StateRegistry& m_states;
        platform::ScreenGrab& m_screen;
        platform::DesktopWindows* m_desktop;
        platform::WorkArea* m_work_area;
        const platform::ImageCodec* m_codec;
        Feedback& m_feedback;
    };

    // The timed capture's calls into the program: the settings and Esc from
    // the state registry, the monitors from the platform, the page's paint
    // from the command layer, the region session, the main window's own
    // hide and restore, and the grabs' warm captures.
    class FeedbackCountdownHost final : public CountdownHost {
    public:
        FeedbackCountdownHost(const ModuleInputs& in, Feedback& feedback)
            : m_states(in.states)
            , m_screen(in.screen)
            , m_desktop(in.desktop)
            , m_work_area(in.work_area)
            , m_feedback(feedback)
        {
        }
        settings::AppSettings settings() override { return settings_of(m_states); }
        bool esc_down() override { return input::esc_key_down(m_states); }
        std::optional<platform::ScreenEdges> pointer_work_area() override
        {
            if (auto m = pointer_monitor(&m_screen, m_desktop))
                return monitor_work_area(*m, desktop_work(m_work_area));
            return std::nullopt;
        }
        std::optional<std::pair<std::int32_t, std::int32_t>> primary_size() override
        {
            auto* grabs = m_states.get<ScreenGrabs>();
            auto size = primary_output_size(grabs ? &grabs->session() : nullptr, m_screen);
            if (!size)
                return std::nullopt;
            return std::pair { std::int32_t(size->first), std::int32_t(size->second) };
        }
        std::uint64_t painted_ms() override
        {
            auto* layer = m_states.get<commands::CommandLayerState>();
            return layer ? layer->countdown_painted_ms.load() : 0;
        }
        std::expected<void, std::string> start_region_session() override
        {
            auto* sessions = sessions_of(m_states);
            if (!sessions)
                return std::unexpected(std::string("region capture is not available"));
            StartFlags flags;
            flags.countdown = true;
            return sessions->start(flags);
        }
        // The main window's own pair, so that a maximised, active window
        // comes back maximised and active, and one in the tray stays there.
        bool hide_main_for_capture() override { return windowing::hide_main_for_capture_when_shown(m_states); }
        void restore_main_after_capture() override { capture::restore_main_after_capture(m_states); }
        // In the safe-capture mode the last moments of the count start a
        // running capture of every monitor, so the freeze at zero takes
        // their current frames instead of starting captures then.
        bool safe_capture() override
        {
            auto* grabs = m_states.get<ScreenGrabs>();
            return grabs && grabs->safe_capture().load();
        }
        void warm_capture_begin() override
        {
            if (auto* grabs = m_states.get<ScreenGrabs>())
                grabs->monitor_grabs().warm_begin();
        }
        void warm_capture_end() override
        {
            if (auto* grabs = m_states.get<ScreenGrabs>())
                grabs->monitor_grabs().warm_end();
        }
        void schedule_heals(std::string reason, std::vector<std::chrono::milliseconds> pauses) override
        {
            windowing::schedule_heal_steps(m_states, std::move(reason), std::move(pauses));
        }

    private:
        commands::StateRegistry& m_states;
        platform::ScreenGrab& m_screen;
        platform::DesktopWindows* m_desktop;
        platform::WorkArea* m_work_area;
        Feedback& m_feedback;
    };

    // The idle refresh's calls into the program: the region sessions' stamps
    // and recency from the state registry, the other feedback's business,
    // and the overlay's and the helper windows' rituals through the shell.
    class FeedbackIdleHost final : public OnglassIdleHost {
    public:
        FeedbackIdleHost(const ModuleInputs& in, Feedback& feedback)
            : m_states(in.states)
            , m_shell(in.shell)
            , m_manager(in.window_manager)
            , m_shape(in.window_shape)
            , m_sleep(in.jobs.sleeper())
            , m_clock(in.clock, in.jobs.sleeper())
            , m_feedback(feedback)
        {
        }
        bool session_recent() override { return capture::session_recent(m_states); }
        bool capture_busy() override
        {
            auto* layer = m_states.get<commands::CommandLayerState>();
            return m_feedback.timed.active() != 0 || m_feedback.flash.flash_in_use() || m_feedback.toast.shown()
                || m_feedback.toast.intended().has_value() || (layer && layer->scroll.running());
        }
        std::uint64_t last_composite_ms() override
        {
            auto* sessions = sessions_of(m_states);
            return sessions ? sessions->last_onglass_composite_ms.load() : 0;
        }
        void mark_composite_stale() override
        {
            if (auto* sessions = sessions_of(m_states))
                sessions->mark_composite_stale();
        }
        bool clip_popup_held() override { return clip_popup_shown(m_shell); }
        bool refresh_overlay() override
        {
            auto* region = m_states.get<RegionCapture>();
            return m_shell && m_manager && region
                && refresh_overlay_onglass(
                       *m_shell, *m_manager, m_shape, region->sessions, region->first_frame, m_clock)
                == OnglassResult::composited;
        }
        void prewarm_overlay() override
        {
            if (auto* region = m_states.get<RegionCapture>(); region && region->prewarm_overlay)
                region->prewarm_overlay();
        }
        bool window_exists(std::string_view label) override
        {
            return m_feedback.windows && m_feedback.windows->exists(label);
        }
        bool window_visible(std::string_view label) override
        {
            return m_feedback.windows && m_feedback.windows->visible(label);
        }
        OnglassResult guard(std::string_view label, std::string_view tag, std::function<bool()> in_use,
            std::function<bool()> held) override
        {
            if (!m_shell || !m_manager)
                return OnglassResult::in_use;
            OnglassSeams seams {
                .sleep = m_sleep,
                .session_recent = [states = &m_states] { return capture::session_recent(*states); },
                .log = base::geom_log,
            };
            return onglass_guard(shell_onglass_window(*m_shell, *m_manager, m_shape, std::string(label)), seams, tag,
                in_use, held);
        }
        bool toast_in_use() override { return m_feedback.toast.shown(); }
        int countdown_active() override { return m_feedback.timed.active(); }
        bool place_countdown() override { return m_feedback.timed.place(); }

    private:
        commands::StateRegistry& m_states;
        shell::Shell* m_shell;
        platform::WindowManager* m_manager;
        platform::WindowShape* m_shape;
        base::Sleeper m_sleep;
        GroupClock m_clock;
        Feedback& m_feedback;
    };

}

Feedback::Feedback(const ModuleInputs& in)
    : windows(in.shell ? make_shell_feedback_windows(*in.shell, in.window_shape) : nullptr)
    , sound({ in.sound, starter(in.jobs, "ov-shutter-sound"), base::stderr_line })
    , flash({
          .windows = windows.get(),
          .clock = &in.clock,
          .spawn = starter(in.jobs, "ov-flash"),
          .sleep = in.jobs.sleeper(),
          .host = std::make_shared<FeedbackFlashHost>(in),
          .error_line = base::stderr_line,
          .log_line = base::geom_log,
      })
    , hints({
          .clock = &in.clock,
          .host = std::make_shared<FeedbackHintHost>(in, *this),
          .spawn = starter(in.jobs, "ov-hint-pump"),
          .sleep = in.jobs.sleeper(),
          .log = base::geom_log,
      })
    , toast({
          .windows = windows.get(),
          .clock = &in.clock,
          .spawn = starter(in.jobs, "ov-shot-toast"),
          .sleep = in.jobs.sleeper(),
          .host = std::make_shared<FeedbackToastHost>(in, *this),
          .hints = &hints,
          .log = base::geom_log,
          .error_line = base::stderr_line,
      })
    , timed({
          .windows = windows.get(),
          .clock = &in.clock,
          .spawn = starter(in.jobs, "ov-countdown"),
          .sleep = in.jobs.sleeper(),
          .host = std::make_shared<FeedbackCountdownHost>(in, *this),
          .log = base::geom_log,
          .error_line = base::stderr_line,
      })
    , idle({
          .now_ms = [clock = &in.clock] { return base::now_ms(*clock); },
          .spawn = starter(in.jobs, "ov-onglass-refresh"),
          .host = std::make_shared<FeedbackIdleHost>(in, *this),
          .log = base::geom_log,
          .heal_busy = [states = &in.states] { return windowing::heal_pass_busy(*states); },
          .claim_refresh = [states = &in.states] { return windowing::claim_idle_refresh(*states); },
          .end_refresh = [states = &in.states] { windowing::end_idle_refresh(*states); },
          .heal = [states = &in.states](std::string_view reason) { windowing::heal_on_main_unless_busy(*states, reason); },
      })
    , m_states(in.states)
    , m_jobs(in.jobs)
{
    // The dock's first show is composed on the glass beforehand, as the
    // other helper windows are, and waits out a region session.
    auto* states = &in.states;
    windowing::DockWarmer warmer { .session_recent = [states] { return session_recent(*states); }, .composite_on_glass = {} };
    if (in.shell && in.window_manager)
        warmer.composite_on_glass = [states, shell = in.shell, manager = in.window_manager, shape = in.window_shape,
                                        sleep = in.jobs.sleeper()] {
            OnglassSeams seams {
                .sleep = sleep,
                .session_recent = [states] { return session_recent(*states); },
                .log = base::geom_log,
            };
            auto window = shell_onglass_window(*shell, *manager, shape, std::string(shell::dock_label));
            return onglass_guard(window, seams, "[dock-prewarm]", {}, {}) == OnglassResult::composited;
        };
    windowing::set_dock_warmer(in.states, std::move(warmer));
}

void Feedback::while_rebuilding(const std::function<void()>& work)
{
    windowing::while_rebuilding_helpers(m_states, work);
}

bool Feedback::wait_out_region_session(const std::function<bool()>& session_recent, std::chrono::milliseconds bound)
{
    constexpr std::chrono::milliseconds step { 50 };
    auto sleep = m_jobs.sleeper();
    for (std::chrono::milliseconds waited { 0 }; waited < bound && session_recent(); waited += step)
        if (!sleep(step))
            return false;
    return true;
}

void Feedback::warm_up_over() { m_warm_ups_left.fetch_sub(1); }

bool Feedback::wait_for_warm_ups(std::chrono::milliseconds bound)
{
    return wait_out_region_session([this] { return m_warm_ups_left.load() > 0; }, bound);
}

void Feedback::start_idle_keeper()
{
    m_jobs.start("ov-onglass-idle", [this, sleep = m_jobs.sleeper()] { idle.keep(sleep); });
}

namespace {

    // The feedback a capture's delivery gives, for as long as the feedback lives.
    class FeedbackForDelivery final : public DeliveryFeedback {
    public:
        explicit FeedbackForDelivery(std::weak_ptr<Feedback> feedback)
            : m_feedback(std::move(feedback))
        {
        }
        void flash(const settings::AppSettings& settings) override
        {
            if (auto f = m_feedback.lock())
                f->flash.spawn_flash_fire(settings);
        }
        void shutter_sound() override
        {
            if (auto f = m_feedback.lock())
                f->sound.play();
        }
        void show_shot_toast(std::shared_ptr<const RgbaImage> image, std::optional<std::string> label,
            std::optional<std::string> path) override
        {
            if (auto f = m_feedback.lock())
                f->toast.show_shot_toast(std::move(image), std::move(label), std::move(path));
        }

    private:
        std::weak_ptr<Feedback> m_feedback;
    };

}

void wire_feedback(const std::shared_ptr<Feedback>& feedback, DeliverySeams& delivery, NoSelectionSeams& no_selection)
{
    std::weak_ptr<Feedback> weak = feedback;
    delivery.feedback = std::make_shared<FeedbackForDelivery>(weak);
    no_selection.dismiss_toast_for_capture = [weak] {
        if (auto f = weak.lock())
            f->toast.dismiss_for_capture();
    };
    // The error takes the toast window at once, past the hint queue's waits.
    no_selection.show_error_toast = [weak](std::string_view title, std::string_view body) {
        auto f = weak.lock();
        if (!f)
            return;
        f->hints.request(hint_event::ToastTaken {});
        f->toast.show_hint(std::string(title), std::string(body));
    };
}

CaptureHints::Sink feedback_hint_sink(const std::shared_ptr<Feedback>& feedback)
{
    std::weak_ptr<Feedback> weak = feedback;
    return [weak](HintEvent event, std::uint64_t generation) {
        auto f = weak.lock();
        if (!f)
            return;
        if (event == HintEvent::capture_begin)
            f->hints.request(hint_event::CaptureStarted { generation });
        else if (event == HintEvent::capture_settled)
            f->hints.request(hint_event::Finished { generation });
    };
}

void fill_feedback(commands::ModuleFill& fill, const std::shared_ptr<Feedback>& feedback, commands::StateRegistry& registry)
{
    using commands::StepOutcome;
    using Outcome = std::expected<StepOutcome, std::string>;
    ORVANE_BODY(fill, preview_shutter_sound) = [feedback](commands::PreviewShutterSoundArgs&& args) -> commands::Result<void> {
        feedback->sound.preview(std::move(args.sound));
        return {};
    };
    ORVANE_BODY(fill, hide_shot_toast) = [feedback, states = &registry](commands::HideShotToastArgs&&) -> commands::Result<void> {
        feedback->toast.hide_shot_toast();
        // A toast a pass left alone while it showed is rebuilt now it hides.
        windowing::rebuild_when_hidden(*states, shell::shot_toast_label);
        return {};
    };
    auto load = [feedback, states = &registry] { feedback->sound.load(settings_of(*states).shutter_sound); };
    fill.startup_step("load_shutter_sound", [load]() -> Outcome {
        load();
        return StepOutcome::go_on;
    });
    fill.effect(settings::effect::load_shutter_sound, std::function<void()>(load));
    // A session begun right after the start goes first: its overlay's page
    // paints its first frame seconds late while the warm-ups' pages load.
    // The helpers' pages load only after the overlay's first warm-up too: a
    // key pressed in the first second then finds the pages' process free
    // for the overlay's page.
    constexpr std::chrono::milliseconds session_first { 15000 };
    constexpr std::chrono::milliseconds overlay_first { 4000 };
    auto after_overlay = [feedback, states = &registry] {
        return feedback->wait_out_region_session(
            [states] {
                auto* sessions = sessions_of(*states);
                return sessions && !sessions->overlay_warmed_once.load();
            },
            overlay_first);
    };
    // Told on every way out of a warm-up step.
    struct WarmUpOver {
        Feedback& feedback;
        ~WarmUpOver() { feedback.warm_up_over(); }
    };
    fill.startup_step("prewarm_flash_window", [feedback, states = &registry, after_overlay]() -> Outcome {
        WarmUpOver over { *feedback };
        if (!after_overlay() || !feedback->wait_out_region_session([states] { return session_recent(*states); }, session_first))
            return StepOutcome::go_on;
        feedback->while_rebuilding([&] { (void)feedback->flash.prewarm(); });
        return StepOutcome::go_on;
    });
    fill.startup_step("startup_prewarm", [feedback, states = &registry, after_overlay]() -> Outcome {
        WarmUpOver over { *feedback };
        auto after_session = [&] {
            return feedback->wait_out_region_session([states] { return session_recent(*states); }, session_first);
        };
        if (!after_overlay() || !after_session())
            return StepOutcome::go_on;
        feedback->while_rebuilding([&] { (void)feedback->toast.prewarm(); });
        if (!after_session())
            return StepOutcome::go_on;
        if (auto* peers = capture_peer_seams(*states); peers && peers->prewarm_clip_popup)
            feedback->while_rebuilding([&] { peers->prewarm_clip_popup(); });
        // Not while a region session started with the program is on: the
        // window manager keeps the parked dial on the screen, in the topmost
        // band over the overlay, where it hides the page's drawing and takes
        // the user's press. The countdown makes its window when it runs.
        if (!session_recent(*states))
            feedback->while_rebuilding([&] { feedback->timed.prewarm(); });
        // The start-up ghost checks: a helper whose page painted late, or a
        // window manager that put one back on screen, is hidden and parked.
        windowing::schedule_heal_steps(*states, "startup", { 1000ms, 4000ms, 15000ms, 40000ms });
        feedback->start_idle_keeper();
        return StepOutcome::go_on;
    });
}

}
