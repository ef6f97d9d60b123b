#include "image/heal/patch_match.h"

#include "base/threads.h"
#include "image/heal/aside.h"
#include "image/heal/pyramid.h"
#include "image/row_bands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

namespace orvane::image::heal {

namespace {

constexpr float largest = std::numeric_limits<float>::max();

// A negative coordinate wraps to one far above any width.
bool inside(const HealLevel& level, std::int32_t x, std::int32_t y)
{
    return static_cast<std::uint32_t>(x) < level.width && static_cast<std::uint32_t>(y) < level.height;
}

std::size_t index_of(const HealLevel& level, std::int32_t x, std::int32_t y)
{
    return std::size_t(y) * level.width + std::size_t(x);
}

bool usable_source(const HealLevel& work, const PatchSearchMaps& maps, std::uint32_t target, std::int32_t x, std::int32_t y)
{
    return inside(work, x, y) && maps.source_label[index_of(work, x, y)] == work.label[target];
}

unsigned iterations_for(std::size_t level, std::size_t coarsest, std::size_t finest)
{
    if (level == coarsest)
        return 6;
    return level == finest ? 5 : 4;
}

// The smallest box holding every hole pixel of the level, which are listed
// into `holes` in row order on the way; x1 < x0 when there is none.
struct HoleBox {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = -1;
    std::int32_t y1 = -1;
};

HoleBox hole_box(const HealLevel& work, std::vector<std::uint32_t>& holes)
{
    HoleBox box { static_cast<std::int32_t>(work.width), static_cast<std::int32_t>(work.height), -1, -1 };
    for (std::uint32_t y = 0; y < work.height; ++y)
        for (std::uint32_t x = 0; x < work.width; ++x) {
            std::size_t i = std::size_t { y } * work.width + x;
            if (!work.hole[i])
                continue;
            holes.push_back(static_cast<std::uint32_t>(i));
            box.x0 = std::min(box.x0, std::int32_t(x)), box.x1 = std::max(box.x1, std::int32_t(x));
            box.y0 = std::min(box.y0, std::int32_t(y)), box.y1 = std::max(box.y1, std::int32_t(y));
        }
    return box;
}

// How many hole pixels a box of the level holds, from a summed-area table
// over the hole's box alone: no hole pixel lies outside it.
class HoleCounts {
public:
    HoleCounts(const HealLevel& work, const HoleBox& box)
        : m_box(box)
        , m_stride(std::size_t(box.x1 - box.x0) + 2)
        , m_sums(m_stride * (std::size_t(box.y1 - box.y0) + 2), 0)
    {
        for (std::int32_t y = 0; y <= box.y1 - box.y0; ++y) {
            const std::uint8_t* hole = &work.hole[index_of(work, box.x0, box.y0 + y)];
            for (std::int32_t x = 0; x <= box.x1 - box.x0; ++x)
                m_sums[(y + 1) * m_stride + x + 1] = hole[x] + m_sums[y * m_stride + x + 1]
                    + m_sums[(y + 1) * m_stride + x] - m_sums[y * m_stride + x];
        }
    }

