#include "image/heal/patch_distance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvane::image::heal {

namespace {

using Lanes = float __attribute__((vector_size(16)));

constexpr std::int32_t side = 2 * patch_radius + 1;
constexpr float largest = std::numeric_limits<float>::max();

std::size_t index_of(const HealLevel& level, std::int32_t x, std::int32_t y)
{
    return std::size_t(y) * level.width + std::size_t(x);
}

// A source window read from the level's floats.
struct FloatSource {
    const float* first;
    std::size_t stride;  // floats per row

    Lanes pixel(std::int32_t row, std::int32_t dx) const
    {
        Lanes v;
        std::memcpy(&v, first + row * stride + dx * 4, sizeof v);
        return v;
    }
};

// The same window read from the bytes; every value converts to its float exactly.
struct ByteSource {
    const std::uint8_t* first;
    std::size_t stride;  // bytes per row

    Lanes pixel(std::int32_t row, std::int32_t dx) const
    {
        const std::uint8_t* p = first + row * stride + dx * 4;
#if defined(__SSE2__)
        // The compiler widens bytes to float lanes one at a time on its own.
        std::int32_t word;
        std::memcpy(&word, p, sizeof word);
        const __m128i zero = _mm_setzero_si128();
        __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
        return Lanes(_mm_cvtepi32_ps(wide));
#else
        return Lanes { float(p[0]), float(p[1]), float(p[2]), float(p[3]) };
#endif
    }
};

inline std::optional<float> strictly_below(float distance, float cut_off)
{
    if (distance < cut_off)
        return distance;
    return std::nullopt;
}

// A kernel's answer through the probe: the distance, or infinity for a
// source turned down, which no cut-off is above.
constexpr float turned_down = std::numeric_limits<float>::infinity();

inline float below_or_turned_down(float distance, float cut_off)
{
    return distance < cut_off ? distance : turned_down;
}

// A source window from its first value, in the level's floats or in the bytes.
template<class Source> Source source_at(const std::byte* first, std::size_t stride);

template<> FloatSource source_at<FloatSource>(const std::byte* first, std::size_t stride)
{
    return { reinterpret_cast<const float*>(first), stride };
}

template<> ByteSource source_at<ByteSource>(const std::byte* first, std::size_t stride)
{
    return { reinterpret_cast<const std::uint8_t*>(first), stride };
}

// The distance of a window wholly inside the level, in the defined order:
// pixel by pixel along each row, rows top to bottom, a row's check after it.
template<class Source> float inner_sum(const float* t, std::size_t t_stride, const Source& s, float cut_off)
{
    float sum = 0;
    for (std::int32_t row = 0; row < side; ++row, t += t_stride) {
        for (std::int32_t dx = 0; dx < side; ++dx) {
            // Lane by lane the same subtraction and product as one channel at
            // a time; the three squares are then added as (R + G) + B.
            Lanes tv;
            std::memcpy(&tv, t + dx * 4, sizeof tv);
            Lanes d = tv - s.pixel(row, dx);
            Lanes q = d * d;
            sum += q[0] + q[1] + q[2];
        }
        if (sum > cut_off)
            break;
    }
    return sum;
}

// Whether the source can still beat `cut_off`, found without the serial sum:
// the same squared channel differences, added in lanes, row by row. Any way
// of adding the window's 147 non-negative squares in single precision lands
// within a relative 8.7e-6 of their exact total (146 roundings of 2^-24 at
// most), and so does any way of adding those of its first rows. So once the
// lanes' total of some first rows, scaled down by a margin wider than twice
// that, is over the cut-off, the defined sum of those rows is over it too,
// and adding the rest, all non-negative, never lowers a sum.
template<class Source> bool may_beat(const float* t, std::size_t t_stride, const Source& s, float cut_off)
{
    constexpr float margin = 0.9999f;
    auto squared = [&](const float* target, std::int32_t row, std::int32_t dx) {
        Lanes tv;
        std::memcpy(&tv, target + dx * 4, sizeof tv);
        Lanes d = tv - s.pixel(row, dx);
        return d * d;
    };
    Lanes even {}, odd {};
    for (std::int32_t row = 0; row < side; ++row, t += t_stride) {
        for (std::int32_t dx = 0; dx + 1 < side; dx += 2) {
            even += squared(t, row, dx);
            odd += squared(t, row, dx + 1);
        }
        even += squared(t, row, side - 1);
        // Lane 3 holds alpha, which the distance leaves out.
        Lanes both = even + odd;
        if ((both[0] + both[1] + both[2]) * margin > cut_off)
            return false;
    }
    return true;
}

#if defined(__x86_64__)
// The source pixels of one window row in the wide kernel's lanes: pixels
// 0-1, 2-3 and 4-5 as two pixels' four channels each, pixel 6 alone.
struct WideFloatRow {
    const float* p;
    [[gnu::target("avx2,fma")]] __m256 pair(std::int32_t dx) const { return _mm256_loadu_ps(p + dx * 4); }
    [[gnu::target("avx2,fma")]] __m128 single(std::int32_t dx) const { return _mm_loadu_ps(p + dx * 4); }
};

struct WideByteRow {
    const std::uint8_t* p;
    [[gnu::target("avx2,fma")]] __m256 pair(std::int32_t dx) const
    {
        std::int64_t bytes;
        std::memcpy(&bytes, p + dx * 4, sizeof bytes);
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes)));
    }
    [[gnu::target("avx2,fma")]] __m128 single(std::int32_t dx) const
    {
        std::int32_t word;
        std::memcpy(&word, p + dx * 4, sizeof word);
        return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
    }
};

