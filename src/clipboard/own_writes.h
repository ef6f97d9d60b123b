#pragma once

// What the program announces before it writes the clipboard itself, so the
// monitor does not take its own writes for the user's copies: hashes of its
// own texts and of pasted template texts, marks of its own pictures (good for
// five seconds), and the sync keys already handled. Each registry has its own
// lock, held for one set operation; any thread.
//
// The sets are consumed by the monitor; while it records nothing (history and
// sync off) they would only grow, so each keeps its newest `capacity` members.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvane::clipboard {

// A set that forgets its oldest members past its capacity.
template<class T> class BoundedSet {
public:
    explicit BoundedSet(std::size_t capacity)
        : m_capacity(capacity)
    {
    }
    void add(const T& value)
    {
        std::lock_guard lock(m_mutex);
        if (!m_members.insert(value).second)
            return;
        m_order.push_back(value);
        while (m_order.size() > m_capacity) {
            m_members.erase(m_order.front());
            m_order.pop_front();
        }
    }
    bool contains(const T& value) const
    {
        std::lock_guard lock(m_mutex);
        return m_members.contains(value);
    }
    // Removes `value`; whether it was there.
    bool take(const T& value)
    {
        std::lock_guard lock(m_mutex);
        if (!m_members.erase(value))
            return false;
        std::erase(m_order, value);
        return true;
    }
    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_members.size();
    }

private:
    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::unordered_set<T> m_members;
    std::deque<T> m_order;
};

class OwnWrites {
public:
    static constexpr std::size_t text_capacity = 256;
    static constexpr std::size_t sync_key_capacity = 20000;
    static constexpr std::uint64_t image_mark_life_ms = 5000;

    void remember_own_text(std::string_view text);
    void remember_template_paste(std::string_view text);
    // Whether the text was announced as the program's own; the mark is used up.
    bool take_own_text(std::string_view text);
    bool take_template_paste(std::string_view text);

    void note_own_image(std::uint64_t hash, std::uint64_t now_ms);
    // Drops marks 5 s old or older, then takes a mark of this hash.
    bool take_own_image(std::uint64_t hash, std::uint64_t now_ms);

    void remember_handled_sync_key(std::string key) { m_sync_keys.add(std::move(key)); }
    bool sync_key_handled(const std::string& key) const { return m_sync_keys.contains(key); }

private:
    struct ImageMark {
        std::uint64_t hash;
        std::uint64_t time_ms;
    };
    void prune_images(std::uint64_t now_ms);

    BoundedSet<std::uint64_t> m_own_texts { text_capacity };
    BoundedSet<std::uint64_t> m_template_pastes { text_capacity };
    BoundedSet<std::string> m_sync_keys { sync_key_capacity };
    std::mutex m_image_mutex;
    std::vector<ImageMark> m_images;
};

}
