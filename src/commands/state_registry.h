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
                auto found = m_values.find(m_order.front());
                oldest = std::move(found->second);
                m_values.erase(found);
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
        if (!m_values.try_emplace(key<T>(), std::move(value)).second)
            return false;
        m_order.push_back(key<T>());
        return true;
    }

    // The managed value of type T, or nullptr when none was managed yet. Works
    // with a declared-only T, so the command layer needs no owner's header.
    // The pointer is good while the registry holds the value: a thread that
    // may still be using it when the application tears down takes `share`.
    template<class T>
    T* get() const
    {
        std::shared_lock lock(m_mutex);
        auto found = m_values.find(key<T>());
        return found == m_values.end() ? nullptr : static_cast<T*>(found->second.get());
    }

    // The managed value of type T as a second owner, or nullptr: it outlives
    // the registry's let-go of it until the caller lets it go. Any thread.
    template<class T>
    std::shared_ptr<T> share() const
    {
        std::shared_lock lock(m_mutex);
        auto found = m_values.find(key<T>());
        return found == m_values.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

private:
    template<class T>
    static const void* key()
    {
        static const char tag = 0;
        return &tag;
    }

    mutable std::shared_mutex m_mutex;
    std::map<const void*, std::shared_ptr<void>> m_values;
    std::vector<const void*> m_order; // oldest first
};

}