    // Over columns x0..x1 and rows y0..y1, inclusive, anywhere on the level.
    std::uint32_t in(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) const
    {
        x0 = std::max(x0, m_box.x0) - m_box.x0, y0 = std::max(y0, m_box.y0) - m_box.y0;
        x1 = std::min(x1, m_box.x1) - m_box.x0, y1 = std::min(y1, m_box.y1) - m_box.y0;
        if (x1 < x0 || y1 < y0)
            return 0;
        return m_sums[(y1 + 1) * m_stride + x1 + 1] - m_sums[y0 * m_stride + x1 + 1]
            - m_sums[(y1 + 1) * m_stride + x0] + m_sums[y0 * m_stride + x0];
    }

private:
    HoleBox m_box;
    std::size_t m_stride;
    std::vector<std::uint32_t> m_sums;
};

// Where each target's match lies from the target, as a difference of pixel
// indices: the source pixel its match puts at a pixel p of its window is
// p plus this.
std::vector<std::ptrdiff_t> match_shifts(const HealLevel& work, const PatchField& field, const PatchSearchMaps& maps)
{
    std::vector<std::ptrdiff_t> shift(maps.targets.size());
    for (std::size_t k = 0; k < shift.size(); ++k) {
        const PatchMatch& m = field.matches[k];
        shift[k] = static_cast<std::ptrdiff_t>(index_of(work, m.sx, m.sy)) - static_cast<std::ptrdiff_t>(maps.targets[k]);
    }
    return shift;
}

// What a vote reads at every step, as plain pointers and sizes: kept in
// registers through the inner loops rather than loaded from their vectors
// again after each step.
struct VoteReads {
    const std::int32_t* target_slot;  // the slots' box, row-major
    std::int32_t box_left;
    std::int32_t box_top;
    std::int32_t box_width;
    const std::ptrdiff_t* shift;
    const std::uint8_t* label;
    const float* pixels;
    std::int32_t width;
    std::int32_t height;
};

// Calls `vote(q, slot)` for each target (at `slot` in the target list) whose
// window covers the hole pixel p and the source pixel q its match puts there,
// when q has p's label, in the order of the targets (rows top to bottom, each
// left to right): the order in which a pass over the targets would deliver
// p's votes, so sums over them come out the same to the bit.
// With `one_label`, every pixel of the level has the same label, and no
// label is read.
template<bool one_label, class Vote> void for_each_vote_at(const VoteReads reads, std::uint32_t p, Vote&& vote)
{
    auto px = static_cast<std::int32_t>(p % std::uint32_t(reads.width));
    auto py = static_cast<std::int32_t>(p / std::uint32_t(reads.width));
    std::int32_t x0 = std::max(px - patch_radius, 0), x1 = std::min(px + patch_radius, reads.width - 1);
    std::int32_t y0 = std::max(py - patch_radius, 0), y1 = std::min(py + patch_radius, reads.height - 1);
    const std::uint8_t label = reads.label[p];
    // Few values live through the walk, so that all of them stay in
    // registers: the labels are read from p's place by the shift itself.
    const std::uint8_t* labels_from_p = reads.label + p;
    const std::ptrdiff_t* shift = reads.shift;
    const std::size_t box_width = std::size_t(reads.box_width);
    // The hole's box grown by the patch radius holds every pixel of the window.
    const std::int32_t* row = reads.target_slot + std::size_t(y0 - reads.box_top) * box_width + std::size_t(x0 - reads.box_left);
    const std::size_t count = std::size_t(x1 - x0 + 1);
    for (std::int32_t ty = y0; ty <= y1; ++ty, row += box_width) {
        for (const std::int32_t* slot = row; slot != row + count; ++slot) {
            const std::int32_t k = *slot;
            if (k < 0)
                continue;
            const std::ptrdiff_t d = shift[k];
            if (one_label || labels_from_p[d] == label)
                vote(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + d), std::size_t(k));
        }
    }
}

// Runs `work(first, end)` over the hole pixels' slots in bands, on the
// team when there is one. A vote runs up to 20 times a heal, each a short
// step, so only a hole of a thousand pixels or more is worth more threads.
template<class Work> void for_each_hole_band(const PatchSearchMaps& maps, SearchTeam* team, Work&& work)
{
    const auto pixels = static_cast<std::uint32_t>(maps.holes.size());
    if (team) {
        constexpr std::uint32_t least_per_band = 1024;
        const unsigned bands = std::clamp(pixels / least_per_band, 1u, team->size());
        auto bound = [&](unsigned band) { return std::uint32_t(std::uint64_t { pixels } * band / bands); };
        team->run(bands, [&](unsigned band) { work(bound(band), bound(band + 1)); });
        return;
    }
    constexpr std::size_t votes_per_pixel = (2 * patch_radius + 1) * (2 * patch_radius + 1);
    for_each_row_band(pixels, votes_per_pixel * 4, [&](std::uint32_t first, std::uint32_t end) { work(first, end); });
}

}

