#pragma once

// What a save keeps of the source's sound, and what came of keeping its
// segments: the record the cut and trim commands answer from.

#include <cstdint>
#include <vector>

namespace orvane::video {

// The audio tracks a save keeps, from the page's `audioTracks`: every track
// when absent, none for an empty list, one for a one-element list, the
// listed ones (mixed into one) otherwise. Track numbers count the source's
// audio streams in file order.
struct AudioSelection {
    enum class Kind {
        none,
        all,
        one,
        list,
    };
    Kind kind = Kind::all;
    std::vector<std::uint32_t> tracks; // one: a single track; list: the tracks in order

    static AudioSelection from_page(const std::vector<std::uint32_t>* tracks);
    static AudioSelection all() { return {}; }
    static AudioSelection no_audio() { return { Kind::none, {} }; }
    static AudioSelection one(std::uint32_t track) { return { Kind::one, { track } }; }
    static AudioSelection list(std::vector<std::uint32_t> tracks) { return { Kind::list, std::move(tracks) }; }
    bool operator==(const AudioSelection&) const = default;
};

struct KeepOutcome {
    // Per kept segment, the source time in ms at which its saved piece
    // begins: before the asked start when a copy began at the keyframe.
    std::vector<std::uint64_t> segment_actual_starts_ms;
    std::uint64_t duration_ms = 0;
    bool transcoded = false; // the video was encoded again
    bool audio_dropped = false; // sound was chosen but none could be kept
    bool audio_partly_dropped = false; // some chosen tracks could not be read
    bool rebuilt = false; // re-encoded so the file starts exactly where asked
};

}