WideFloatRow wide_row(const FloatSource& s, std::int32_t row) { return { s.first + row * s.stride }; }
WideByteRow wide_row(const ByteSource& s, std::int32_t row) { return { s.first + row * s.stride }; }

// `may_beat` in eight lanes: two pixels a step, each square added to its
// lane's total in one fused step. Fusing skips the rounding of the squares;
// each of the defined sum's squares lies within 2^-24 of its exact value,
// which moves the two totals apart by at most another 8.8e-6, still far
// inside the margin. Every read stays within the window's 28 values a row,
// so a window that ends at the level's last pixel reads nothing beyond it.
// The whole window is summed before the one test: sources are turned down
// after any row alike, so a test after each row is a branch the processor
// mostly guesses wrong, and without them all seven rows are read at once.
// A total over some first rows above the cut-off leaves the whole total
// above it, so the answers are the same.
template<class Source>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline bool may_beat_wide(const float* t, std::size_t t_stride, const Source& s, float cut_off)
{
    constexpr float margin = 0.9999f;
    // One total for each of the row's four loads, so that the fused steps
    // form four short chains rather than one long one; the source comes
    // first, so the target is read straight from memory, and its negated
    // difference has the same square.
    __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps(), c = _mm256_setzero_ps();
    __m128 last = _mm_setzero_ps();
    for (std::int32_t row = 0; row < side; ++row, t += t_stride) {
        auto source = wide_row(s, row);
        __m256 d0 = _mm256_sub_ps(source.pair(0), _mm256_loadu_ps(t));
        __m256 d1 = _mm256_sub_ps(source.pair(2), _mm256_loadu_ps(t + 8));
        __m256 d2 = _mm256_sub_ps(source.pair(4), _mm256_loadu_ps(t + 16));
        __m128 d3 = _mm_sub_ps(source.single(6), _mm_loadu_ps(t + 24));
        a = _mm256_fmadd_ps(d0, d0, a);
        b = _mm256_fmadd_ps(d1, d1, b);
        c = _mm256_fmadd_ps(d2, d2, c);
        last = _mm_fmadd_ps(d3, d3, last);
    }
    __m256 both = _mm256_add_ps(_mm256_add_ps(a, b), c);
    // Lanes R, G, B, A; alpha is left out.
    Lanes pixel = Lanes(_mm_add_ps(_mm_add_ps(_mm256_castps256_ps128(both), _mm256_extractf128_ps(both, 1)), last));
    return !((pixel[0] + pixel[1] + pixel[2]) * margin > cut_off);
}

