// src/recorder/audio_feed.h
#pragma once

// Sound for a recording: interleaved float PCM in chunks, each stamped on the
// monotonic clock the video frames use, so the writer can keep the two in step.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace orvane::recorder {

struct AudioChunk {
  int track = 0;               // 0 = system sound, 1 = microphone (layout decides the mix)
  int sample_rate_hz = 48000;
  int channels = 2;
  std::int64_t pts_us = 0;     // capture time of the first sample, CLOCK_MONOTONIC
  std::vector<float> samples;  // interleaved, channels * frames values in [-1, 1]
};

// One recording's sound sources. start() begins delivery on a thread of the
// feed's own; stop() returns once no callback runs any more. Chunks of a track
// arrive in order; a gap (a device lost) shows as a jump in pts_us.
class AudioFeed {
 public:
  virtual ~AudioFeed() = default;
  virtual std::expected<void, std::string> start(std::function<void(AudioChunk&&)> on_chunk) = 0;
  virtual void stop() = 0;
  virtual int track_count() const = 0;
};

}
