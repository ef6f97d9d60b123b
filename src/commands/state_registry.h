#pragma once

// The application's managed state, looked up by type. The start-up sequence
// puts each shared record in (the settings state, the shell, subsystem state);
// command inputs and bodies take it out. A type may be managed once.

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace orvane::commands {

class StateRegistry {
public:
    // Stores the value under its type. Returns false, keeping the first value,
    // when that type is already managed. Any thread.
    template<class T>
    bool manage(std::shared_ptr<T> value)
    {
        std::unique_lock lock(m_mutex);
        return m_values.emplace(key<T>(), std::shared_ptr<void>(std::move(value))).second;
    }

    // The managed value of type T, or nullptr when none was managed yet. Works
    // with a declared-only T, so the command layer needs no owner's header.
    template<class T>
    T* get() const
    {
        std::shared_lock lock(m_mutex);
        auto found = m_values.find(key<T>());
        return found == m_values.end() ? nullptr : static_cast<T*>(found->second.get());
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
};

}
