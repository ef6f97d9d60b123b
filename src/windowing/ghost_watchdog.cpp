#include "windowing/ghost_watchdog.h"

#include "shell/window_labels.h"
#include "windowing/window_helpers.h"

#include <fmt/format.h>

namespace orvane::windowing {

GhostAction ghost_action(bool visible, bool in_use, std::int32_t left)
{
    if (in_use)
        return GhostAction::none;
    if (visible)
        return GhostAction::hide_and_park;
    return left >= parked_limit_x ? GhostAction::park : GhostAction::none;
}

std::vector<GhostEntry> ghost_table(const GhostTests& tests)
{
    return {
        { shell::countdown_label, tests.countdown_active },
        { shell::flash_label, tests.flash_recent },
        { shell::dock_label, tests.dock_in_use },
        { shell::clip_popup_label, tests.clip_popup_in_use },
        { shell::shot_toast_label, tests.shot_toast_visible },
    };
}

namespace {

    class ShellGhostWindows final : public GhostWindows {
    public:
        explicit ShellGhostWindows(shell::Shell& shell)
            : m_shell(shell)
        {
        }

        std::optional<Look> look(std::string_view label) override
        {
            if (!m_shell.has_window(label))
                return std::nullopt;
            auto visible = m_shell.is_window_visible(label);
            auto position = m_shell.window_position(label);
            auto size = m_shell.window_size(label);
            if (!visible || !position || !size)
                return std::nullopt;
            return Look { *visible,
                { position->x, position->y, std::uint32_t(size->width), std::uint32_t(size->height) } };
        }

        void hide(std::string_view label) override { (void)m_shell.hide_window(label); }

        void park(std::string_view label) override { (void)m_shell.set_window_position(label, { parked_x, parked_y }); }

    private:
        shell::Shell& m_shell;
    };

}

std::unique_ptr<GhostWindows> shell_ghost_windows(shell::Shell& shell)
{
    return std::make_unique<ShellGhostWindows>(shell);
}

void ghost_window_watchdog(const std::vector<GhostEntry>& table, GhostWindows& windows, std::string_view reason,
    std::optional<std::string_view> only, const std::function<void(std::string_view)>& log)
{
    for (const auto& entry : table) {
        if (only && *only != entry.label)
            continue;
        auto look = windows.look(entry.label);
        if (!look)
            continue;
        bool in_use = entry.in_use && entry.in_use();
        auto action = ghost_action(look->visible, in_use, look->rect.x);
        if (action == GhostAction::none)
            continue;
        const auto& r = look->rect;
        auto right = std::int64_t(r.x) + r.width;
        auto bottom = std::int64_t(r.y) + r.height;
        if (action == GhostAction::hide_and_park) {
            log(fmt::format("[ghost] '{}' visible while not in use after {} rect=({},{},{},{}) -> hide+park",
                entry.label, reason, r.x, r.y, right, bottom));
            windows.hide(entry.label);
        } else {
            log(fmt::format(
                "[ghost] '{}' hidden on screen after {} rect=({},{},{},{}) -> park", entry.label, reason, r.x, r.y, right, bottom));
        }
        windows.park(entry.label);
    }
}

}