// Each pixel's (R² + G²) + B² in lanes 0 and 4, two pixels at once, from
// their squares: the same additions in the same order as one pixel at a time.
[[gnu::target("avx2,fma")]] inline __m256 pixel_terms(__m256 squares)
{
    return _mm256_add_ps(_mm256_add_ps(squares, _mm256_permute_ps(squares, 0x55)), _mm256_permute_ps(squares, 0xaa));
}

[[gnu::target("avx2,fma")]] inline __m256 square(__m256 d)
{
    return _mm256_mul_ps(d, d);
}

[[gnu::target("avx2,fma")]] inline __m128 pixel_term(__m128 squares)
{
    return _mm_add_ps(_mm_add_ps(squares, _mm_permute_ps(squares, 0x55)), _mm_permute_ps(squares, 0xaa));
}

// `sum` with the seven pixel terms of a window row added one after another.
template<class Row>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline float add_row_terms(float sum, const float* t, const Row& source)
{
    __m256 p0 = pixel_terms(square(_mm256_sub_ps(_mm256_loadu_ps(t), source.pair(0))));
    __m256 p1 = pixel_terms(square(_mm256_sub_ps(_mm256_loadu_ps(t + 8), source.pair(2))));
    __m256 p2 = pixel_terms(square(_mm256_sub_ps(_mm256_loadu_ps(t + 16), source.pair(4))));
    __m128 d3 = _mm_sub_ps(_mm_loadu_ps(t + 24), source.single(6));
    __m128 p3 = pixel_term(_mm_mul_ps(d3, d3));
    sum += p0[0];
    sum += p0[4];
    sum += p1[0];
    sum += p1[4];
    sum += p2[0];
    sum += p2[4];
    sum += p3[0];
    return sum;
}

// `inner_sum` with the differences, squares and pixel terms formed in wide
// lanes (plain products, never fused, as the defined sum rounds them); only
// the running sum stays serial, pixel after pixel.
template<class Source>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline float inner_sum_wide_body(const float* t, std::size_t t_stride,
    const Source& s, float cut_off)
{
    float sum = 0;
    for (std::int32_t row = 0; row < side; ++row, t += t_stride) {
        sum = add_row_terms(sum, t, wide_row(s, row));
        if (sum > cut_off)
            break;
    }
    return sum;
}

template<class Source>
[[gnu::target("avx2,fma")]] float full_wide(const float* t, std::size_t t_stride, const std::byte* source)
{
    return inner_sum_wide_body(t, t_stride, source_at<Source>(source, t_stride), largest);
}

// The check and the exact sum in one AVX2 function, so that neither is a
// call of its own: a probe's way of measuring with the wide kernel.
template<class Source>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline float below_wide(const float* t, std::size_t t_stride, const std::byte* source,
    float cut_off)
{
    const Source s = source_at<Source>(source, t_stride);
    if (!may_beat_wide(t, t_stride, s, cut_off))
        return turned_down;
    return below_or_turned_down(inner_sum_wide_body(t, t_stride, s, cut_off), cut_off);
}

bool wide_kernel_runs()
{
    static const bool runs = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return runs;
}
#else
bool wide_kernel_runs()
{
    return false;
}
#endif

// A probe's way of measuring with the portable kernel.
template<class Source>
float below_portable(const float* t, std::size_t t_stride, const std::byte* source, float cut_off)
{
    const Source s = source_at<Source>(source, t_stride);
    if (!may_beat(t, t_stride, s, cut_off))
        return turned_down;
    return below_or_turned_down(inner_sum(t, t_stride, s, cut_off), cut_off);
}

