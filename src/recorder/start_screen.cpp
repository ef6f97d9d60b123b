#include "recorder/start_screen.h"

#include "capture/face.h"
#include "hud/face.h"
#include "input/face.h"

namespace orvane::recorder {

namespace {

    hud::PlaceRect region_of(const platform::ScreenRect& r)
    {
        return { r.x, r.y, std::int32_t(r.width), std::int32_t(r.height) };
    }

    class ProgramStartScreen final : public StartScreen {
    public:
        explicit ProgramStartScreen(commands::StateRegistry& states)
            : m_states(states)
        {
        }

        bool esc_down() override { return input::esc_key_down(m_states); }
        void esc_needs_changed() override { input::schedule_esc_grab_refresh(m_states); }
        bool show_dial(const std::string& start_payload) override
        {
            return capture::show_countdown_dial(m_states, start_payload);
        }
        void tick_dial(const std::string& tick_payload) override
        {
            capture::tick_countdown_dial(m_states, tick_payload);
        }
        void hide_dial() override { capture::hide_countdown_dial(m_states); }

        void show_adjustable_frame(const platform::ScreenRect& r) override
        {
            if (auto* frame = hud::recording_frame(m_states))
                frame->show_frame_adjustable({ r.x, r.y, std::int32_t(r.width), std::int32_t(r.height) });
        }
        void show_fixed_frame(const platform::ScreenRect& r) override
        {
            if (auto* frame = hud::recording_frame(m_states))
                frame->show_frame({ r.x, r.y, std::int32_t(r.width), std::int32_t(r.height) });
        }
        std::optional<platform::ScreenRect> take_adjusted_frame() override
        {
            auto* frame = hud::recording_frame(m_states);
            auto taken = frame ? frame->take_adjusted_frame() : std::nullopt;
            if (!taken || taken->width <= 0 || taken->height <= 0)
                return std::nullopt;
            return platform::ScreenRect { taken->x, taken->y, std::uint32_t(taken->width),
                std::uint32_t(taken->height) };
        }
        void hide_frame() override
        {
            if (auto* frame = hud::recording_frame(m_states))
                frame->hide_frame();
        }
        std::optional<platform::ScreenRect> frame_drag_state() override
        {
            auto* frame = hud::recording_frame(m_states);
            auto shown = frame ? frame->frame_drag_state() : std::nullopt;
            if (!shown || shown->width <= 0 || shown->height <= 0)
                return std::nullopt;
            return platform::ScreenRect { shown->x, shown->y, std::uint32_t(shown->width), std::uint32_t(shown->height) };
        }
        void place_standby_hud(const platform::ScreenRect& r) override
        {
            if (auto* hud = hud::recording_hud(m_states))
                (void)hud->place(region_of(r), false, true);
        }
        void follow_standby_hud(const platform::ScreenRect& r) override
        {
            if (auto* hud = hud::recording_hud(m_states))
                hud->follow(region_of(r));
        }
        void restore_standby_hud() override
        {
            if (auto* hud = hud::recording_hud(m_states))
                hud->restore_last_spot();
        }
        void hide_standby_hud() override
        {
            if (auto* hud = hud::recording_hud(m_states))
                hud->hide();
        }

    private:
        commands::StateRegistry& m_states;
    };

}

std::unique_ptr<StartScreen> program_start_screen(commands::StateRegistry& states)
{
    return std::make_unique<ProgramStartScreen>(states);
}

}
