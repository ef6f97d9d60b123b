#include "windowing/click_ring.h"

namespace orvane::windowing {

void ClickRing::record(std::int32_t x, std::int32_t y)
{
    // The count first, the slot after: a reader that sees the count but not
    // yet the sequence waits for this press instead of reading it half made.
    auto n = m_count.fetch_add(1, std::memory_order_acq_rel);
    auto& slot = m_slots[n % slots];
    slot.sequence.store(0, std::memory_order_release);
    slot.point.store((std::uint64_t(std::uint32_t(x)) << 32) | std::uint32_t(y), std::memory_order_release);
    slot.sequence.store(n + 1, std::memory_order_release);
}

ClickRing::Reading ClickRing::read_from(std::uint64_t start) const
{
    Reading out;
    auto end = count();
    auto begin = start;
    if (end > start && end - start > slots) {
        begin = end - slots;
        out.lost = begin - start;
    }
    out.next = begin;
    for (auto i = begin; i < end; ++i) {
        const auto& slot = m_slots[i % slots];
        auto sequence = slot.sequence.load(std::memory_order_acquire);
        if (sequence <= i)
            break;
        out.next = i + 1;
        if (sequence > i + 1) {
            out.lost += 1;
            continue;
        }
        auto point = slot.point.load(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_acquire) != sequence) {
            out.lost += 1;
            continue;
        }
        out.presses.push_back(
            { sequence, std::int32_t(std::uint32_t(point >> 32)), std::int32_t(std::uint32_t(point)) });
    }
    return out;
}

}
