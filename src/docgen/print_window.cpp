#include "docgen/print_window.h"

#include "base/atomic_file.h"
#include "base/text_helpers.h"

#include <fmt/format.h>

namespace orvane::docgen {

namespace {

    // Marks the page while the print dialog is up, so the window shows a
    // blank page behind it rather than what it prints, and sends the page to
    // the marker once printing ended in any way. Screen rules only: what is
    // printed is the page as it stands.
    std::string init_script()
    {
        return fmt::format(R"js((() => {{
  const marker = {0};
  addEventListener("beforeprint", () => document.documentElement.classList.add("ov-printing"));
  addEventListener("afterprint", () => {{
    document.documentElement.classList.remove("ov-printing");
    setTimeout(() => {{ location.href = marker; }}, 0);
  }});
  document.addEventListener("DOMContentLoaded", () => {{
    if (!document.head) return;
    const style = document.createElement("style");
    style.textContent = "@media screen {{ html, body {{ overflow: hidden !important; }} "
      + "html.ov-printing {{ background: #fff; }} html.ov-printing body {{ visibility: hidden; }} }}";
    document.head.appendChild(style);
  }});
}})();)js",
            "\"" + std::string(print_done_marker) + "\"");
    }

    std::int64_t wall_ms(platform::Clock* clock)
    {
        auto now = clock ? clock->wall_now() : std::chrono::system_clock::now();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        return ms < 0 ? 0 : ms;
    }

}

PrintWindow::PrintWindow(PrintEnv env)
    : m_env(std::move(env))
{
    m_env.windows->serve([this]() -> std::optional<std::string> {
        std::lock_guard lock(m_mutex);
        if (!m_html)
            return std::nullopt;
        return *m_html;
    });
}

std::string PrintWindow::window_title(std::string_view title, bool english)
{
    std::string_view trimmed = base::trim_white_space(title);
    if (trimmed.empty())
        return english ? "How-to" : "手順書";
    return std::string(trimmed);
}

std::string PrintWindow::page_url() const
{
    return fmt::format("{}/{}?v={}", print_page_origin, print_file_name, wall_ms(m_env.clock));
}

std::expected<void, std::string> PrintWindow::open(std::string html, std::string_view title)
{
    const bool english = m_env.store.english && m_env.store.english();
    auto folder = documents_dir(m_env.store);
    if (!folder)
        return std::unexpected(folder.error());
    if (auto written = base::write_file_replacing(*folder / print_file_name, html); !written)
        return std::unexpected(
            std::string(english ? "Could not write the print file: " : "印刷用ファイルを書き出せませんでした: ") + written.error());
    {
        std::lock_guard lock(m_mutex);
        m_html = std::make_shared<const std::string>(std::move(html));
    }
    return show_page(window_title(title, english));
}

std::expected<void, std::string> PrintWindow::show_page(std::string_view title)
{
    auto& windows = *m_env.windows;
    const std::uint64_t generation = ++m_generation;
    const std::string url = page_url();
    bool shown = false;
    if (windows.exists()) {
        if (windows.navigate(url)) {
            windows.show(title);
            shown = true;
        } else {
            m_env.stderr_line("[docgen] print window navigate failed; falling back to destroy+rebuild");
            windows.destroy();
            for (int look = 0; look < 100 && windows.exists(); ++look)
                if (m_env.sleep)
                    m_env.sleep(std::chrono::milliseconds(20));
        }
    }
    if (!shown) {
        if (auto made = windows.create(url, title, hooks()); !made) {
            const bool english = m_env.store.english && m_env.store.english();
            return std::unexpected(
                std::string(english ? "Could not open the print window: " : "印刷ウィンドウを開けませんでした: ") + made.error());
        }
    }
    if (m_env.start_watcher)
        m_env.start_watcher([this, generation, title = std::string(title)] { watch(generation, title); });
    return {};
}

PrintPageHooks PrintWindow::hooks()
{
    PrintPageHooks hooks;
    hooks.init_script = init_script();
    // Only its own page and a blank one; the marker ends the print.
    hooks.allow_navigation = [this](std::string_view url) {
        if (url.starts_with(print_done_marker)) {
            m_env.windows->post([this] { hide(); });
            return false;
        }
        return url == "about:blank" || url.starts_with(std::string(print_page_origin) + "/");
    };
    hooks.on_load = [this](bool finished, std::string_view url) {
        if (finished && url.starts_with(std::string(print_page_origin) + "/"))
            m_env.windows->evaluate(fmt::format("setTimeout(() => window.print(), {});", load_to_print.count()));
    };
    hooks.on_close_request = [this] { m_env.windows->post([this] { hide(); }); };
    // A cancelled dialog ends the print as a finished one does.
    hooks.on_print_cancelled = [this] { m_env.windows->post([this] { hide(); }); };
    return hooks;
}

void PrintWindow::hide()
{
    auto& windows = *m_env.windows;
    if (!windows.exists())
        return;
    windows.hide();
    (void)windows.navigate("about:blank");
}

void PrintWindow::watch(std::uint64_t generation, std::string title)
{
    auto& windows = *m_env.windows;
    bool visible_seen = false;
    bool dialog_seen = false;
    std::optional<std::chrono::steady_clock::time_point> dialog_gone_since;
    for (;;) {
        if (!m_env.sleep || !m_env.sleep(watch_poll))
            return;
        if (m_generation.load() != generation || !windows.exists())
            return;
        auto visible = windows.visible();
        if (!visible || !*visible) {
            // Printing finished and the window was hidden, or it is gone.
            if (visible_seen)
                return;
            continue;
        }
        auto dialog = windows.dialog_shown();
        if (!dialog)
            return;
        visible_seen = true;
        if (*dialog) {
            dialog_seen = true;
            dialog_gone_since.reset();
            continue;
        }
        if (!dialog_seen)
            continue;
        const auto now = m_env.clock->monotonic_now();
        if (!dialog_gone_since)
            dialog_gone_since = now;
        if (std::chrono::duration_cast<std::chrono::seconds>(now - *dialog_gone_since).count() <= recovery_after_s)
            continue;
        m_env.stderr_line("[docgen] print preview did not close after the save dialog; renavigating the print window");
        if (auto again = show_page(title); !again)
            m_env.stderr_line("[docgen] print window recovery failed: " + again.error());
        return;
    }
}

}