template<class Source> float full_portable(const float* t, std::size_t t_stride, const std::byte* source)
{
    return inner_sum(t, t_stride, source_at<Source>(source, t_stride), largest);
}

#if defined(__x86_64__)
// A first check of a byte source against a target in whole numbers: each
// target value t, clamped to 0..255, as the nearest multiple of 1/32, so
// that with the source byte s each channel gives a word D = 32s − T, and
// their squares add up exactly in 32-bit lanes. Clamping moves t towards
// s, and rounding by at most half a step, so 32|t − s| ≥ |D| − ½ and
// 1024 (t − s)² ≥ D² − |D|. Over the 147 channels the |D| add up to at most
// √(147 Q), Q being the sum of the D², so 1024 times the window's exact
// sum is at least Q − √(147 Q). Once that is over 1024 times the cut-off,
// scaled up by the same margin as `may_beat` uses, the defined sum is over
// the cut-off. The least Q that is so depends on the cut-off alone: it is
// worked out once a cut-off, and a source costs its words and one comparison.
constexpr float word_scale = 32.0f;
constexpr std::size_t words_per_row = side * 4;

// Eight values as words T in 32-bit lanes. A value that is not a number
// comes out as 0, which only loosens the check.
[[gnu::target("avx2,fma")]] inline __m256i fixed_values(const float* v)
{
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(v), _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvtps_epi32(_mm256_round_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(word_scale)),
        _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Four pixels' words from their 16 floats: alpha 0, as in the source bytes.
[[gnu::target("avx2,fma")]] inline __m256i four_pixel_words(const float* t)
{
    // The pack interleaves the halves; the permute puts pixels 0-3 in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(fixed_values(t), fixed_values(t + 8)), 0xd8);
    return _mm256_and_si256(packed, _mm256_set1_epi64x(0x0000ffffffffffffLL));
}

// One pixel's words, as `four_pixel_words` makes each of its four.
[[gnu::target("avx2,fma")]] inline void pixel_words(const float* t, std::int16_t* out)
{
    const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(t), _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i fixed = _mm_cvtps_epi32(
        _mm_round_ps(_mm_mul_ps(clamped, _mm_set1_ps(word_scale)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    const __m128i words = _mm_and_si128(_mm_packs_epi32(fixed, fixed), _mm_set_epi64x(0, 0x0000ffffffffffffLL));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), words);
}

// The words of `count` ≥ 4 pixels in a row.
[[gnu::target("avx2,fma")]] inline void row_words(const float* t, std::size_t count, std::int16_t* out)
{
    // The last four pixels overlap the ones before and write the same words.
    for (std::size_t p = 0;; p += 4) {
        p = std::min(p, count - 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p * 4), four_pixel_words(t + p * 4));
        if (p + 4 == count)
            return;
    }
}

// The sum Q over which a source's words are sure to be turned down at
// `cut_off`: the smallest Q with Q − √(147 Q) over 1024 cut-off / margin,
// made larger by a relative 1e-5, ten times what the float rounding of Q's
// lanes and of these few steps can move them. A cut-off too large for the
// steps gives infinity, which turns nothing down.
//
// A float source is rounded to words too, so each channel's |D| is off by
// up to 1 rather than ½: 1024 (t − s)² ≥ D² − 2|D|, and the bound is
// Q − 2√(147 Q). `spread` is the 1 or the 2.
inline float words_turn_down_above(float cut_off, float spread)
{
    constexpr float channels = 3 * side * side, scale = word_scale * word_scale / 0.9999f;
    const float c = spread * std::sqrt(channels);
    const float root = (c + std::sqrt(c * c + 4 * scale * cut_off)) / 2;
    return root * root * 1.00001f;
}

// Four pixels' D², added in pairs: 32s as a shift of the bytes widened.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256i word_squares(const std::uint8_t* source, const std::int16_t* target)
{
    const __m256i scaled = _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source))), 5);
    const __m256i d = _mm256_sub_epi16(scaled, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target)));
    return _mm256_madd_epi16(d, d);
}

