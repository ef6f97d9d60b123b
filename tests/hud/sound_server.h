#pragma once

// A PulseAudio daemon of the test's own: a null sink as the default output
// and a pipe source (fed by the test) as the default input, in a runtime
// folder of its own. PULSE_SERVER of this process points at it while it
// lives, so the capture under test meets nothing of the user's session.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testing {

inline constexpr const char* test_sink = "ov_test_sink";
inline constexpr const char* test_mic = "ov_test_mic";

class SoundServer {
public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool up() const;
    // PULSE_SERVER's value for a program that should use this daemon.
    const std::string& address() const { return m_server; }
    // Runs `pactl` against this daemon with `args`; answers its exit status.
    int pactl(const std::vector<std::string>& args) const;
    // Plays `samples` (stereo float, 48 kHz) into the null sink through pacat,
    // without waiting for the end; the player is stopped on destruction. A
    // player with a short buffer runs dry on a loaded machine, which delays
    // what follows; timing cases give it a long one.
    void play(const std::vector<float>& samples, int latency_ms = 20);
    // Stops every player now, so that what plays next plays alone.
    void stop_playing();
    // Waits, at most `bound`, until the null sink's monitor carries sound:
    // a capture opened now hears what plays from its first block on (a
    // sink that just began to play delivers its monitor's first block a
    // second or so late).
    bool monitor_hears(std::chrono::milliseconds bound) const;
    // Stops the daemon where it stands (it answers nobody, as a hung server
    // would) and lets it go on again.
    void freeze() const;
    void thaw() const;
    // Writes `samples` (stereo float, 48 kHz) into the pipe source, as a
    // microphone would hear them; in real time (10 ms pieces), so it blocks for their length.
    void speak(const std::vector<float>& samples) const;

private:
    std::filesystem::path m_dir;
    std::string m_server;
    pid_t m_pid = -1;
    std::vector<pid_t> m_players;
    int m_played = 0; // names each player's file
};

// `seconds` of a stereo sine at `hz` and amplitude `level`, 48 kHz.
std::vector<float> tone(double hz, double seconds, float level);

}
