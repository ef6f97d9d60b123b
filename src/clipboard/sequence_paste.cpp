#include "clipboard/sequence_paste.h"

#include <algorithm>

namespace orvane::clipboard {

std::optional<std::string> SequencePaste::set(std::string_view mode)
{
    SeqMode next = mode == "lifo" ? SeqMode::lifo : mode == "fifo" ? SeqMode::fifo : SeqMode::off;
    SeqMode previous = m_mode.exchange(next);
    std::lock_guard lock(m_mutex);
    const bool flipped = next != SeqMode::off && previous != SeqMode::off && previous != next;
    if (!flipped) {
        m_queue.clear();
        return std::nullopt;
    }
    std::reverse(m_queue.begin(), m_queue.end());
    if (m_queue.empty())
        return std::nullopt;
    return m_queue.front();
}

commands::ClipSeqStatus SequencePaste::status() const
{
    commands::ClipSeqStatus out;
    switch (m_mode.load()) {
    case SeqMode::lifo:
        out.mode = "lifo";
        break;
    case SeqMode::fifo:
        out.mode = "fifo";
        break;
    default:
        out.mode = "off";
    }
    std::lock_guard lock(m_mutex);
    out.items.assign(m_queue.begin(), m_queue.end());
    out.remaining = std::int64_t(m_queue.size());
    return out;
}

std::optional<std::string> SequencePaste::feed(const std::string& text)
{
    const SeqMode mode = m_mode.load();
    std::lock_guard lock(m_mutex);
    if (mode == SeqMode::lifo)
        m_queue.push_front(text);
    else if (mode == SeqMode::fifo)
        m_queue.push_back(text);
    if (mode == SeqMode::fifo && m_queue.size() >= 2)
        return m_queue.front();
    return std::nullopt;
}

bool SequencePaste::begin_advance(std::uint64_t now_ms)
{
    if (m_mode.load() == SeqMode::off)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return false;
    }
    const std::uint64_t last = m_last_advance_ms.load();
    if ((now_ms > last ? now_ms - last : 0) < 300)
        return false;
    m_last_advance_ms = now_ms;
    return true;
}

std::optional<std::string> SequencePaste::advance()
{
    std::lock_guard lock(m_mutex);
    if (!m_queue.empty())
        m_queue.pop_front();
    if (!m_queue.empty())
        return m_queue.front();
    m_mode = SeqMode::off;
    return std::nullopt;
}

}