// The same from a float source's words.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256i word_squares(const std::int16_t* source, const std::int16_t* target)
{
    const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target)));
    return _mm256_madd_epi16(d, d);
}

// Whether the words may still beat the cut-off `above` was worked out for:
// pixels 0-3 and 3-6 of each row in two sets of lanes, pixel 3's lanes of
// the second dropped at the end. Each lane adds at most 7 × 2 × 8160²,
// within a 32-bit integer.
// The lanes' total as the check adds it.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline float words_total(__m256i first, __m256i second)
{
    second = _mm256_blend_epi32(second, _mm256_setzero_si256(), 0x03);
    const __m256 lanes = _mm256_add_ps(_mm256_cvtepi32_ps(first), _mm256_cvtepi32_ps(second));
    __m128 q = _mm_add_ps(_mm256_castps256_ps128(lanes), _mm256_extractf128_ps(lanes, 1));
    q = _mm_add_ps(q, _mm_movehl_ps(q, q));
    q = _mm_add_ss(q, _mm_movehdup_ps(q));
    return _mm_cvtss_f32(q);
}

// Most random candidates are over `above` in their first rows already, and
// are turned down there: each lane of the first rows holds no more than the
// same lane of all seven, and converting and adding in the same order never
// makes a smaller total of larger lanes, so the decision is the whole
// window's.
template<class Value>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline bool words_may_beat(const std::int16_t* t, std::size_t t_stride,
    const Value* s, std::size_t s_stride, float above)
{
    constexpr std::int32_t early_rows = 4;
    __m256i first = _mm256_setzero_si256(), second = _mm256_setzero_si256();
    std::int32_t row = 0;
    for (; row < early_rows; ++row, t += t_stride, s += s_stride) {
        first = _mm256_add_epi32(first, word_squares(s, t));
        second = _mm256_add_epi32(second, word_squares(s + 12, t + 12));
    }
    if (words_total(first, second) > above)
        return false;
    for (; row < side; ++row, t += t_stride, s += s_stride) {
        first = _mm256_add_epi32(first, word_squares(s, t));
        second = _mm256_add_epi32(second, word_squares(s + 12, t + 12));
    }
    return !(words_total(first, second) > above);
}

// The words of the level's box at (left, top), `width` ≥ 4 pixels wide, row after row.
[[gnu::target("avx2,fma")]] void fill_words(const HealLevel& level, std::int32_t left, std::int32_t top,
    std::int32_t width, std::int32_t height, std::int16_t* out)
{
    for (std::int32_t y = 0; y < height; ++y, out += std::size_t(width) * 4)
        row_words(&level.pixels[index_of(level, left, top + y) * 4], std::size_t(width), out);
}

// The words of the copy of the box at (left, top), `width` × `height`, at
// the level's pixels `pixels` that lie in it.
[[gnu::target("avx2,fma")]] void refill_words(const HealLevel& level, std::span<const std::uint32_t> pixels,
    std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, std::int16_t* words)
{
    for (const std::uint32_t i : pixels) {
        // A place left of or above the box wraps to one far beyond it.
        const auto bx = static_cast<std::uint32_t>(std::int32_t(i % level.width) - left);
        const auto by = static_cast<std::uint32_t>(std::int32_t(i / level.width) - top);
        if (bx < std::uint32_t(width) && by < std::uint32_t(height))
            pixel_words(&level.pixels[std::size_t { i } * 4], words + (std::size_t { by } * std::size_t(width) + bx) * 4);
    }
}

