#pragma once

// The microphone of a recording that also records the system sound, kept
// apart while recording: its own sound-only file beside the recording (the
// sidecar), put into the joined file when the recording is saved. The
// sidecar's time 0 is the video's first frame.

#include "platform/video_encoder.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace orvane::recorder {

class MicSidecar {
public:
    // A new file at `path` (48 kHz stereo AAC); fails with the encoder's text.
    static std::expected<std::unique_ptr<MicSidecar>, std::string> open(const std::filesystem::path& path);

    // Microphone samples whose first frame was captured `at_us` after the
    // video's first frame: a late first chunk is preceded by silence, samples from
    // before the start are dropped; later chunks follow on. Any thread.
    void push(std::int64_t at_us, std::span<const float> samples);
    // Completes the file; the encoder's text when that failed.
    std::expected<void, std::string> finish();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::mutex m_mutex;
    std::unique_ptr<platform::Mp4Encoder> m_encoder;
    bool m_started = false;
    bool m_failed = false;
};

}
