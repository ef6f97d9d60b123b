#pragma once

// A shortcut service in memory: combinations "held elsewhere" refuse, every
// other one is taken; presses are delivered by hand.

#include "platform/global_shortcuts.h"
#include "platform/key_names.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace orvane::testing {

// The combination of `mask` and the key named `key` ("KeyV", "PrintScreen").
inline platform::Shortcut combo(std::uint32_t mask, std::string_view key)
{
    return { mask, platform::key_code_for_name(key).value() };
}

class FakeShortcuts final : public platform::GlobalShortcuts {
public:
    std::expected<void, platform::ShortcutError> register_shortcut(platform::Shortcut shortcut) override
    {
        std::lock_guard lock(m_mutex);
        if (std::ranges::find(held_elsewhere, shortcut) != held_elsewhere.end())
            return std::unexpected(platform::ShortcutError { platform::ShortcutRefusal::held_elsewhere, "held" });
        if (std::ranges::find(m_held, shortcut) == m_held.end())
            m_held.push_back(shortcut);
        return {};
    }
    bool is_registered(platform::Shortcut shortcut) const override
    {
        std::lock_guard lock(m_mutex);
        return std::ranges::find(m_held, shortcut) != m_held.end();
    }
    std::expected<void, std::string> unregister(platform::Shortcut shortcut) override
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_held, shortcut);
        return {};
    }
    std::expected<void, std::string> unregister_all() override
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
        return {};
    }
    void set_handler(Handler handler) override { m_handler = std::move(handler); }

    std::vector<platform::Shortcut> held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    void press(platform::Shortcut shortcut) { m_handler(shortcut, platform::KeyTransition::pressed); }

    std::vector<platform::Shortcut> held_elsewhere;

private:
    mutable std::mutex m_mutex;
    std::vector<platform::Shortcut> m_held;
    Handler m_handler;
};

}