// `DistanceProbe::try_offsets` for a target window inside the level, with
// the wide kernel inlined, so that a candidate costs no call of its own.
template<class Source> [[gnu::target("avx2,fma")]] void offsets_wide(const OffsetSearch& search)
{
    constexpr std::size_t value_size = std::is_same_v<Source, ByteSource> ? 1 : sizeof(float);
    const std::int32_t w = search.width, h = search.height;
    constexpr bool bytes = std::is_same_v<Source, ByteSource>;
    constexpr float spread = bytes ? 1 : 2;
    // Float sources are checked in words only when the level has them.
    const bool checked = bytes || search.source_words;
    // The target's words from the probe's copy, or made here for a window
    // the copy does not cover.
    const std::int16_t* words = search.words;
    std::size_t words_stride = search.words_stride;
    alignas(32) std::int16_t own_words[side * words_per_row];
    if (checked && !words) {
        for (std::int32_t row = 0; row < side; ++row)
            row_words(search.target + row * search.stride, side, own_words + row * words_per_row);
        words = own_words;
        words_stride = words_per_row;
    }
    float turn_down_above = checked ? words_turn_down_above(*search.distance, spread) : 0;
    for (std::size_t i = 0; i < search.count; ++i) {
        const std::int32_t cx = *search.sx + search.offsets[i].first, cy = *search.sy + search.offsets[i].second;
        // A negative place wraps to one far beyond the level.
        if (static_cast<std::uint32_t>(cx) >= static_cast<std::uint32_t>(w)
            || static_cast<std::uint32_t>(cy) >= static_cast<std::uint32_t>(h))
            continue;
        if (search.source_label[std::size_t(cy) * std::size_t(w) + std::size_t(cx)] != search.label)
            continue;
        // The current match would come out at its own distance, never strictly better.
        if (cx == *search.sx && cy == *search.sy)
            continue;
        const std::size_t first = (std::size_t(cy - patch_radius) * std::size_t(w) + std::size_t(cx - patch_radius)) * 4;
        const std::size_t offset = first * value_size;
        if constexpr (bytes) {
            if (!words_may_beat(words, words_stride, reinterpret_cast<const std::uint8_t*>(search.sources + offset),
                    search.stride, turn_down_above))
                continue;
        } else if (checked) {
            if (!words_may_beat(words, words_stride, search.source_words + first, search.stride, turn_down_above))
                continue;
        }
        const float d = below_wide<Source>(search.target, search.stride, search.sources + offset, *search.distance);
        if (d < *search.distance) {
            *search.sx = cx;
            *search.sy = cy;
            *search.distance = d;
            if (checked)
                turn_down_above = words_turn_down_above(d, spread);
        }
    }
}

#endif

// The kernel's ways of measuring for one kind of source copy.
struct ProbeKernel {
    DistanceProbe::Below below;
    DistanceProbe::Full full;
    DistanceProbe::Offsets offsets;
};

template<class Source> ProbeKernel probe_kernel(DistanceKernel kernel)
{
#if defined(__x86_64__)
    if (kernel == DistanceKernel::wide)
        return { &below_wide<Source>, &full_wide<Source>, &offsets_wide<Source> };
#endif
    (void)kernel;
    // The probe walks the candidates itself, a call each.
    return { &below_portable<Source>, &full_portable<Source>, nullptr };
}

// Writes the pixel's R, G and B as bytes and a zero for alpha when each of
// them is a whole value 0..255; answers whether they were.
inline bool pixel_bytes(const float* pixel, std::uint8_t* out)
{
#if defined(__SSE2__)
    // Truncated and converted back, a whole value in range comes out as
    // itself; a fraction, a value out of range or not a number does not.
    const __m128 v = _mm_loadu_ps(pixel);
    const __m128i whole = _mm_cvttps_epi32(v);
    const __m128 ok = _mm_and_ps(_mm_cmpeq_ps(v, _mm_cvtepi32_ps(whole)),
        _mm_and_ps(_mm_cmpge_ps(v, _mm_setzero_ps()), _mm_cmple_ps(v, _mm_set1_ps(255.0f))));
    if ((_mm_movemask_ps(ok) & 7) != 7)
        return false;
    const __m128i words = _mm_packs_epi32(whole, whole);
    std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words)) & 0x00ffffff;
    std::memcpy(out, &packed, sizeof packed);
    return true;
