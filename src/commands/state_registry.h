#pragma once

// The application's managed state, looked up by type. The start-up sequence
// puts each shared record in (the settings state, the shell, subsystem state);
// command inputs and bodies take it out. A type may be managed once.
//
// The values are let go in the order of their arrival, one at a time: the
// modules' states arrive as the modules are filled, the shared records the
// start-up sequence makes (the settings state) after them, so a subsystem's
// threads may read the settings until their own teardown ends.

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace orvane::commands {

class StateRegistry {
public:
    StateRegistry() = default;
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;
    // Lets go of the oldest value first. Each value is gone from the lookups
    // before its teardown starts, and that teardown runs outside the lock, so
    // it may look up the values that came after it.
    ~StateRegistry()
    {
        for (;;) {
            std::shared_ptr<void> oldest;
            {
                std::unique_lock lock(m_mutex);
                if (m_order.empty())
                    return;
                oldest = std::move(m_order.front().second);
                m_values.erase(m_order.front().first);
                m_order.erase(m_order.begin());
            }
        }
    }

    // Stores the value under its type. Returns false, keeping the first value,
    // when that type is already managed. Any thread.
    template<class T>
    bool manage(std::shared_ptr<T> value)
    {
        std::unique_lock lock(m_mutex);
        if (!m_values.emplace(key<T>(), value.get()).second)
            return false;
        m_order.emplace_back(key<T>(), std::shared_ptr<void>(std::move(value)));
        return true;
    }

    // The managed value of type T, or nullptr when none was managed yet. Works
    // with a declared-only T, so the command layer needs no owner's header.
    template<class T>
    T* get() const
    {
        std::shared_lock lock(m_mutex);
        auto found = m_values.find(key<T>());
        return found == m_values.end() ? nullptr : static_cast<T*>(found->second);
    }

private:
    template<class T>
    static const void* key()
    {
        static const char tag = 0;
        return &tag;
    }

    mutable std::shared_mutex m_mutex;
    std::map<const void*, void*> m_values;
    std::vector<std::pair<const void*, std::shared_ptr<void>>> m_order; // owns the values, oldest first
};

}
