#pragma once

// One budget of memory for decoded pictures, shared by every road that holds
// a whole picture at once: the command workers (the editor, conversion,
// copies to the clipboard, combining, batches), the thumbnailer and the
// index. Each road reserves what it will hold at its peak before it decodes
// and keeps the reservation while it works, so large decodes take their turn
// instead of running side by side: eight huge pictures asked for at once cost
// the memory of one or two at a time, not of eight.
//
// A request larger than the whole budget is refused at once rather than let
// through alone. The budget is what the machine can spare for pictures; a
// single picture beyond it is exactly the one that would take the program
// (or the machine) down, so it gets a clear refusal and every other road
// keeps working. A waiting request goes as soon as it fits, so a small one
// never queues behind a large one; every wait is bounded, and one that runs
// out is refused too.

#include "base/ui_language.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>

namespace orvane::base {

class PixelBudget;

// Bytes of a budget, held until this goes (or is reset). Move-only.
class PixelReservation {
public:
    PixelReservation() = default;
    ~PixelReservation() { reset(); }
    PixelReservation(PixelReservation&& other) noexcept;
    PixelReservation& operator=(PixelReservation&& other) noexcept;
    PixelReservation(const PixelReservation&) = delete;
    PixelReservation& operator=(const PixelReservation&) = delete;

    std::uint64_t bytes() const { return m_bytes; }
    // Gives the bytes back now.
    void reset();

private:
    friend class PixelBudget;
    PixelReservation(PixelBudget* budget, std::uint64_t bytes)
        : m_budget(budget)
        , m_bytes(bytes)
    {
    }
    PixelBudget* m_budget = nullptr;
    std::uint64_t m_bytes = 0;
};

enum class PixelRefusal {
    none,
    beyond_budget, // more than the whole budget
    wait_ran_out, // others held the memory for the whole wait
};

class PixelBudget {
public:
    explicit PixelBudget(std::uint64_t total_bytes);
    PixelBudget(const PixelBudget&) = delete;
    PixelBudget& operator=(const PixelBudget&) = delete;

    std::uint64_t total_bytes() const { return m_total; }
    std::uint64_t held_bytes() const;

    // `bytes` of the budget, at once when they are free, else once enough
    // comes back, waiting at most `wait`. Refused at once beyond the whole
    // budget. A request of 0 bytes always succeeds. Any thread; blocks only
    // while it waits. Every reservation must go before its budget does.
    std::expected<PixelReservation, PixelRefusal> reserve(std::uint64_t bytes, std::chrono::milliseconds wait);

private:
    friend class PixelReservation;
    void release(std::uint64_t bytes);

    const std::uint64_t m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::uint64_t m_held = 0;
};

// The budget for a machine of `physical_bytes`: an eighth of its memory, so
// that pictures leave the rest to the desktop, the web process and the
// program's own work, at least 256 MiB so that a machine that does not say
// (0) or a small one still opens 4K captures, and at most 1 GiB, which holds
// the largest picture the decoders allow (512 MiB of pixels) with its copy
// in another layout beside it while a large machine's program stays small.
std::uint64_t pixel_budget_bytes(std::uint64_t physical_bytes);

// The process's one budget, sized from the machine's memory on first use.
// Any thread.
PixelBudget& pixel_budget();

// How long a road waits for pictures others hold before it is refused: long
// enough for several of the largest decodes ahead of it to finish.
inline constexpr std::chrono::milliseconds k_picture_wait { 60'000 };

// "This picture is too large to open here (11500 × 11500)." in the UI
// language (English without a flag).
std::string picture_too_large_text(std::uint64_t width, std::uint64_t height, const UiLanguageFlag* language);

// A reservation from the process's budget for a whole picture of width ×
// height while a road holds `bytes_per_pixel` bytes for each of its pixels
// at its peak, waiting at most `wait`. Fails with picture_too_large_text.
// Any thread; blocks while it waits.
std::expected<PixelReservation, std::string> reserve_picture(std::uint64_t width, std::uint64_t height,
    std::uint64_t bytes_per_pixel, const UiLanguageFlag* language, std::chrono::milliseconds wait = k_picture_wait);

// The same for a road on the main thread, which must never wait: refused
// beyond the whole budget, else reserved when the bytes are free now, and
// when others hold them the picture goes without a share (one picture within
// the budget is bounded by it) rather than freeze every window meanwhile.
std::expected<PixelReservation, std::string> reserve_picture_at_once(
    std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel, const UiLanguageFlag* language);

// The same for a road that holds `bytes` in all for several pictures (a
// combination of them), its refusal naming the width × height it makes.
std::expected<PixelReservation, std::string> reserve_picture_bytes(std::uint64_t bytes, std::uint64_t width,
    std::uint64_t height, const UiLanguageFlag* language, std::chrono::milliseconds wait = k_picture_wait);

}
