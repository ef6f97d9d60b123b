#include "hud/recording_audio.h"

#include "base/logs.h"
#include "hud/audio_devices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>

namespace orvane::hud {

namespace {

    constexpr int channels = 2;
    constexpr auto feed_tick_period = std::chrono::milliseconds(10);
    // The mic runs on its own clock; what it delivers beyond this much ahead of
    // the system sound is dropped rather than mixed ever later.
    constexpr std::size_t mic_backlog_frames = 48000 / 5;

    int track_of_mic(const FeedOptions& options)
    {
        return options.system && options.layout == MicLayout::separate ? 1 : 0;
    }

}

std::optional<FeedOptions> feed_options(const settings::AppSettings& settings, MicLayout layout)
{
    const auto& mode = settings.video_capture_audio;
    FeedOptions options;
    options.system = mode == "system" || mode == "system_mic";
    options.mic = mode == "mic" || mode == "system_mic";
    if (!options.system && !options.mic)
        return std::nullopt;
    options.system_device = settings.video_audio_system_device;
    options.mic_device = settings.video_audio_mic_device;
    options.system_gain = gain_factor(settings.video_system_gain);
    options.mic_gain = gain_factor(settings.video_mic_gain);
    options.auto_level = settings.video_audio_auto_level;
    options.layout = layout;
    return options;
}

RecordingAudioFeed::RecordingAudioFeed(
    platform::AudioCapture& capture, AudioState& state, FeedOptions options, VolumeChecks* checks)
    : m_capture(capture)
    , m_state(state)
    , m_options(std::move(options))
    , m_system_packets(PacketStream::make(channels, std::uint32_t(m_options.sample_rate_hz),
          std::uint32_t(m_options.sample_rate_hz), 0, m_options.system_gain, m_options.auto_level, true))
    , m_mic_packets(PacketStream::make(channels, std::uint32_t(m_options.sample_rate_hz),
          std::uint32_t(m_options.sample_rate_hz), 0, m_options.mic_gain, m_options.auto_level, false))
    , m_checks(checks)
{
}

RecordingAudioFeed::~RecordingAudioFeed() { stop(); }

int RecordingAudioFeed::track_count() const
{
    return m_options.system && m_options.mic && m_options.layout == MicLayout::separate ? 2 : 1;
}

std::expected<void, std::string> RecordingAudioFeed::start(std::function<void(recorder::AudioChunk&&)> on_chunk)
{
    if (m_live)
        return std::unexpected(std::string("audio unavailable: already started"));
    if (!m_thread.joinable())
        if (auto opened = open(); !opened)
            return opened;
    m_state.sys_muted = false;
    m_state.mic_muted = false;
    // The recording's own gains, until a settings save publishes others.
    m_state.live_gains = pack_live_gains({ std::uint16_t(std::lround(m_options.system_gain * 100)),
        std::uint16_t(std::lround(m_options.mic_gain * 100)), m_options.auto_level });
    m_state.has_sys = bool(m_system);
    m_state.has_mic = bool(m_mic);
    m_state.recordings.fetch_add(1);
    m_counted = true;
    m_on_chunk = std::move(on_chunk);
    m_live.store(true, std::memory_order_release);
    return {};
}

std::expected<void, std::string> RecordingAudioFeed::prewarm()
{
    if (m_thread.joinable())
        return {};
    return open();
}

std::expected<void, std::string> RecordingAudioFeed::open()
{
    auto devices = m_capture.list_endpoints();
    if (!devices)
        return std::unexpected("audio unavailable: " + devices.error());
    std::string failure;
    auto open_source = [&](platform::AudioFlow flow, const std::string& configured, const char* what) {
        auto device = resolve_endpoint(*devices, flow, configured);
        if (device && flow == platform::AudioFlow::output)
            m_system_output = device->id;
        auto opened = device ? SourceCapture::open(m_capture, flow, device->id, m_options.sample_rate_hz, channels)
                             : std::unexpected(device.error());
        if (!opened) {
            failure = opened.error();
            base::geom_log("[video] " + std::string(what) + " unavailable: " + failure);
            return std::unique_ptr<SourceCapture>();
        }
        for (const auto& note : device->notes)
            base::geom_log(note);
        return std::move(*opened);
    };
    if (m_options.system)
        m_system = open_source(platform::AudioFlow::output, m_options.system_device, "system sound");
    if (m_options.mic)
        m_mic = open_source(platform::AudioFlow::input, m_options.mic_device, "mic");
    if (!m_system && !m_mic)
        return std::unexpected("audio unavailable: " + failure);
    m_opened = std::chrono::steady_clock::now();
    m_system_note.reset();
    if (m_system) {
        read_output_volume(true);
        if (m_volume_known) {
            m_system_note = silent_output_note(m_system_output,
                { m_output_volume.volume_db, m_output_volume.scalar, m_output_volume.muted }, m_compensation.tap);
            if (m_system_note)
                base::geom_log(*m_system_note);
        }
    }
    // Without a fixed choice the system sound is the default output's, also
    // after the user switches outputs during the recording.
    if (m_system && m_options.system_device.find_first_not_of(" \t") == std::string::npos) {
        auto watch = m_capture.watch_endpoints([this] { m_default_changed = true; });
        if (watch)
            m_watch = std::move(*watch);
    }
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
    return {};
}

void RecordingAudioFeed::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_watch.reset();
    if (m_system)
        m_system->close();
    if (m_mic)
        m_mic->close();
    m_live = false;
    if (m_counted) {
        m_counted = false;
        m_state.recordings.fetch_sub(1);
        m_state.has_sys = false;
        m_state.has_mic = false;
        m_state.level_sys = 0;
        m_state.level_mic = 0;
    }
}

