#pragma once

// Coarse-to-fine randomised patch search over 7 × 7 patches with patch voting:
// fills the hole of the search pyramid with texture copied from known parts of
// the same label. Deterministic: one fixed-seed generator serves a whole call
// and the target list fixes the visiting order.

#include "image/heal/chacha.h"
#include "image/heal/heal_level.h"
#include "image/heal/patch_distance.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace orvane::image::heal {

struct PatchMatch {
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    float distance = 0;
};

// The match of every target of a level, at the target's place in the search
// maps' target list: nothing is kept for the pixels no window of the hole
// reaches, which are most of a large picture.
struct PatchField {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<PatchMatch> matches;
};

// Each pixel's place in a level's target list, −1 for none. Kept only for
// the box the targets lie in, the hole's bounding box grown by the patch
// radius: no window outside it reaches the hole, and a large picture's
// small hole then costs a small map.
struct TargetSlots {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;  // of the box
    std::int32_t height = 0;
    std::uint32_t level_width = 0;
    std::vector<std::int32_t> slots;  // the box's pixels, row-major

    std::int32_t at(std::int32_t x, std::int32_t y) const
    {
        // A place left of or above the box wraps to one far beyond it.
        auto bx = static_cast<std::uint32_t>(x - left), by = static_cast<std::uint32_t>(y - top);
        if (bx >= static_cast<std::uint32_t>(width) || by >= static_cast<std::uint32_t>(height))
            return -1;
        return slots[std::size_t { by } * std::size_t(width) + bx];
    }
    // The slot of the level's pixel at row-major index `pixel`.
    std::int32_t operator[](std::size_t pixel) const
    {
        return at(static_cast<std::int32_t>(pixel % level_width), static_cast<std::int32_t>(pixel / level_width));
    }
};

// Never a label: labels are 0..63.
constexpr std::uint8_t no_source = 0xff;

// Where patches may be copied from and which pixels need one, for one level.
struct PatchSearchMaps {
    std::vector<std::uint32_t> targets;  // row-major indices; a target's 7 × 7 window, clipped, holds a hole pixel
    TargetSlots target_slot;
    // Row r of the slots' box holds the targets [row_first[r], row_first[r + 1]).
    std::vector<std::uint32_t> row_first;
    // A source's label, its window wholly known and inside the level;
    // `no_source` for every other pixel. One read answers both whether a
    // candidate is a source and whether it has the target's label.
    std::vector<std::uint8_t> source_label;
    // The sources as row-major pixel indices: all of them in row order, and
    // again grouped by label, each group in row order, label l's group at
    // [label_first[l], label_first[l + 1]) of `by_label`. When one label
    // holds every source its group is the whole list, and `by_label` is left
    // empty rather than made a copy of it.
    std::vector<std::uint32_t> valid_list;
    std::vector<std::uint32_t> by_label;
    std::array<std::uint32_t, label_count + 1> label_first {};
    // Whether every pixel of the level has the same label.
    bool one_label = false;
    // The votes' accumulators cover only the hole: its pixels in row order.
    std::vector<std::uint32_t> holes;
    SourceBytes sources;
};

PatchSearchMaps build_search_maps(const HealLevel& work);

// The sources of label `label` (0..63), in row order.
std::span<const std::uint32_t> sources_of_label(const PatchSearchMaps& maps, int label);

// `target` is a pixel index, one of the maps' targets.
void try_patch_candidate(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, std::uint32_t target,
    std::int32_t cx, std::int32_t cy);

// Whether the field's distances are those of its matches on the image as it
// is: after a pass they are; a vote changes the hole and leaves them stale.
enum class FieldDistances { stale, current };

// The threads a pass may use: the cores the process may run on, at most four.
unsigned search_threads();

// Helper threads kept through a whole search, so that a pass costs them a
// wake-up rather than a start. One caller at a time.
class SearchTeam {
public:
    // `threads` − 1 helpers beside the caller, fewer when a thread cannot be started.
    explicit SearchTeam(unsigned threads);
    ~SearchTeam();
    SearchTeam(const SearchTeam&) = delete;
    SearchTeam& operator=(const SearchTeam&) = delete;

    // The caller and the helpers.
    unsigned size() const { return unsigned(m_helpers.size()) + 1; }

    // Calls `work(j)` for each j below `count` (at most `size()`) at once, 0 on
    // the calling thread; returns when every call has returned.
    void run(unsigned count, const std::function<void(unsigned)>& work);

private:
    void serve(unsigned j);

    std::vector<std::thread> m_helpers;
    const std::function<void(unsigned)>* m_work = nullptr;
    unsigned m_count = 0;
    bool m_stopping = false;
    std::atomic<std::uint32_t> m_round { 0 };
    std::atomic<std::uint32_t> m_running { 0 };
};

// One pass of the search over the targets in list order, or in reverse when
// `backward`. A target's visit reads the matches of the targets before it in
// its row and its column, so the box is cut into strips of columns, a thread
// each, every strip a row behind the one before it: the matches and the
// generator come out as the list's order would leave them, whatever
// `threads` is.
void patchmatch_pass(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, ChaChaRng& generator,
    bool backward, FieldDistances distances, SearchTeam& team);
// The same with `probe`, which must be `search_probe` of the level as it is.
void patchmatch_pass(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, ChaChaRng& generator,
    bool backward, FieldDistances distances, SearchTeam& team, const DistanceProbe& probe);
// The probe a pass measures with: words kept for the box of the maps' targets.
DistanceProbe search_probe(const HealLevel& work, const PatchSearchMaps& maps);
// The same with a team of its own.
void patchmatch_pass(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, ChaChaRng& generator,
    bool backward, FieldDistances distances, unsigned threads = search_threads());

// Rewrites the hole pixels: a weighted mean of all overlapping matches, or on
// the final vote the colour of the best match covering each pixel.
// With a team, the hole is split over its threads; else over row bands.
void vote_patches(HealLevel& work, const PatchField& field, const PatchSearchMaps& maps, bool final,
    SearchTeam* team = nullptr);

// The search from the coarsest level down to `finest`, then upsampling to
// level 0. Returns the level-0 image S. Takes the pyramid to reuse its levels.
FloatImage synthesize_patches(std::vector<HealLevel> pyramid, std::size_t finest);

}
