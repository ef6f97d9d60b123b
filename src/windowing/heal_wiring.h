#pragma once

// The heals of the helper windows, joined in one place: the shell's windows
// as the passes see them, and the gate, the hard heal, the canary and the
// soft heal joined to each other, to the windowing's own services (the
// shell, the window manager, the grab layer, the rebuild registrations) and
// to the hooks capture and clipboard hand through the face. Only the module
// and the face include this.

#include "commands/state_registry.h"
#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "shell/shell.h"
#include "windowing/face.h"
#include "windowing/hard_heal.h"
#include "windowing/heal_gate.h"
#include "windowing/soft_heal.h"

#include <functional>
#include <memory>

namespace orvane::windowing {

struct HealServices {
    shell::Shell* shell = nullptr; // null: no heal is ever made
    platform::WindowManager* manager = nullptr; // null: nothing is cloaked, nothing counts as full screen
    platform::ScreenGrab* screen = nullptr; // null: the canary never reads
    const HelperRebuilds* rebuilds = nullptr;
    const commands::StateRegistry* states = nullptr; // the dock's use and the display count
};

class ShellHealWindows;

// Managed in the state registry by the windowing module; lives as long as
// the application. Its threads run in the group the hooks start them in,
// which the exit stops and waits for before the states go.
class Heals {
public:
    explicit Heals(HealServices services);
    ~Heals();

    // Makes the gate, the hard heal, the canary and the soft heal, once,
    // while the modules fill. Nothing without a shell.
    void start(HealHooks hooks);
    // While the modules fill, before any heal runs.
    void set_clip_popup_open(std::function<bool()> open) { m_clip_popup_open = std::move(open); }

    // Null before `start`.
    HealGate* gate() const { return m_gate.get(); }
    HardHeal* hard() const { return m_hard.get(); }
    SoftHeal* soft() const { return m_soft.get(); }
    Canary* canary() const { return m_canary.get(); }
    // The hooks' clock; 0 before `start`.
    std::uint64_t now_ms() const { return m_hooks.now_ms ? m_hooks.now_ms() : 0; }

private:
    // A named thread of the hooks' group; none before `start`.
    std::function<void(std::function<void()>)> starter(std::string_view name) const;
    std::function<bool()> fullscreen() const;
    void make_gate();
    void make_hard();
    void make_canary();
    void make_soft();

    HealServices m_services;
    HealHooks m_hooks;
    std::function<bool()> m_clip_popup_open;
    std::unique_ptr<ShellHealWindows> m_windows;
    std::unique_ptr<HealGate> m_gate;
    std::unique_ptr<HardHeal> m_hard;
    std::unique_ptr<Canary> m_canary;
    std::unique_ptr<SoftHeal> m_soft;
};

}