void RecordingAudioFeed::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        lock.unlock();
        tick();
        lock.lock();
        m_wake.wait_for(lock, feed_tick_period, [this] { return m_stopping; });
    }
    lock.unlock();
    // What arrived before stop still belongs to the recording.
    tick();
}

void RecordingAudioFeed::tick()
{
    if (m_default_changed.exchange(false))
        follow_default_output();
    if (!m_live.load(std::memory_order_acquire)) {
        // Waiting for the recording: what is captured until then is dropped.
        if (m_system)
            m_system->take();
        if (m_mic)
            m_mic->take();
        discard_packets(m_system_packets);
        discard_packets(m_mic_packets);
        return;
    }
    float mic_peak = 0;
    std::vector<AudioBlock> mic_blocks;
    if (m_mic) {
        mic_blocks = m_mic->take();
        mic_peak = process(m_mic_packets, mic_blocks, m_state.mic_muted);
    }
    const bool mix = m_system && m_mic && m_options.layout != MicLayout::separate;
    if (mix) {
        for (auto& block : mic_blocks)
            m_mic_backlog.insert(m_mic_backlog.end(), block.samples.begin(), block.samples.end());
        if (m_mic_backlog.size() > mic_backlog_frames * channels)
            m_mic_backlog.erase(m_mic_backlog.begin(), m_mic_backlog.end() - mic_backlog_frames * channels);
    } else {
        for (auto& block : mic_blocks)
            m_on_chunk({ track_of_mic(m_options), m_options.sample_rate_hz, channels, block.pts_us, std::move(block.samples) });
    }
    float sys_peak = 0;
    if (m_system) {
        // The volume is read twice a second: a change reaches the factor
        // within that, and its rise is slower still.
        if (++m_ticks % 50 == 0)
            read_output_volume(false);
        float factor = m_compensation.gain;
        if (m_volume_known) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_opened);
            factor = tap_compensation_gain(m_compensation, m_output_volume.volume_db, m_output_volume.scalar,
                m_output_volume.muted, std::uint64_t(since.count()));
        }
        auto blocks = m_system->take();
        sys_peak = process(m_system_packets, blocks, m_state.sys_muted, factor);
        if (mix)
            for (auto& block : blocks) {
                auto mixed = std::min(block.samples.size(), m_mic_backlog.size());
                for (std::size_t i = 0; i < mixed; ++i)
                    block.samples[i] = std::clamp(block.samples[i] + m_mic_backlog[i], -1.0f, 1.0f);
                m_mic_backlog.erase(m_mic_backlog.begin(), m_mic_backlog.begin() + std::ptrdiff_t(mixed));
            }
        deliver_system(std::move(blocks));
    }
    m_state.level_sys = next_level(m_state.level_sys, sys_peak);
    m_state.level_mic = next_level(m_state.level_mic, mic_peak);
}