PatchSearchMaps build_search_maps(const HealLevel& work)
{
    PatchSearchMaps maps;
    std::int32_t w = static_cast<std::int32_t>(work.width), h = static_cast<std::int32_t>(work.height);
    const HoleBox box = hole_box(work, maps.holes);
    maps.target_slot.level_width = work.width;
    // Every pixel whose window lies inside the level is a source unless its
    // window holds a hole pixel, and only the targets' box holds such windows.
    // Marked 1 here, and given their labels once the lists are counted.
    std::vector<std::uint8_t>& valid = maps.source_label;
    valid.assign(work.size(), 0);
    if (w > 2 * patch_radius)
        for (std::int32_t y = patch_radius; y < h - patch_radius; ++y)
            std::fill_n(&valid[index_of(work, patch_radius, y)], w - 2 * patch_radius, 1);
    if (!maps.holes.empty()) {
        TargetSlots& slots = maps.target_slot;
        slots.left = std::max(box.x0 - patch_radius, 0), slots.top = std::max(box.y0 - patch_radius, 0);
        slots.width = std::min(box.x1 + patch_radius, w - 1) - slots.left + 1;
        slots.height = std::min(box.y1 + patch_radius, h - 1) - slots.top + 1;
        slots.slots.assign(std::size_t(slots.width) * std::size_t(slots.height), -1);
        const HoleCounts counts(work, box);
        maps.row_first.reserve(std::size_t(slots.height) + 1);
        for (std::int32_t y = slots.top; y < slots.top + slots.height; ++y) {
            maps.row_first.push_back(static_cast<std::uint32_t>(maps.targets.size()));
            for (std::int32_t x = slots.left; x < slots.left + slots.width; ++x) {
                if (counts.in(x - patch_radius, y - patch_radius, x + patch_radius, y + patch_radius) == 0)
                    continue;
                std::size_t i = index_of(work, x, y);
                valid[i] = 0;
                slots.slots[std::size_t(y - slots.top) * std::size_t(slots.width) + std::size_t(x - slots.left)]
                    = static_cast<std::int32_t>(maps.targets.size());
                maps.targets.push_back(static_cast<std::uint32_t>(i));
            }
        }
        maps.row_first.push_back(static_cast<std::uint32_t>(maps.targets.size()));
    }
    // Marks first, lists after, so each list is allocated once.
    std::array<std::size_t, label_count> per_label {};
    std::size_t valid_count = 0;
    maps.one_label = std::all_of(work.label.begin(), work.label.end(), [&](std::uint8_t l) { return l == work.label[0]; });
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (!valid[i]) {
            valid[i] = no_source;
            continue;
        }
        valid[i] = work.label[i];
        ++valid_count;
        ++per_label[work.label[i] & (label_count - 1)];
    }
    maps.valid_list.reserve(valid_count);
    for (std::size_t i = 0; i < work.size(); ++i)
        if (valid[i] != no_source)
            maps.valid_list.push_back(static_cast<std::uint32_t>(i));
    std::array<std::uint32_t, label_count> next {};
    for (int l = 0; l < label_count; ++l) {
        maps.label_first[l + 1] = maps.label_first[l] + static_cast<std::uint32_t>(per_label[l]);
        next[l] = maps.label_first[l];
    }
    if (std::count_if(per_label.begin(), per_label.end(), [](std::size_t n) { return n > 0; }) > 1) {
        maps.by_label.resize(valid_count);
        for (std::uint32_t i : maps.valid_list)
            maps.by_label[next[work.label[i] & (label_count - 1)]++] = i;
    }
    maps.sources = source_bytes_of(work);
    return maps;
}

std::span<const std::uint32_t> sources_of_label(const PatchSearchMaps& maps, int label)
{
    const std::vector<std::uint32_t>& grouped = maps.by_label.empty() ? maps.valid_list : maps.by_label;
    return std::span(grouped).subspan(maps.label_first[label], maps.label_first[label + 1] - maps.label_first[label]);
}

namespace {

// The body of `try_patch_candidate`, for the pass to inline.
inline void try_candidate(const DistanceProbe& probe, const HealLevel& work, PatchMatch& match, const PatchSearchMaps& maps,
    std::uint32_t target, const TargetWindow& window, std::int32_t cx, std::int32_t cy)
{
    if (!usable_source(work, maps, target, cx, cy))
        return;
    if (auto d = probe.below(window, cx, cy, match.distance))
        match = { cx, cy, *d };
}

}

void try_patch_candidate(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, std::uint32_t target,
    std::int32_t cx, std::int32_t cy)
{
    PatchMatch& match = field.matches[std::size_t(maps.target_slot[target])];
    auto x = static_cast<std::int32_t>(target % work.width), y = static_cast<std::int32_t>(target / work.width);
    try_candidate(DistanceProbe(fastest_distance_kernel(), work, maps.sources), work, match, maps, target,
        target_window(work, x, y), cx, cy);
}

