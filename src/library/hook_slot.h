#pragma once

// A function a higher subsystem fills once from its own module and the
// library's threads call at any time: replaced whole under a lock and
// called outside it, so a call never waits for another.

#include <functional>
#include <memory>
#include <mutex>

namespace orvane::library {

template<class Signature> class HookSlot {
public:
    using Function = std::function<Signature>;

    void set(Function function)
    {
        auto held = std::make_shared<const Function>(std::move(function));
        std::lock_guard lock(m_mutex);
        m_function = std::move(held);
    }
    // The function as it stands; null while none is filled.
    std::shared_ptr<const Function> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_function && *m_function ? m_function : nullptr;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Function> m_function;
};

}