float RecordingAudioFeed::process(PacketStream& stream, std::vector<AudioBlock>& blocks, bool muted, float compensation)
{
    stream.tick_peak = 0;
    const auto live = unpack_live_gains(m_state.live_gains.load());
    for (auto& block : blocks) {
        stream.samples.clear();
        process_packet(stream, { block.samples, false }, channels, muted, compensation, live);
        block.samples.resize(stream.samples.size());
        for (std::size_t i = 0; i < stream.samples.size(); ++i)
            block.samples[i] = float(stream.samples[i]) / 32768.0f;
    }
    return stream.tick_peak;
}

void RecordingAudioFeed::read_output_volume(bool opened)
{
    auto volume = m_capture.output_volume(m_system_output);
    if (opened) {
        m_compensation = VolumeCompensation {};
        m_compensation.endpoint_id = m_system_output;
        m_compensation.tap = m_checks ? m_checks->lookup(m_system_output) : Tap::unknown;
        // Without a verdict, the output's kind says it: a device that applies
        // the volume itself leaves the monitor before it.
        if (m_compensation.tap == Tap::unknown && volume)
            m_compensation.tap = volume->hardware ? Tap::before_volume : Tap::after_volume;
    }
    if (!volume) {
        // An unread volume keeps the factor where it is.
        m_compensation.seen_mute = 2;
        return;
    }
    const bool logged = m_volume_known;
    const float before = m_output_volume.volume_db;
    m_output_volume = *volume;
    m_volume_known = true;
    m_compensation.seen_volume_db = volume->volume_db;
    m_compensation.seen_mute = volume->muted ? 1 : 0;
    if (opened || !logged || std::fabs(before - volume->volume_db) >= 1.0f)
        base::geom_log(fmt::format("[video] output volume {:.1f} dB muted={} tap={} dev={}", volume->volume_db,
            volume->muted, tap_name(m_compensation.tap), m_system_output));
}

void RecordingAudioFeed::deliver_system(std::vector<AudioBlock> blocks)
{
    for (auto& block : blocks)
        m_on_chunk({ 0, m_options.sample_rate_hz, channels, block.pts_us, std::move(block.samples) });
}

void RecordingAudioFeed::follow_default_output()
{
    auto devices = m_capture.list_endpoints();
    if (!devices || devices->default_output.empty())
        return;
    auto monitor_of_current = m_system ? m_system->device_id() : std::string();
    // The stream records from the output's monitor; an unchanged default keeps it.
    for (const auto& output : devices->outputs)
        if (output.id == devices->default_output && monitor_of_current.starts_with(output.id))
            return;
    auto reopened = SourceCapture::open(
        m_capture, platform::AudioFlow::output, devices->default_output, m_options.sample_rate_hz, channels);
    if (!reopened) {
        base::geom_log("[video] default output changed, kept the old one: " + reopened.error());
        return;
    }
    // Blocks the old stream still holds come first; the new stream's stamps
    // show the switch as a jump if there is one.
    if (m_system) {
        auto last = m_system->take();
        process(m_system_packets, last, m_state.sys_muted, m_compensation.gain);
        deliver_system(std::move(last));
    }
    m_system = std::move(*reopened);
    m_system_output = devices->default_output;
    read_output_volume(true);
    base::geom_log(fmt::format("[video] system sound follows the default output: {}", devices->default_output));
}

}
