#pragma once

// Keeps the machine awake while a recording runs (system and display) and
// while a stopped one is still being saved (the system only; the display
// may turn off, as it may while a recording is paused). Guards are counted:
// the wish sent to the platform is the sum of every holder.

#include "platform/power_request.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

namespace orvane::recorder {

enum class GuardKind {
    none,
    recording,
    saving,
};

// Thread-safe: every change and the platform calls it makes run under one
// lock, so the applied state always matches the last calls that succeeded.
class KeepAwake {
public:
    // `request` null: nothing is ever asked of the platform. `log` gets the
    // failures ("[video] keep awake: ...").
    KeepAwake(platform::PowerRequest* request, std::function<void(std::string_view)> log);

    void acquire(GuardKind kind);
    // Never below 0: a second release of one holder changes nothing.
    void release(GuardKind kind);
    void set_paused(bool paused);

    struct Applied {
        bool system = false;
        bool display = false;
        bool operator==(const Applied&) const = default;
    };
    Applied applied() const;

private:
    void apply();
    bool keep_awake(platform::PowerKind kind, bool on);

    platform::PowerRequest* m_request;
    std::function<void(std::string_view)> m_log;
    mutable std::mutex m_mutex;
    std::uint32_t m_recording = 0;
    std::uint32_t m_saving = 0;
    bool m_paused = false;
    Applied m_applied;
};

// One held guard, released when dropped (also by unwinding); moving hands it on.
class KeepAwakeHold {
public:
    KeepAwakeHold() = default;
    KeepAwakeHold(KeepAwake* owner, GuardKind kind)
        : m_owner(owner)
        , m_kind(owner ? kind : GuardKind::none)
    {
        if (m_owner && m_kind != GuardKind::none)
            m_owner->acquire(m_kind);
    }
    KeepAwakeHold(KeepAwakeHold&& other) noexcept
        : m_owner(other.m_owner)
        , m_kind(std::exchange(other.m_kind, GuardKind::none))
    {
    }
    KeepAwakeHold& operator=(KeepAwakeHold&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_owner = other.m_owner;
            m_kind = std::exchange(other.m_kind, GuardKind::none);
        }
        return *this;
    }
    KeepAwakeHold(const KeepAwakeHold&) = delete;
    KeepAwakeHold& operator=(const KeepAwakeHold&) = delete;
    ~KeepAwakeHold() { reset(); }
    void reset()
    {
        if (m_owner && m_kind != GuardKind::none)
            m_owner->release(std::exchange(m_kind, GuardKind::none));
    }
    GuardKind kind() const { return m_kind; }

private:
    KeepAwake* m_owner = nullptr;
    GuardKind m_kind = GuardKind::none;
};

}
