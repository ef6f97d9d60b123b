#pragma once

// A recording's sound: the system sound (an output's monitor) and/or the
// microphone, captured on the sound server's threads, and handed to the
// recorder from a 10 ms tick thread of the feed's own with gains, mute and
// meters applied.

#include "hud/audio_levels.h"
#include "hud/capture_packets.h"
#include "hud/source_capture.h"
#include "hud/volume_check.h"
#include "platform/audio_capture.h"
#include "recorder/audio_feed.h"
#include "settings/app_settings.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane::hud {



// How the microphone reaches the recording when both sources are recorded.
enum class MicLayout {
    none,
    mixed, // mixed into the system sound: one track
    separate, // a track of its own (1), for the merge after the recording
};

struct FeedOptions {
    bool system = false;
    bool mic = false;
    std::string system_device; // blank: the default, followed when it changes
    std::string mic_device;
    float system_gain = 1.0f;
    float mic_gain = 1.0f;
    bool auto_level = false;
    MicLayout layout = MicLayout::separate;
    int sample_rate_hz = 48000;

    bool operator==(const FeedOptions&) const = default;
};

// The sources `video_capture_audio` names ("system", "mic", "system_mic");
// absent for any other value: the recording has no sound.
std::optional<FeedOptions> feed_options(const settings::AppSettings& settings, MicLayout layout);

class RecordingAudioFeed final : public recorder::AudioFeed {
public:
    // All must outlive the feed; without `checks` the capture's place before
    // or after an output's volume is taken from the output's kind alone.
    RecordingAudioFeed(
        platform::AudioCapture& capture, AudioState& state, FeedOptions options, VolumeChecks* checks = nullptr);
    ~RecordingAudioFeed() override;

    // Opens the sources (3 s at most each) and starts the tick thread. A
    // system sound that cannot be opened leaves the mic alone recording, with
    // a diagnostic line; fails with "audio unavailable: {reason}" only when no
    // source opens. Clears both mute switches: they belong to one recording.
    std::expected<void, std::string> start(std::function<void(recorder::AudioChunk&&)> on_chunk) override;
    // Opens the sources and captures ahead of the recording, dropping what
    // arrives until start, which then returns at once and delivers from the
    // next tick. Fails as start does.
    std::expected<void, std::string> prewarm();
    // Joins the tick thread, closes the sources, clears the presence flags and
    // zeroes the meters. Safe to call twice.
    void stop() override;
    // 2 for both sources in the separate layout, else 1 (then track 0 carries
    // whatever sound there is).
    int track_count() const override;
    const FeedOptions& options() const { return m_options; }
    // Set by start when the system sound's output is muted or silent (the
    // recording would hear none of it), also written to the log.
    const std::optional<std::string>& system_note() const { return m_system_note; }

private:
    std::expected<void, std::string> open();
    void run();
    void tick();
    void follow_default_output();
    // Reads the system output's volume; `opened` starts the compensation
    // over for a newly opened output.
    void read_output_volume(bool opened);
    void deliver_system(std::vector<AudioBlock> blocks);
    // Runs the packet work on each block in place; answers the blocks' peak
    // for the meter.
    float process(PacketStream& stream, std::vector<AudioBlock>& blocks, bool muted, float compensation = 1.0f);

    platform::AudioCapture& m_capture;
    AudioState& m_state;
    FeedOptions m_options;
    std::function<void(recorder::AudioChunk&&)> m_on_chunk;
    std::unique_ptr<SourceCapture> m_system;
    std::unique_ptr<SourceCapture> m_mic;
    PacketStream m_system_packets;
    PacketStream m_mic_packets;
    VolumeChecks* m_checks;
    std::string m_system_output; // the output whose sound is recorded
    VolumeCompensation m_compensation;
    platform::OutputVolume m_output_volume;
    bool m_volume_known = false;
    std::optional<std::string> m_system_note;
    std::chrono::steady_clock::time_point m_opened;
    int m_ticks = 0;
    std::unique_ptr<platform::AudioWatch> m_watch;
    std::atomic<bool> m_default_changed { false };
    std::vector<float> m_mic_backlog; // mic samples waiting to be mixed
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
    bool m_counted = false;
    std::atomic<bool> m_live { false }; // the recording takes the chunks
};

}
