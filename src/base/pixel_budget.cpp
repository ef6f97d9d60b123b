#include "base/pixel_budget.h"

#include "platform/process_memory.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace orvane::base {

PixelReservation::PixelReservation(PixelReservation&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

PixelReservation& PixelReservation::operator=(PixelReservation&& other) noexcept
{
    if (this != &other) {
        reset();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

void PixelReservation::reset()
{
    if (m_budget)
        m_budget->release(m_bytes);
    m_budget = nullptr;
    m_bytes = 0;
}

PixelBudget::PixelBudget(std::uint64_t total_bytes)
    : m_total(total_bytes)
{
}

std::uint64_t PixelBudget::held_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

std::expected<PixelReservation, PixelRefusal> PixelBudget::reserve(
    std::uint64_t bytes, std::chrono::milliseconds wait)
{
    if (bytes > m_total)
        return std::unexpected(PixelRefusal::beyond_budget);
    std::unique_lock lock(m_mutex);
    if (!m_freed.wait_for(lock, wait, [&] { return bytes <= m_total - m_held; }))
        return std::unexpected(PixelRefusal::wait_ran_out);
    m_held += bytes;
    return PixelReservation(this, bytes);
}

void PixelBudget::release(std::uint64_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_held -= std::min(bytes, m_held);
    }
    m_freed.notify_all();
}

std::uint64_t pixel_budget_bytes(std::uint64_t physical_bytes)
{
    constexpr std::uint64_t floor = std::uint64_t(256) << 20;
    constexpr std::uint64_t cap = std::uint64_t(1) << 30;
    return std::clamp(physical_bytes / 8, floor, cap);
}

PixelBudget& pixel_budget()
{
    // One count for the whole process: memory is the process's, whichever
    // subsystem's thread decodes into it.
    static PixelBudget budget(pixel_budget_bytes(platform::physical_memory_bytes()));
    return budget;
}

std::string picture_too_large_text(std::uint64_t width, std::uint64_t height, const UiLanguageFlag* language)
{
    if (language && !language->english())
        return fmt::format("この画像は大きすぎるため、ここでは開けません ({} × {})。", width, height);
    return fmt::format("This picture is too large to open here ({} × {}).", width, height);
}

namespace {

    // Saturating, so that no product wraps into a small request.
    std::uint64_t picture_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel)
    {
        const std::uint64_t pixels = width > UINT64_MAX / std::max<std::uint64_t>(height, 1) ? UINT64_MAX : width * height;
        return pixels > UINT64_MAX / std::max<std::uint64_t>(bytes_per_pixel, 1) ? UINT64_MAX : pixels * bytes_per_pixel;
    }

}

std::expected<PixelReservation, std::string> reserve_picture(std::uint64_t width, std::uint64_t height,
    std::uint64_t bytes_per_pixel, const UiLanguageFlag* language, std::chrono::milliseconds wait)
{
    return reserve_picture_bytes(picture_bytes(width, height, bytes_per_pixel), width, height, language, wait);
}

std::expected<PixelReservation, std::string> reserve_picture_at_once(
    std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel, const UiLanguageFlag* language)
{
    auto reservation = pixel_budget().reserve(picture_bytes(width, height, bytes_per_pixel), std::chrono::milliseconds(0));
    if (reservation)
        return std::move(*reservation);
    if (reservation.error() == PixelRefusal::beyond_budget)
        return std::unexpected(picture_too_large_text(width, height, language));
    return PixelReservation {};
}

std::expected<PixelReservation, std::string> reserve_picture_bytes(std::uint64_t bytes, std::uint64_t width,
    std::uint64_t height, const UiLanguageFlag* language, std::chrono::milliseconds wait)
{
    auto reservation = pixel_budget().reserve(bytes, wait);
    if (!reservation)
        return std::unexpected(picture_too_large_text(width, height, language));
    return std::move(*reservation);
}

}
