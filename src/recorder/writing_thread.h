#pragma once

// The writing side of a recording's capture: the capture thread hands each
// frame over with its stamp and goes back to its grid, and a thread of the
// writer's own encodes it. An encode on the capture thread held the next
// grab back whenever it ran past the frame interval (a loaded machine, a big
// screen): that grab was stamped late, the file's frame grid rounded it onto
// a slot up to half an interval off its stamp, and the picture moved by as
// much against the sound.
//
// A few frames wait at most; when the writer is that far behind, the capture
// leaves the slot without a frame (a dropped frame) rather than grab late.
// The last picture written is kept, so a still screen's repeats hand over
// no pixels.

#include "recorder/capture_thread.h"
#include "recorder/recording_writer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::recorder {

struct WritingTally {
    std::uint64_t frames = 0;
    std::uint64_t write_errors = 0;
    // Set once writes failed for 3 s or 10 times in a row.
    std::optional<std::string> error;
};

class WritingThread {
public:
    // Frames that may wait for the writer: a tenth of a second at 30 fps.
    static constexpr std::size_t depth = 3;

    // Starts the thread; `writer` and `control` outlive it (until close).
    WritingThread(RecordingWriter& writer, CaptureControl& control);
    // Closes when not closed yet.
    ~WritingThread();

    // Whether a frame handed now would be taken. Capture thread.
    bool has_room() const;
    // A frame of the writer's size at `ticks`; `bytes` empty: the last
    // picture again. Waits for room (the capture asks has_room before a
    // grab, so only its closing frames wait). Capture thread.
    void hand(std::vector<std::uint8_t> bytes, std::int64_t ticks);
    // Bytes of a frame written and replaced, for the next grab to fill.
    std::optional<std::vector<std::uint8_t>> spare();
    // The writes failed for good: the capture should end.
    bool failed() const;
    // Waits until every frame handed is written and the thread has ended;
    // the writer is then the caller's again. Once; later calls return the
    // same tally.
    WritingTally close();

private:
    struct Handed {
        std::vector<std::uint8_t> bytes;
        std::int64_t ticks = 0;
    };
    void run();
    void write(const Handed& frame);

    RecordingWriter& m_writer;
    CaptureControl& m_control;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // a frame waits, or the closing
    std::condition_variable m_room;
    std::deque<Handed> m_waiting;
    std::vector<std::vector<std::uint8_t>> m_spares;
    bool m_closing = false;
    bool m_failed = false;
    // The writing thread's own.
    std::vector<std::uint8_t> m_shown; // the last picture written
    std::uint64_t m_failures_in_row = 0;
    std::chrono::steady_clock::time_point m_first_failure;
    WritingTally m_tally;
    std::thread m_thread;
};

}
