#include "scroll/status_window.h"

#include "base/logs.h"
#include "commands/events.generated.h"
#include "commands/events.h"
#include "shell/helper_window.h"
#include "shell/window_labels.h"

#include <cmath>

namespace orvane::scroll {

namespace {

    constexpr std::string_view label = shell::scroll_status_label;

    std::expected<void, std::string> make_on_main(shell::Shell& shell)
    {
        if (shell.has_window(label))
            return {};
        return shell.create_window(status_window_definition());
    }

}

shell::WindowDefinition status_window_definition()
{
    auto definition = shell::helper_window(std::string(label), "scrollstatus.html", "Scroll Capture", { 340, 150 });
    definition.position = shell::Position { -30000, 0 };
    definition.resizable = false;
    definition.drag_drop = false;
    // Without a compositor only the card is seen, not the clear rest of
    // the window over black.
    definition.unblended_clear = shell::UnblendedClear::cut_out;
    return definition;
}

void StatusWindow::warm()
{
    m_shell.post_to_main([&shell = m_shell] {
        if (auto made = make_on_main(shell); !made)
            base::stderr_line("[scroll] warm status window failed: " + made.error());
    });
}

std::optional<ScreenSize> StatusWindow::prepare()
{
    auto size = m_shell.call_on_main([&shell = m_shell]() -> std::optional<ScreenSize> {
        if (!make_on_main(shell))
            return std::nullopt;
        auto logical = shell.window_size(label);
        if (!logical)
            return std::nullopt;
        int scale = std::max(shell.window_scale_factor(label).value_or(1), 1);
        return ScreenSize { std::int32_t(logical->width) * scale, std::int32_t(logical->height) * scale };
    });
    return size ? *size : std::nullopt;
}

void StatusWindow::show_at(ScreenPoint at)
{
    m_shell.run_on_main([&shell = m_shell, at] {
        int scale = std::max(shell.window_scale_factor(label).value_or(1), 1);
        (void)shell.set_window_position(label, { at.x / scale, at.y / scale });
        (void)shell.show_window_without_focus(label);
    });
}

void StatusWindow::hide()
{
    m_shell.run_on_main([&shell = m_shell] {
        if (shell.has_window(label))
            (void)shell.hide_window(label);
    });
}

void StatusWindow::report(const commands::ScrollProgress& progress)
{
    m_shell.run_on_main([&shell = m_shell, payload = commands::event_payload(progress)]() mutable {
        if (shell.has_window(label))
            shell.emit_to(label, commands::event::scroll_progress.name, std::move(payload));
    });
}

}
