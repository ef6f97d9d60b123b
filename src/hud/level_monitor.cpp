#include "hud/level_monitor.h"

#include "base/logs.h"
#include "hud/audio_devices.h"
#include "hud/capture_packets.h"
#include "hud/source_capture.h"

#include <algorithm>
#include <tuple>

namespace orvane::hud {

namespace {

    constexpr auto idle_bound = std::chrono::seconds(2);
    constexpr auto tick_period = std::chrono::milliseconds(10);
    constexpr int stale_check_ticks = 25;

    // The settings a monitor opens its streams with.
    auto audio_choice(const settings::AppSettings& s)
    {
        return std::tuple(s.video_capture_audio, s.video_audio_system_device, s.video_audio_mic_device,
            s.video_system_gain, s.video_mic_gain);
    }

    // The stream's peak since the last tick; the samples are not kept.
    float drain_peak(SourceCapture* source, float gain)
    {
        float peak = 0;
        if (!source)
            return peak;
        for (auto& block : source->take())
            peak = std::max(peak, process_block(block.samples, gain, false));
        return peak;
    }

}

LevelMonitor::LevelMonitor(platform::AudioCapture& capture, AudioState& state, const platform::Clock& clock,
    std::function<settings::AppSettings()> settings)
    : m_capture(capture)
    , m_state(state)
    , m_clock(clock)
    , m_settings(std::move(settings))
{
}

LevelMonitor::~LevelMonitor()
{
    m_stop = true;
    std::lock_guard lock(m_thread_mutex);
    if (m_thread.joinable())
        m_thread.join();
}

commands::AudioLevels LevelMonitor::poll(bool reset)
{
    if (m_state.recording())
        return { m_state.level_sys, m_state.level_mic, m_state.has_sys, m_state.has_mic, m_state.sys_muted,
            m_state.mic_muted, true };
    {
        std::lock_guard lock(m_poll_mutex);
        m_last_poll = m_clock.monotonic_now();
    }
    if (m_running) {
        if (reset)
            m_stop = true;
    } else if (!m_running.exchange(true)) {
        m_stop = false;
        std::lock_guard lock(m_thread_mutex);
        // The previous monitor cleared its flag as its last act, so this join is short.
        if (m_thread.joinable())
            m_thread.join();
        m_thread = std::thread([this, settings = m_settings()] { run(settings); });
    }
    return { m_state.level_sys, m_state.level_mic, m_has_sys, m_has_mic, false, false, false };
}

void LevelMonitor::restart()
{
    if (m_running)
        m_stop = true;
}

bool LevelMonitor::keep_going()
{
    if (m_state.recording() || m_stop.exchange(false))
        return false;
    std::lock_guard lock(m_poll_mutex);
    return m_last_poll && m_clock.monotonic_now() - *m_last_poll <= idle_bound;
}

void LevelMonitor::run(settings::AppSettings settings)
{
    const auto& mode = settings.video_capture_audio;
    const bool want_system = mode == "system" || mode == "system_mic";
    const bool want_mic = mode == "mic" || mode == "system_mic";
    const float system_gain = gain_factor(settings.video_system_gain);
    const float mic_gain = gain_factor(settings.video_mic_gain);
    std::unique_ptr<SourceCapture> system;
    std::unique_ptr<SourceCapture> mic;
    if (want_system || want_mic) {
        if (auto devices = m_capture.list_endpoints()) {
            if (want_system)
                if (auto device = resolve_endpoint(*devices, platform::AudioFlow::output, settings.video_audio_system_device))
                    if (auto opened = SourceCapture::open(m_capture, platform::AudioFlow::output, device->id, 48000, 2))
                        system = std::move(*opened);
            if (want_mic) {
                auto device = resolve_endpoint(*devices, platform::AudioFlow::input, settings.video_audio_mic_device);
                if (device && device->hands_free)
                    base::geom_log("[video] level monitor: the mic is a Bluetooth hands-free (call) mic -> not opened");
                else if (device)
                    if (auto opened = SourceCapture::open(m_capture, platform::AudioFlow::input, device->id, 48000, 2))
                        mic = std::move(*opened);
            }
        }
    }
    m_has_sys = bool(system);
    m_has_mic = bool(mic);
    const auto chosen = audio_choice(settings);
    for (int tick = 1;; ++tick) {
        std::this_thread::sleep_for(tick_period);
        if (!keep_going())
            break;
        // The page asks for a reset when it changes these, which can reach
        // us before the change is saved; a monitor on stale settings ends so
        // that the next poll starts one on the saved ones.
        if (tick % stale_check_ticks == 0 && audio_choice(m_settings()) != chosen)
            break;
        // A settings save's gains reach the meters at once.
        const auto live = unpack_live_gains(m_state.live_gains.load());
        const float sys_now = live ? float(live->system_percent) / 100.0f : system_gain;
        const float mic_now = live ? float(live->mic_percent) / 100.0f : mic_gain;
        m_state.level_sys = next_level(m_state.level_sys, drain_peak(system.get(), sys_now));
        m_state.level_mic = next_level(m_state.level_mic, drain_peak(mic.get(), mic_now));
    }
    system.reset();
    mic.reset();
    m_has_sys = false;
    m_has_mic = false;
    // During a recording the meters are the feed's.
    if (!m_state.recording()) {
        m_state.level_sys = 0;
        m_state.level_mic = 0;
    }
    m_running = false;
}

}