#else
    for (int c = 0; c < 3; ++c) {
        float v = pixel[c];
        if (!(v >= 0.0f && v <= 255.0f && static_cast<float>(static_cast<int>(v)) == v))
            return false;
        out[c] = static_cast<std::uint8_t>(v);
    }
    out[3] = 0;
    return true;
#endif
}

// The known pixels' words, hole pixels 0 and never read, with the wide
// kernel alone; else none.
std::vector<std::int16_t> source_words_of(const HealLevel& level)
{
#if defined(__x86_64__)
    if (!wide_kernel_runs() || level.width < 4)
        return {};
    std::vector<std::int16_t> words(level.size() * 4);
    fill_words(level, 0, 0, std::int32_t(level.width), std::int32_t(level.height), words.data());
    for (std::size_t i = 0; i < level.size(); ++i)
        if (level.hole[i])
            std::memset(&words[i * 4], 0, 4 * sizeof words[0]);
    return words;
#else
    (void)level;
    return {};
#endif
}

FloatSource float_source(const HealLevel& work, std::int32_t sx, std::int32_t sy)
{
    return { target_first(work, sx, sy), std::size_t { work.width } * 4 };
}

}

SourceBytes source_bytes_of(const HealLevel& level)
{
    SourceBytes bytes;
    std::vector<std::uint8_t> rgbx(level.size() * 4);
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level.hole[i]) {
            std::memset(&rgbx[i * 4], 0, 4);
            continue;
        }
        if (!pixel_bytes(&level.pixels[i * 4], &rgbx[i * 4])) {
            bytes.words = source_words_of(level);
            return bytes;
        }
    }
    bytes.rgbx = std::move(rgbx);
    return bytes;
}

float patch_distance(const HealLevel& work, std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy,
    float cut_off)
{
    const std::size_t stride = std::size_t { work.width } * 4;
    if (window_inside(work, x, y))
        return inner_sum(target_first(work, x, y), stride, float_source(work, sx, sy), cut_off);
    auto w = static_cast<std::int32_t>(work.width), h = static_cast<std::int32_t>(work.height);
    std::int32_t dx0 = std::max(-patch_radius, -x), dx1 = std::min(patch_radius, w - 1 - x);
    std::int32_t dy0 = std::max(-patch_radius, -y), dy1 = std::min(patch_radius, h - 1 - y);
    float sum = 0;
    for (std::int32_t dy = dy0; dy <= dy1; ++dy) {
        const float* t = &work.pixels[index_of(work, x + dx0, y + dy) * 4];
        const float* s = &work.pixels[index_of(work, sx + dx0, sy + dy) * 4];
        for (std::int32_t dx = dx0; dx <= dx1; ++dx, t += 4, s += 4) {
            float dr = t[0] - s[0], dg = t[1] - s[1], db = t[2] - s[2];
            sum += dr * dr + dg * dg + db * db;
        }
        if (sum > cut_off)
            break;
    }
    return sum;
}

float full_distance(const HealLevel& work, const SourceBytes& sources, std::int32_t x, std::int32_t y,
    std::int32_t sx, std::int32_t sy)
{
    return DistanceProbe(fastest_distance_kernel(), work, sources).full(target_window(work, x, y), sx, sy);
}

bool distance_kernel_runs(DistanceKernel kernel)
{
    return kernel == DistanceKernel::portable || wide_kernel_runs();
}

DistanceKernel fastest_distance_kernel()
{
    return wide_kernel_runs() ? DistanceKernel::wide : DistanceKernel::portable;
}

std::optional<float> distance_below(const HealLevel& work, const SourceBytes& sources, std::int32_t x,
    std::int32_t y, std::int32_t sx, std::int32_t sy, float cut_off)
{
    return distance_below(fastest_distance_kernel(), work, sources, x, y, sx, sy, cut_off);
}

