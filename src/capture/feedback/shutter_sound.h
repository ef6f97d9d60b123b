#pragma once

// The shutter sound: six short sounds computed as sample buffers (no sound
// files), the process's current choice, and the playback that confirms a
// capture. Each playback runs on a thread of its own and blocks only it.

#include "platform/sound_output.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::capture {

inline constexpr std::uint32_t shutter_rate_hz = 44100;
inline constexpr std::size_t shutter_lead_samples = 6174; // 140 ms of silence before the sound
inline constexpr std::size_t shutter_tail_samples = 2646; // 60 ms after it

// The whole played buffer of sound `name`: the lead silence, the sound, the
// tail silence. "beep", "click", "pop", "soft" and "twotone" (compared
// exactly) name their sounds; every other name, empty included, is kasha.
// The same name always gives the same samples, to the byte.
std::vector<float> synth_shutter_samples(std::string_view name);

// Builds and plays `name` on `output`, returning when it has been played.
std::expected<void, std::string> synth_shutter_sound(platform::SoundOutput& output, std::string_view name);

struct ShutterSoundSeams {
    // Null: every playback fails as a machine without audio output does.
    platform::SoundOutput* output = nullptr;
    // Runs a playback on a thread of its own.
    std::function<void(std::function<void()>)> spawn;
    std::function<void(std::string_view line)> error_line;
};

// The current sound and its playbacks. Thread-safe.
class ShutterSound {
public:
    explicit ShutterSound(ShutterSoundSeams seams);

    // The settings' `shutter_sound`; empty keeps "kasha". At start and after
    // every settings save.
    void load(std::string_view setting);
    std::string current() const;
    // Plays the current sound and returns at once; a failure is the line
    // "[feedback] sound error: {reason}". The caller checks `feedback_sound`.
    void play();
    // The settings page's preview of `name`, whatever `feedback_sound` says;
    // a failure is "[feedback] preview error: {reason}".
    void preview(std::string name);
    // Plays sound `name` as an alert, whatever the current choice; a failure
    // is "[feedback] sound error: {reason}".
    void alert(std::string name);

private:
    void start(std::string name, std::string_view error_prefix);

    ShutterSoundSeams m_seams;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_current;
};

}