namespace {

constexpr unsigned most_search_threads = 4;
// Fewer targets than this a strip are not worth a thread's start and its waits.
constexpr std::size_t min_targets_per_strip = 1024;
// The draws made at once: their memory stays small on a large hole.
constexpr std::size_t targets_per_draw = std::size_t(1) << 15;

// What a strip does with one of its targets: measure its match afresh,
// make its draws, or visit it.
enum class StripStep { measure, draw, visit };

// How many rows of its run a strip has visited, or how many rows' draws are
// made, on a cache line of its own.
struct alignas(64) StripProgress {
    std::atomic<std::uint32_t> rows { 0 };
};

// The flag the strip making draws holds, on a cache line of its own.
struct alignas(64) DrawLock {
    std::atomic_flag held;
};

void pause()
{
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// How long a thread of the search spins for the next step before it
// sleeps. Longer than a level's serial steps between passes (its first
// matches, its coarse passes on one thread): a sleeping thread on a core
// that a virtual machine shares can take a millisecond and more to be woken,
// which every strip waiting on it then loses. The team goes with its heal,
// so no spin outlives one.
constexpr auto spin_budget = std::chrono::milliseconds(10);

// Whether `ready()` came true within the spin budget.
template<class Ready> bool spin_until(Ready&& ready)
{
    const auto until = std::chrono::steady_clock::now() + spin_budget;
    for (;;) {
        for (int spin = 0; spin < 256; ++spin) {
            if (ready())
                return true;
            pause();
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

void wait_for_rows(const std::atomic<std::uint32_t>& rows, std::uint32_t wanted)
{
    // The strip before is mostly a few targets ahead: a spin finds it
    // there without going to sleep.
    if (spin_until([&] { return rows.load(std::memory_order_acquire) >= wanted; }))
        return;
    for (std::uint32_t seen; (seen = rows.load(std::memory_order_acquire)) < wanted;)
        rows.wait(seen, std::memory_order_acquire);
}

// A pass's targets cut into strips of the box's columns, each holding about
// as many targets as the others. Rows are counted in the order of the
// visits, bottom to top when backward; strips too, right to left.
class SearchStrips {
public:
    SearchStrips(const HealLevel& work, const PatchSearchMaps& maps, std::size_t strips)
        : m_strips(std::max<std::size_t>(strips, 1))
        , m_rows(maps.row_first.empty() ? 0 : maps.row_first.size() - 1)
        , m_targets(maps.targets.data())
    {
        const TargetSlots& box = maps.target_slot;
        // Each strip's first column; the last entry is the box's end.
        std::vector<std::uint32_t> edge(m_strips + 1, std::uint32_t(box.left + box.width));
        edge[0] = std::uint32_t(box.left);
        if (m_strips > 1) {
            std::vector<std::size_t> per_column(std::size_t(box.width), 0);
            for (std::uint32_t t : maps.targets)
                ++per_column[t % work.width - std::uint32_t(box.left)];
            std::size_t seen = 0, s = 1;
            for (std::size_t c = 0; c < per_column.size() && s < m_strips; ++c) {
                seen += per_column[c];
                while (s < m_strips && seen * m_strips >= s * maps.targets.size())
                    edge[s++] = std::uint32_t(box.left) + std::uint32_t(c) + 1;
            }
        }
        m_first.resize(m_rows * (m_strips + 1));
        for (std::size_t r = 0; r < m_rows; ++r) {
            const std::uint32_t* row = maps.targets.data();
            for (std::size_t s = 0; s <= m_strips; ++s)
                m_first[r * (m_strips + 1) + s] = static_cast<std::uint32_t>(
                    std::partition_point(row + maps.row_first[r], row + maps.row_first[r + 1],
                        [&](std::uint32_t t) { return t % work.width < edge[s]; })
                    - row);
        }
    }

    // The targets of rows [first, end) as a range of the list.
    std::pair<std::size_t, std::size_t> list_range(std::size_t first, std::size_t end, bool backward) const
    {
        if (backward)
            std::tie(first, end) = std::pair(m_rows - end, m_rows - first);
        auto start = [&](std::size_t r) { return r < m_rows ? m_first[r * (m_strips + 1)] : m_first[m_rows * (m_strips + 1) - 1]; };
        return { start(first), start(end) };
    }

    std::size_t targets_in(std::size_t first, std::size_t end, bool backward) const
    {
        const auto [lo, hi] = list_range(first, end, backward);
        return hi - lo;
    }

    // Calls `step(k, StripStep::visit)` for every target k of rows [first,
    // end), each strip on a thread of its own (the caller's the first); with
    // `measure`, each strip first measures all of its targets of the rows.
    // `step(k, StripStep::draw)` is called for every target of the rows in
    // the order of the visits, a row's before any of its visits, by
    // whichever strip comes to the row first. A strip begins a row once its
    // draws are made and, when the row's run of targets goes on from the
    // strip before (the target before its first visit is the last visit of
    // that strip in the row), once that strip has done the row: a visit
    // reads the matches of the targets before it in its row and its column
    // alone. Returns when all are done.
    template<class Step>
    void run(SearchTeam& team, std::size_t first, std::size_t end, bool backward, Step&& step, bool measure) const
    {
        std::unique_ptr<StripProgress[]> done(new StripProgress[m_strips]);
        StripProgress drawn;
        DrawLock drawing;
        const std::size_t span = m_strips + 1;
        auto row_of = [&](std::size_t i) { return backward ? m_rows - 1 - i : i; };
        // Strip s of row i, or with `whole` all of the row.
        auto each = [&](std::size_t i, std::size_t s, auto&& f, bool whole = false) {
            const std::size_t r = row_of(i);
            const std::uint32_t a = m_first[r * span + (whole ? 0 : s)];
            const std::uint32_t b = m_first[r * span + (whole ? m_strips : s + 1)];
            if (backward)
                for (std::uint32_t k = b; k-- > a;)
                    f(k);
            else
                for (std::uint32_t k = a; k < b; ++k)
                    f(k);
        };
        // The draws of rows first..i, made here unless another strip makes
        // or has made them; draws follow each other in the visits' order,
        // one strip at a time.
        auto draws_through = [&](std::size_t i) {
            const auto wanted = static_cast<std::uint32_t>(i - first + 1);
            for (int spin = 0; drawn.rows.load(std::memory_order_acquire) < wanted;) {
                if (!drawing.held.test_and_set(std::memory_order_acquire)) {
                    for (std::uint32_t d = drawn.rows.load(std::memory_order_relaxed); d < wanted; ++d) {
                        each(first + d, 0, [&](std::size_t k) { step(k, StripStep::draw); }, true);
                        drawn.rows.store(d + 1, std::memory_order_release);
                    }
                    drawing.held.clear(std::memory_order_release);
                } else if (spin < 4096) {
                    ++spin;
                    pause();
                } else {
                    std::this_thread::yield();
                }
            }
        };
        // A strip after the first that has done row i makes the draws of one
        // row more, when they are not yet made, no other strip is making
        // draws and the row is at most `ahead` rows past i: on holes whose
        // rows run through every strip the first strip leads, and the draws
        // it would make before each of its rows are made by those behind it.
        const std::size_t ahead = 2 * m_strips;
        auto draw_ahead = [&](std::size_t i) {
            const std::uint32_t d = drawn.rows.load(std::memory_order_acquire);
            if (first + d >= end || first + d > i + ahead || drawing.held.test_and_set(std::memory_order_acquire))
                return;
            // Another strip may have made it meanwhile.
            if (const std::uint32_t now = drawn.rows.load(std::memory_order_relaxed); first + now < end) {
                each(first + now, 0, [&](std::size_t k) { step(k, StripStep::draw); }, true);
                drawn.rows.store(now + 1, std::memory_order_release);
            }
            drawing.held.clear(std::memory_order_release);
        };
        // The strip (as j counts them) whose last visit of row i comes just
        // before strip s's first, when that is a target beside it; else none.
        auto goes_on_from = [&](std::size_t i, std::size_t s) -> std::optional<std::size_t> {
            const std::size_t r = row_of(i);
            const std::uint32_t* row = &m_first[r * span];
            const std::uint32_t a = row[s], b = row[s + 1];
            if (a == b)
                return std::nullopt;
            // The neighbour's place in the list, and whether it lies in the row.
            const std::uint32_t at = backward ? b : a - 1, own = backward ? b - 1 : a;
            if (backward ? b == row[m_strips] : a == row[0])
                return std::nullopt;
            if (m_targets[std::max(at, own)] - m_targets[std::min(at, own)] != 1)
                return std::nullopt;
            std::size_t owner = s;
            if (backward)
                while (row[owner + 1] <= at)
                    ++owner;
            else
                while (row[owner] > at)
                    --owner;
            return backward ? m_strips - 1 - owner : owner;
        };
        auto strip = [&](std::size_t j) {
            const std::size_t s = backward ? m_strips - 1 - j : j;
            if (measure)
                for (std::size_t i = first; i < end; ++i)
                    each(i, s, [&](std::size_t k) { step(k, StripStep::measure); });
            for (std::size_t i = first; i < end; ++i) {
                const auto rows_done = static_cast<std::uint32_t>(i - first + 1);
                draws_through(i);
                if (m_strips > 1)
                    if (const auto before = goes_on_from(i, s))
                        wait_for_rows(done[*before].rows, rows_done);
                each(i, s, [&](std::size_t k) { step(k, StripStep::visit); });
                done[j].rows.store(rows_done, std::memory_order_release);
                done[j].rows.notify_one();
                if (j > 0)
                    draw_ahead(i);
            }
        };
        team.run(unsigned(m_strips), [&](unsigned j) { strip(j); });
    }

private:
    std::size_t m_strips;
    std::size_t m_rows;
    const std::uint32_t* m_targets;  // the maps' target list
    // Row r's targets in strip s (left to right) start at the list's
    // m_first[r × (strips + 1) + s]; the row's end closes each row.
    std::vector<std::uint32_t> m_first;
};

}

unsigned search_threads()
{
    return std::min(base::usable_cores(), most_search_threads);
}

SearchTeam::SearchTeam(unsigned threads)
{
    for (unsigned j = 1; j < threads; ++j) {
        try {
            m_helpers.emplace_back([this, j] { serve(j); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

SearchTeam::~SearchTeam()
{
    m_stopping = true;
    m_round.fetch_add(1, std::memory_order_release);
    m_round.notify_all();
    for (std::thread& helper : m_helpers)
        helper.join();
}

void SearchTeam::run(unsigned count, const std::function<void(unsigned)>& work)
{
    // Every helper answers every round, those without work at once, so
    // that none is still reading this round's work when the next is set.
    if (count > 1 && !m_helpers.empty()) {
        m_work = &work;
        m_count = count;
        m_running.store(std::uint32_t(m_helpers.size()), std::memory_order_relaxed);
        m_round.fetch_add(1, std::memory_order_release);
        m_round.notify_all();
    }
    work(0);
    if (spin_until([&] { return m_running.load(std::memory_order_acquire) == 0; }))
        return;
    for (std::uint32_t left; (left = m_running.load(std::memory_order_acquire)) != 0;)
        m_running.wait(left, std::memory_order_acquire);
}

void SearchTeam::serve(unsigned j)
{
    for (std::uint32_t seen = 0;;) {
        // Passes follow each other closely: a spin catches the next
        // without a sleep.
        std::uint32_t round = seen;
        spin_until([&] { return (round = m_round.load(std::memory_order_acquire)) != seen; });
        while (round == seen) {
            m_round.wait(seen, std::memory_order_acquire);
            round = m_round.load(std::memory_order_acquire);
        }
        seen = round;
        if (m_stopping)
            return;
        if (j < m_count)
            (*m_work)(j);
        if (m_running.fetch_sub(1, std::memory_order_acq_rel) == 1)
            m_running.notify_one();
    }
}

void patchmatch_pass(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, ChaChaRng& generator,
    bool backward, FieldDistances distances, unsigned threads)
{
    SearchTeam team(threads);
    patchmatch_pass(work, field, maps, generator, backward, distances, team);
}

DistanceProbe search_probe(const HealLevel& work, const PatchSearchMaps& maps)
{
    const TargetSlots& box = maps.target_slot;
    return DistanceProbe(fastest_distance_kernel(), work, maps.sources, box.left, box.top, box.left + box.width - 1,
        box.top + box.height - 1);
}

void patchmatch_pass(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, ChaChaRng& generator,
    bool backward, FieldDistances distances, SearchTeam& team)
{
    patchmatch_pass(work, field, maps, generator, backward, distances, team, search_probe(work, maps));
}

void patchmatch_pass(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, ChaChaRng& generator,
    bool backward, FieldDistances distances, SearchTeam& team, const DistanceProbe& probe)
{
    std::int32_t step = backward ? -1 : 1;
    // The same radii for every target: each range's bound is worked out once.
    std::array<SymmetricRange, PairRanges::most> ranges;
    std::size_t range_count = 0;
    for (auto radius = static_cast<std::int32_t>(std::max(work.width, work.height)); radius > 0; radius /= 2)
        ranges[range_count++] = symmetric_range(radius);
    const PairRanges draws(ranges.data(), range_count);
    // A candidate at the current match would come out at the stored distance,
    // which only holds once refreshed, and is never strictly better.
    auto try_other = [&](PatchMatch& match, std::uint32_t t, const TargetWindow& window, std::int32_t cx, std::int32_t cy) {
        if (cx != match.sx || cy != match.sy)
            try_candidate(probe, work, match, maps, t, window, cx, cy);
    };
    // The image stays as it is through a pass and a visit changes only its
    // own target's match, so every match can be measured before the visits,
    // one after another without waiting on the search.
    auto refresh = [&](std::size_t k) {
        std::uint32_t t = maps.targets[k];
        auto x = static_cast<std::int32_t>(t % work.width), y = static_cast<std::int32_t>(t / work.width);
        field.matches[k].distance = probe.full(target_window(work, x, y), field.matches[k].sx, field.matches[k].sy);
    };
    auto visit = [&](std::size_t k, const std::pair<std::int32_t, std::int32_t>* offsets) {
        std::uint32_t t = maps.targets[k];
        auto x = static_cast<std::int32_t>(t % work.width), y = static_cast<std::int32_t>(t / work.width);
        PatchMatch& match = field.matches[k];
        const TargetWindow window = probe.window(x, y);
        // The targets are listed in row order, so a target beside this one in
        // its row is the one before or after it in the list.
        if (maps.target_slot.at(x - step, y) >= 0) {
            const PatchMatch& n = field.matches[k - std::size_t(step)];
            try_other(match, t, window, n.sx + step, n.sy);
        }
        if (std::int32_t slot = maps.target_slot.at(x, y - step); slot >= 0) {
            const PatchMatch& n = field.matches[std::size_t(slot)];
            try_other(match, t, window, n.sx, n.sy + step);
        }
        // The windows the draws point at are fetched side by side rather
        // than one slow memory read after another; a candidate taken on the
        // way moves the later ones, as the search says.
        for (std::size_t i = 0; i < range_count; ++i) {
            std::int32_t cx = match.sx + offsets[i].first, cy = match.sy + offsets[i].second;
            if (inside(work, cx, cy))
                __builtin_prefetch(&maps.source_label[index_of(work, cx, cy)]);
            prefetch_source(work, maps.sources, cx, cy);
        }
        probe.try_offsets(window, offsets, range_count, maps.source_label.data(), work.label[t], match.sx, match.sy,
            match.distance);
    };
    const SearchStrips strips(work, maps, std::min<std::size_t>(team.size(), maps.targets.size() / min_targets_per_strip));
    // The draws do not depend on what the search finds, so a row's are
    // made before its visits, in their order, one target's after another.
    std::vector<std::pair<std::int32_t, std::int32_t>> drawn;
    const std::size_t rows = maps.row_first.empty() ? 0 : maps.row_first.size() - 1;
    for (std::size_t first_row = 0; first_row < rows;) {
        std::size_t end_row = first_row + 1;
        while (end_row < rows && strips.targets_in(first_row, end_row + 1, backward) <= targets_per_draw)
            ++end_row;
        const auto [lo, hi] = strips.list_range(first_row, end_row, backward);
        drawn.resize((hi - lo) * range_count);
        strips.run(team, first_row, end_row, backward, [&](std::size_t k, StripStep what) {
            if (what == StripStep::measure)
                refresh(k);
            else if (what == StripStep::draw)
                generator.within_pairs(draws, &drawn[(k - lo) * range_count]);
            else
                visit(k, &drawn[(k - lo) * range_count]);
        }, distances == FieldDistances::stale);
        first_row = end_row;
    }
}

void vote_patches(HealLevel& work, const PatchField& field, const PatchSearchMaps& maps, bool final, SearchTeam* team)
{
    // Every hole pixel gathers its own votes from the pixels as they were
    // before this vote, so the hole can be divided into bands freely; the
    // new colours are written back once all are known.
    std::size_t n = maps.holes.size();
    const std::vector<std::ptrdiff_t> shift = match_shifts(work, field, maps);
    const TargetSlots& slots = maps.target_slot;
    const VoteReads reads { slots.slots.data(), slots.left, slots.top, slots.width, shift.data(), work.label.data(), work.pixels.data(),
        static_cast<std::int32_t>(work.width), static_cast<std::int32_t>(work.height) };
    std::vector<float> colour(n * 4, 0.0f);
    std::vector<std::uint8_t> has(n, 0);
    // A level without lines has one label: its votes read none.
    auto with_labels = [&](auto&& votes) {
        if (maps.one_label)
            votes(std::true_type {});
        else
            votes(std::false_type {});
    };
    if (final) {
        with_labels([&](auto one_label) {
            for_each_hole_band(maps, team, [&](std::uint32_t first, std::uint32_t end) {
                for (std::uint32_t slot = first; slot < end; ++slot) {
                    float best = 0;
                    for_each_vote_at<decltype(one_label)::value>(reads, maps.holes[slot], [&](std::size_t q, std::size_t k) {
                        const float distance = field.matches[k].distance;
                        if (has[slot] && !(distance < best))
                            return;
                        has[slot] = 1;
                        best = distance;
                        std::copy_n(&reads.pixels[q * 4], 4, &colour[std::size_t { slot } * 4]);
                    });
                }
            });
        });
    } else {
        float total = 0;
        for (const PatchMatch& m : field.matches)
            total += m.distance;
        float sigma2 = std::max(total / static_cast<float>(maps.targets.size()), 0.001f);
        // One weight per target, in list order.
        std::vector<float> omega(maps.targets.size());
        for (std::size_t k = 0; k < maps.targets.size(); ++k)
            omega[k] = std::max(std::exp(-field.matches[k].distance / sigma2), 0.000001f);
        const float* weights = omega.data();
        with_labels([&](auto one_label) {
            for_each_hole_band(maps, team, [&](std::uint32_t first, std::uint32_t end) {
                for (std::uint32_t slot = first; slot < end; ++slot) {
                    float sum[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
                    float weight = 0;
                    for_each_vote_at<decltype(one_label)::value>(reads, maps.holes[slot], [&sum, &weight, weights, pixels = reads.pixels](std::size_t q, std::size_t k) {
                        for (int c = 0; c < 4; ++c)
                            sum[c] += weights[k] * pixels[q * 4 + c];
                        weight += weights[k];
                    });
                    if (weight > 0) {
                        has[slot] = 1;
                        for (int c = 0; c < 4; ++c)
                            colour[std::size_t { slot } * 4 + c] = sum[c] / weight;
                    }
                }
            });
        });
    }
    for (std::size_t slot = 0; slot < n; ++slot)
        if (has[slot])
            std::copy_n(&colour[slot * 4], 4, &work.pixels[std::size_t { maps.holes[slot] } * 4]);
}

FloatImage synthesize_patches(std::vector<HealLevel> pyramid, std::size_t finest)
{
    ChaChaRng generator = make_heal_generator();
    SearchTeam team(search_threads());
    std::size_t coarsest = pyramid.size() - 1;
    HealLevel work = std::move(pyramid[coarsest]);
    fill_holes_by_label(work);
    diffuse_holes(work, 400);
    // The coarser level's field and where its targets sit in it.
    std::optional<PatchField> previous;
    TargetSlots previous_slot;
    auto step_down = [&](std::size_t n) {
        HealLevel next = std::move(pyramid[n - 1]);
        upsample_holes(work, next);
        work = std::move(next);
    };
    // A level's maps read its hole, its labels and its known pixels, none of
    // which the step onto it or its search writes, so the next level's are
    // built from the pyramid beside this level's search.
    std::future<PatchSearchMaps> next_maps;
    for (std::size_t n = coarsest + 1; n-- > finest;) {
        PatchSearchMaps maps = next_maps.valid() ? next_maps.get() : build_search_maps(work);
        if (n > finest)
            next_maps = run_aside([&finer = std::as_const(pyramid[n - 1])] { return build_search_maps(finer); });
        if (maps.targets.empty() || maps.valid_list.empty()) {
            previous.reset();
        } else {
            PatchField field { work.width, work.height, std::vector<PatchMatch>(maps.targets.size(), { 0, 0, largest }) };
            // One probe for the whole level: a vote changes the hole alone,
            // whose words it then makes again.
            DistanceProbe probe = search_probe(work, maps);
            for (std::size_t k = 0; k < maps.targets.size(); ++k) {
                std::uint32_t t = maps.targets[k];
                auto x = static_cast<std::int32_t>(t % work.width), y = static_cast<std::int32_t>(t / work.width);
                PatchMatch& m = field.matches[k];
                bool seeded = false;
                if (previous) {
                    auto px = static_cast<std::int32_t>(std::min<std::uint32_t>(std::uint32_t(x) / 2, previous->width - 1));
                    std::int32_t py = y / 2;
                    // A coarse pixel that was no target has no match; the
                    // search's empty match would point at a border source,
                    // which is never usable.
                    std::int32_t up_slot = previous_slot.at(px, py);
                    if (up_slot >= 0) {
                        const PatchMatch& up = previous->matches[std::size_t(up_slot)];
                        std::int32_t cx = 2 * up.sx + x % 2, cy = 2 * up.sy + y % 2;
                        if (usable_source(work, maps, t, cx, cy)) {
                            m.sx = cx, m.sy = cy;
                            seeded = true;
                        }
                    }
                }
                if (!seeded) {
                    std::span<const std::uint32_t> own = sources_of_label(maps, work.label[t] & (label_count - 1));
                    std::span<const std::uint32_t> pool = own.empty() ? std::span(maps.valid_list) : own;
                    std::uint32_t pick = pool[generator.below_u64(pool.size())];
                    m.sx = static_cast<std::int32_t>(pick % work.width), m.sy = static_cast<std::int32_t>(pick / work.width);
                }
            }
            // No distance is measured here: the first pass measures every
            // match before its visits, on the image as it stands now.
            unsigned iterations = iterations_for(n, coarsest, finest);
            for (unsigned i = 0; i < iterations; ++i) {
                patchmatch_pass(work, field, maps, generator, false, FieldDistances::stale, team, probe);
                // Nothing changed the image since the forward pass measured every match.
                patchmatch_pass(work, field, maps, generator, true, FieldDistances::current, team, probe);
                const bool final = n == finest && i + 1 == iterations;
                vote_patches(work, field, maps, final, &team);
                if (!final)
                    probe.pixels_changed(maps.holes);
            }
            previous = std::move(field);
            previous_slot = std::move(maps.target_slot);
        }
        if (n > finest) {
            // The step moves the finer level, which the maps must be done reading.
            next_maps.wait();
            step_down(n);
        }
    }
    for (std::size_t n = finest; n > 0; --n)
        step_down(n);
    return { work.width, work.height, std::move(work.pixels) };
}

}