std::optional<float> distance_below(DistanceKernel kernel, const HealLevel& work, const SourceBytes& sources,
    std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, float cut_off)
{
    return DistanceProbe(kernel, work, sources).below(target_window(work, x, y), sx, sy, cut_off);
}

DistanceProbe::DistanceProbe(DistanceKernel kernel, const HealLevel& work, const SourceBytes& sources)
    : m_work(&work)
    , m_sources(sources.rgbx.empty() ? reinterpret_cast<const std::byte*>(work.pixels.data())
                                     : reinterpret_cast<const std::byte*>(sources.rgbx.data()))
    , m_value_size(sources.rgbx.empty() ? sizeof(float) : 1)
    , m_width(work.width)
    , m_stride(std::size_t { work.width } * 4)
{
    const ProbeKernel ways = sources.rgbx.empty() ? probe_kernel<FloatSource>(kernel) : probe_kernel<ByteSource>(kernel);
    m_below = ways.below;
    m_full = ways.full;
    m_offsets = ways.offsets;
    if (sources.rgbx.empty() && !sources.words.empty())
        m_source_words = sources.words.data();
}

DistanceProbe::DistanceProbe(DistanceKernel kernel, const HealLevel& work, const SourceBytes& sources, std::int32_t x0,
    std::int32_t y0, std::int32_t x1, std::int32_t y1)
    : DistanceProbe(kernel, work, sources)
{
#if defined(__x86_64__)
    if (kernel != DistanceKernel::wide || (sources.rgbx.empty() && !m_source_words))
        return;
    // Every pixel of the targets' windows inside the level.
    const auto w = static_cast<std::int32_t>(work.width), h = static_cast<std::int32_t>(work.height);
    m_words_left = std::max(x0 - patch_radius, 0), m_words_top = std::max(y0 - patch_radius, 0);
    m_words_width = std::min(x1 + patch_radius, w - 1) - m_words_left + 1;
    m_words_height = std::min(y1 + patch_radius, h - 1) - m_words_top + 1;
    if (m_words_width < side || m_words_height < side) {
        m_words_width = m_words_height = 0;
        return;
    }
    m_words.resize(std::size_t(m_words_width) * std::size_t(m_words_height) * 4);
    fill_words(work, m_words_left, m_words_top, m_words_width, m_words_height, m_words.data());
#else
    (void)x0, (void)y0, (void)x1, (void)y1;
#endif
}

void DistanceProbe::pixels_changed(std::span<const std::uint32_t> pixels)
{
#if defined(__x86_64__)
    if (!m_words.empty())
        refill_words(*m_work, pixels, m_words_left, m_words_top, m_words_width, m_words_height, m_words.data());
#else
    (void)pixels;
#endif
}

void DistanceProbe::try_offsets_slowly(const TargetWindow& target, const std::pair<std::int32_t, std::int32_t>* offsets,
    std::size_t count, const std::uint8_t* source_label, std::uint8_t label, std::int32_t& sx, std::int32_t& sy,
    float& distance) const
{
    const auto w = static_cast<std::int32_t>(m_width), h = static_cast<std::int32_t>(m_work->height);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t cx = sx + offsets[i].first, cy = sy + offsets[i].second;
        if (cx < 0 || cy < 0 || cx >= w || cy >= h || source_label[std::size_t(cy) * m_width + std::size_t(cx)] != label
            || (cx == sx && cy == sy))
            continue;
        if (auto d = below(target, cx, cy, distance)) {
            sx = cx, sy = cy;
            distance = *d;
        }
    }
}

float DistanceProbe::clipped_full(const TargetWindow& target, std::int32_t sx, std::int32_t sy) const
{
    return patch_distance(*m_work, target.x, target.y, sx, sy, largest);
}

std::optional<float> DistanceProbe::clipped_below(const TargetWindow& target, std::int32_t sx, std::int32_t sy,
    float cut_off) const
{
    return strictly_below(patch_distance(*m_work, target.x, target.y, sx, sy, cut_off), cut_off);
}

}
