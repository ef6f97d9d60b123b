#include "recorder/start_screen.h"

#include "capture/face.h"
#include "input/face.h"

namespace orvane::recorder {

namespace {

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
            tell_peer(m_states, &RecorderPeerSeams::show_adjustable_frame, r);
        }
        void show_fixed_frame(const platform::ScreenRect& r) override
        {
            tell_peer(m_states, &RecorderPeerSeams::show_frame, r);
        }
        std::optional<platform::ScreenRect> take_adjusted_frame() override
        {
            return ask(&RecorderPeerSeams::take_adjusted_frame);
        }
        void hide_frame() override { tell_peer(m_states, &RecorderPeerSeams::hide_frame); }
        std::optional<platform::ScreenRect> frame_drag_state() override
        {
            return ask(&RecorderPeerSeams::frame_drag_state);
        }
        void place_standby_hud(const platform::ScreenRect& r) override
        {
            tell_peer(m_states, &RecorderPeerSeams::place_standby_hud, r);
        }
        void follow_standby_hud(const platform::ScreenRect& r) override
        {
            tell_peer(m_states, &RecorderPeerSeams::follow_standby_hud, r);
        }
        void restore_standby_hud() override { tell_peer(m_states, &RecorderPeerSeams::restore_standby_hud); }
        void hide_standby_hud() override { tell_peer(m_states, &RecorderPeerSeams::hide_standby_hud); }

    private:
        using Question = std::function<std::optional<platform::ScreenRect>()>;
        std::optional<platform::ScreenRect> ask(Question RecorderPeerSeams::*member)
        {
            auto* peers = recorder_peer_seams(m_states);
            return peers && peers->*member ? (peers->*member)() : std::nullopt;
        }

        commands::StateRegistry& m_states;
    };

}

std::unique_ptr<StartScreen> program_start_screen(commands::StateRegistry& states)
{
    return std::make_unique<ProgramStartScreen>(states);
}

}
