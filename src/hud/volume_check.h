#pragma once

// Whether an output's captured sound (its monitor) comes before or after the
// output's volume, the factor that brings back what the volume took when it
// comes after, and the verdicts kept per output in
// "loopback-volume-check.txt" so the next stream on that output starts with
// the known answer.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::hud {

enum class Tap : std::uint8_t {
    unknown = 0,
    after_volume = 1, // the capture hears the output after its volume
    before_volume = 2,
};
const char* tap_name(Tap tap); // "Unknown", "AfterVolume", "BeforeVolume"

// One output stream's compensation and verdict bookkeeping; times are
// milliseconds since the stream opened.
struct VolumeCompensation {
    bool rising = false;
    std::uint64_t rise_started_ms = 0;
    bool initialised = false;
    std::uint64_t last_step_ms = 0;
    std::uint32_t verdict_streak = 0;
    float gain = 1.0f;
    float rise_target = 1.0f;
    std::uint32_t unusable_streak = 0;
    Tap tap = Tap::unknown;
    Tap candidate_tap = Tap::unknown;
    std::string endpoint_id;
    float seen_volume_db = 0.0f;
    std::uint8_t seen_mute = 2; // 0 not muted, 1 muted, 2 unknown
};

// The factor to apply now: undoes the output volume's attenuation (at most
// 40 dB) when the tap is after the volume and the output is audible; a fall
// applies at once, a rise waits 200 ms and then follows with a 250 ms time
// constant in decibels, so a volume change does not pump the recording.
float tap_compensation_gain(
    VolumeCompensation& compensation, float volume_db, float volume_scalar, bool muted, std::uint64_t since_open_ms);

// The reading rules of the verdict file: "after ID" or "before ID" per line.
std::optional<std::pair<std::string, Tap>> parse_volume_check_line(std::string_view line);
std::vector<std::pair<std::string, Tap>> parse_volume_checks(std::string_view text);

// The verdicts of every output, behind one lock.
class VolumeChecks {
public:
    // Replaces the verdicts by the file's (none when it cannot be read) and
    // writes later changes there. Writes nothing itself.
    void load(const std::filesystem::path& path);
    // Stores a verdict; rewrites the file when it changed (through a
    // temporary sibling and a rename; a failure is logged, the verdict
    // stays). Nothing for an empty id or an unknown tap.
    void keep(const std::string& id, Tap tap);
    Tap lookup(const std::string& id) const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::filesystem::path> m_path;
    std::map<std::string, Tap> m_checks;
};

// One packet's part in the verdict: compares the captured raw peak with the
// output's own meter while its volume is turned down by 12 dB or more; 25
// agreeing packets in a row decide. `meter_peak` absent: the meter could not
// be read and the packet counts as nothing.
void volume_verdict(VolumeCompensation& compensation, float raw_peak, std::optional<float> meter_peak, VolumeChecks& checks);

// What the system-sound capture of an output at this volume records, for a
// warning at the start of a recording: absent when it is audible.
struct OutputLevel {
    float volume_db = 0.0f;
    float scalar = 1.0f;
    bool muted = false;
};
std::optional<std::string> silent_output_note(const std::string& output, const OutputLevel& level, Tap tap);

}
