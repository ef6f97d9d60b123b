#pragma once

// A PulseAudio daemon of the test's own, with one null sink as the default
// output, and a recorder of that sink's monitor: proof that a sound was
// played, without a sound card and without meeting the user's daemon.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testing {

class PulseDaemon {
public:
    // Starts the daemon in a fresh runtime folder and points PULSE_SERVER of
    // this process at it (the variable is removed again on destruction).
    PulseDaemon();
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;
    bool up() const;
    // "PULSE_SERVER=unix:…", for a child's environment.
    std::string server_variable() const;
    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    std::string m_socket;
    pid_t m_pid = -1;
};

// Records the null sink's monitor as 16-bit mono samples at 44.1 kHz until
// `stop`.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const PulseDaemon& daemon);
    ~MonitorRecorder();
    bool started() const { return m_pid > 0; }
    std::vector<std::int16_t> stop();

private:
    std::filesystem::path m_file;
    pid_t m_pid = -1;
};

// The largest magnitude and the count of samples above `threshold`.
struct Loudness {
    int peak = 0;
    std::size_t loud = 0;
};
Loudness loudness(const std::vector<std::int16_t>& samples, int threshold = 1000);

}
