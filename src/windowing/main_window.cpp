#include "windowing/main_window.h"

#include "base/logs.h"

namespace orvane::windowing {

void restore_main_window(shell::Shell& shell)
{
    shell.run_on_main([&shell] {
        if (!shell.has_window(main_window_label))
            return;
        (void)shell.show_window(main_window_label);
        (void)shell.focus_window(main_window_label);
    });
}

void show_main_window_without_focus(shell::Shell& shell)
{
    shell.run_on_main([&shell] {
        if (shell.has_window(main_window_label))
            (void)shell.show_window(main_window_label);
        base::geom_log("[autostart] non-quiet: window shown (no foreground)");
    });
}

void hide_main_window(shell::Shell& shell)
{
    if (shell.has_window(main_window_label))
        (void)shell.hide_window(main_window_label);
}

}
