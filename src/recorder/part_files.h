#pragma once

// What belongs to the numbered MP4 parts themselves and to the end of their
// encoders: the audio note beside each part (how much leading silence and
// recorded sound it holds, read back by the join), the hand-over of queued
// sound to a part's encoder, the bounded close of an encoder, the parts left
// out of the join, the threads still closing parts and the bounded wait for
// them at a stop, and a free output name beside an existing file.
//
// `PartBook` is one per recorder; every member is thread-safe and holds its
// locks only for the list operation itself, never across a file operation,
// a close or a wait.

#include "platform/video_encoder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::recorder {

namespace fs = std::filesystem;

// A path at which nothing exists: `path` itself, or the first of
// "<stem>-1.mp4", "<stem>-2.mp4", ... beside it (always ".mp4", whatever the
// extension of `path`; "OV_Video" when it has no file name). Unbounded.
fs::path free_output_path(const fs::path& path);

// The audio facts of one part: `skip` frames of leading silence, then
// `frames` frames of recorded sound (absent in the note written at the
// part's start), at `rate` Hz.
struct AudioNote {
    std::optional<std::uint64_t> frames;
    std::uint64_t skip = 0;
    std::uint32_t rate = 0;
    bool operator==(const AudioNote&) const = default;
};

// "skip=S rate=R\n", or "skip=S frames=F rate=R\n" with frames.
std::string audio_note_text(const AudioNote& note);
// The note beside `part` ("part-0003.audio"), created or replaced; failures
// are ignored (the join then goes without notes).
void write_audio_note(const fs::path& part, std::string_view text);
// The note of a note file's text: whitespace-separated key=value tokens with
// unsigned decimal values ("+" allowed); unknown keys ignored; nothing for a
// token without "=", a bad value, a rate over 32 bits, or no skip or rate.
std::optional<AudioNote> parse_audio_note(std::string_view text);
// The note beside `part`, or nothing when it is missing or unreadable.
std::optional<AudioNote> read_audio_note(const fs::path& part);

enum class PartAudioMode {
    none,
    normal,
    silence_due, // a later part: 1024 frames of silence before its first sound
    no_audio,
};

// The sound of the part being written: what its note will say.
struct PartAudio {
    PartAudioMode mode = PartAudioMode::no_audio;
    std::uint32_t channels = 2;
    std::uint32_t rate = 48000;
    std::uint64_t skip = 0;
    std::uint64_t frames = 0;
};

inline constexpr std::uint64_t leading_silence_frames = 1024;

// With silence due: hands 1024 frames of silence to `encoder` (skip = 1024
// when that worked) and answers true; otherwise does nothing and answers false.
bool send_leading_silence(PartAudio& audio, platform::Mp4Encoder& encoder);
// The leading silence when due, then every chunk in order; a chunk the
// encoder refuses is lost and not counted in `frames`.
void send_queued_audio(PartAudio& audio, platform::Mp4Encoder& encoder, std::vector<std::vector<float>> chunks);

enum class CloseOutcome {
    none,
    closed,
    failed,
    // The finish did not answer within the limit; it goes on alone.
    timed_out,
};

// Finishes `encoder` on a thread of its own and waits at most `limit` for
// it; a late finish is logged with `label` and left to complete (or never).
CloseOutcome close_part_writer(std::unique_ptr<platform::Mp4Encoder> encoder, std::string_view label,
    std::chrono::milliseconds limit = std::chrono::seconds(60));

// The encoder a background opener is preparing for the next part, or the
// opener's error text; a broken promise means the opener ended unheard.
using PreparedPart = std::future<std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string>>;

// Made with std::make_shared: its background threads keep it alive.
class PartBook : public std::enable_shared_from_this<PartBook> {
public:
    struct Limits {
        std::chrono::milliseconds close = std::chrono::seconds(60);
        std::chrono::milliseconds prepared_wait = std::chrono::seconds(30);
        std::chrono::milliseconds closing_wait = std::chrono::seconds(95);
    };
    PartBook() = default;
    explicit PartBook(Limits limits)
        : m_limits(limits)
    {
    }

    // The part being written, and the last part while it is being closed;
    // the replay save reads both to know which parts are not complete.
    void set_part_in_progress(const fs::path& part);
    void mark_part_closing();
    void clear_part_closing();
    std::optional<fs::path> part_in_progress() const;
    std::optional<fs::path> part_closing() const;

    // Keeps `part` out of every join of this run: an empty ".skip" beside it
    // (which a later run honours too) and an entry in the list.
    void mark_part_left_out(const fs::path& part);
    bool left_out(const fs::path& part) const;
    // Deletes a left-out part and its mark; true when it is gone (also when
    // it was missing). A part that cannot be deleted stays marked: false.
    bool discard_part(const fs::path& part);

    // A thread closing a part; its future says whether the close was clean.
    void register_part_finisher(std::future<bool> finished);
    // Counts a closing that failed before any thread was started for it.
    void count_failed_closing() { m_failed_closings.fetch_add(1); }
    // Forgets the failures of an earlier recording (a new one starts).
    void reset_failed_closings() { m_failed_closings.store(0); }
    // Waits for every registered closing with one deadline for all (95 s);
    // the count of closings that failed or had not ended by then, plus the
    // failures counted since the last call. Empties the registry.
    std::uint64_t wait_part_closed();

    // Settles a part whose encoder was still being opened when the
    // recording stopped: it is left out, waited for (30 s), closed and
    // deleted; one still not there by then is handed to the late-part
    // reaper, which deletes it as soon as its encoder arrives.
    void prepared_part_at_stop(std::uint32_t index, const fs::path& part, PreparedPart prepared);
    // Starts `prepared_part_at_stop` on a thread of its own, registered as a
    // part finisher.
    void settle_prepared_part(std::uint32_t index, fs::path part, PreparedPart prepared);

private:
    struct LatePart {
        fs::path part;
        std::uint32_t index = 0;
        PreparedPart prepared;
    };
    void reap_late_parts();
    CloseOutcome close_and_discard(std::unique_ptr<platform::Mp4Encoder> encoder, const fs::path& part,
        const std::string& label);

    Limits m_limits;
    mutable std::mutex m_slots_mutex;
    std::optional<fs::path> m_in_progress;
    std::optional<fs::path> m_closing;
    mutable std::mutex m_left_out_mutex;
    std::vector<fs::path> m_left_out;
    std::mutex m_finishers_mutex;
    std::vector<std::future<bool>> m_finishers;
    std::atomic<std::uint64_t> m_failed_closings { 0 };
    std::mutex m_late_mutex;
    std::vector<LatePart> m_late;
    std::atomic<bool> m_reaper_running { false };
};

}
