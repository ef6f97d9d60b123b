#pragma once

// Opening the recording's sound ahead of time: while the recorder waits in
// standby or counts down, a feed is opened on a thread of its own and
// captures (dropping what it hears) until the recording takes it, so the
// recording starts without waiting for the devices and on settled stamps.
// Only the system sound is opened early: a microphone opens when the
// recording starts.

#include "hud/recording_audio.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::hud {

// A feed being opened ahead; its result is the pre-warmed feed or nothing.
using PrewarmHandle = std::future<std::unique_ptr<RecordingAudioFeed>>;

// Makes the feed the settings ask for (nothing when they ask for no sound).
using MakePrewarmFeed = std::function<std::unique_ptr<RecordingAudioFeed>(const settings::AppSettings&)>;

// Starts opening a feed for the phase `label` ("standby", "countdown") on a
// new thread: nothing for a mode with the microphone or a format without
// sound. Logs the outcome.
PrewarmHandle spawn_audio_prewarm(settings::AppSettings settings, MakePrewarmFeed make, std::string label);

// Waits for a handle; a thread that failed counts as no feed.
std::unique_ptr<RecordingAudioFeed> join_prewarmed_audio(PrewarmHandle handle);

// Waits for a handle and stops its feed on a detached thread, logging
// `stopped_line` when there was a feed (empty: nothing).
void discard_prewarmed_audio(PrewarmHandle handle, std::string stopped_line = {});

// The pre-warm of the current standby.
class StandbyAudio {
public:
    // Stores a standby's pre-warm; one still there is stopped first.
    void keep(PrewarmHandle handle);
    // Moves the standby's pre-warm out.
    std::optional<PrewarmHandle> take();
    // Takes the standby's pre-warm and stops it on a detached thread;
    // returns at once.
    void stop();

private:
    std::mutex m_mutex;
    std::optional<PrewarmHandle> m_handle;
};

}
