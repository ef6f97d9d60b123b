#include "scroll/fixture_programs.h"

#include "paths.h"
#include "pixels/channel_swap.h"

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::testing {

namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    int left_ms(Clock::time_point deadline)
    {
        return int(std::max<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0));
    }

    bool same_rows(const pixels::RgbaImage& frame, const pixels::RgbaImage& rows)
    {
        if (frame.width != rows.width || frame.height < rows.height)
            return false;
        return std::memcmp(frame.pixels.data(), rows.pixels.data(), rows.pixels.size()) == 0;
    }

}

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
{
    int out[2];
    if (pipe(out) != 0)
        return;
    // Made before the fork: the child may only exec.
    std::vector<std::string> settings;
    for (const auto& [name, value] : environment)
        settings.push_back(name + "=" + value);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        setpgid(0, 0);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        for (auto& setting : settings)
            putenv(setting.data());
        unsetenv("NO_AT_BRIDGE");
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    m_out = out[0];
}

ChildProgram::~ChildProgram()
{
    end();
    if (m_out >= 0)
        close(m_out);
}

void ChildProgram::end()
{
    if (m_pid <= 0)
        return;
    kill(-m_pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    kill(-m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::optional<std::string> ChildProgram::line_starting(std::string_view prefix, std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + bound;
    for (;;) {
        for (auto end = m_buffer.find('\n'); end != std::string::npos; end = m_buffer.find('\n')) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            if (line.starts_with(prefix))
                return line;
        }
        if (m_out < 0 || Clock::now() >= deadline)
            return std::nullopt;
        pollfd p { m_out, POLLIN, 0 };
        if (poll(&p, 1, left_ms(deadline)) <= 0)
            continue;
        char buffer[1024];
        auto n = read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(buffer, std::size_t(n));
    }
}

DisplayServices::DisplayServices(const std::string& display)
    : screen(platform::make_linux_screen_grab(display))
    , input(platform::make_linux_scroll_input(display))
    , pointer(platform::make_linux_pointer_warp(display))
    , windows(platform::make_linux_window_stack(display))
    , desktop(platform::make_linux_desktop_windows(display))
    , manager(platform::make_linux_window_manager(display))
    , accessibility(platform::make_linux_accessibility(std::filesystem::path(binary_dir()) / "orvane_element_lookups"))
{
}

std::optional<pixels::RgbaImage> DisplayServices::grab(const platform::ScreenEdges& area)
{
    auto frame = screen->grab_rect({ area.left, area.top, std::uint32_t(area.width()), std::uint32_t(area.height()) });
    if (!frame)
        return std::nullopt;
    auto image = pixels::RgbaImage::blank(frame->width, frame->height);
    for (std::uint32_t y = 0; y < frame->height; ++y)
        pixels::swap_red_and_blue(frame->bytes.data() + y * frame->row_pitch, image.pixels.data() + std::size_t(y) * frame->width * 4,
            frame->width, true);
    return image;
}

std::unique_ptr<scroll::ScrollDesk> DisplayServices::desk(platform::Clock& clock, scroll::ScrollLog log)
{
    return scroll::make_desktop_desk({
        .grab = [this](const scroll::Region& r) -> std::expected<pixels::RgbaImage, std::string> {
            auto image = grab({ r.x, r.y, r.x + r.width, r.y + r.height });
            if (!image)
                return std::unexpected(std::string("grab failed"));
            return std::move(*image);
        },
        .clock = clock,
        .platform = { .input = input.get(),
            .pointer = pointer.get(),
            .windows = windows.get(),
            .desktop = desktop.get(),
            .manager = manager.get(),
            .accessibility = accessibility.get() },
        .log = std::move(log),
    });
}

std::optional<platform::TopWindow> DisplayServices::top_window(pid_t pid, std::uint64_t other, std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        if (auto listed = windows->top_windows())
            for (const auto& window : *listed)
                if (window.shown && window.id != other && (pid == 0 || window.process_id == std::uint32_t(pid))
                    && window.client.width() > 0)
                    return window;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

Chromium::Chromium(std::string display, std::filesystem::path profile, std::vector<std::string> flags)
    : m_display(std::move(display))
    , m_profile(std::move(profile))
    , m_flags(std::move(flags))
{
}

std::optional<platform::ScreenEdges> Chromium::open(const std::filesystem::path& page,
    const pixels::RgbaImage& first_rows, DisplayServices& services, int width, int height)
{
    return open_until(page, services, width, height,
        [&first_rows](const pixels::RgbaImage& area) { return same_rows(area, first_rows); });
}

std::optional<platform::ScreenEdges> Chromium::open_until(const std::filesystem::path& page, DisplayServices& services,
    int width, int height, const std::function<bool(const pixels::RgbaImage& area)>& shown)
{
    std::vector<std::string> argv { "chromium", "--user-data-dir=" + m_profile.string(),
        "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
        "--password-store=basic", "--force-renderer-accessibility", "--force-device-scale-factor=1",
        "--window-size=" + std::to_string(width) + "," + std::to_string(height) };
    argv.insert(argv.end(), m_flags.begin(), m_flags.end());
    argv.push_back("--app=file://" + page.string());
    if (geteuid() == 0)
        // Without the sandbox Chromium shows a warning bar over the page,
        // unless it is told it runs under a test.
        argv.insert(argv.begin() + 1, { "--no-sandbox", "--test-type" });
    std::map<std::string, std::string> environment { { "DISPLAY", m_display }, { "ACCESSIBILITY_ENABLED", "1" } };
    auto launch = std::make_unique<ChildProgram>(argv, environment);
    if (!m_browser)
        m_browser = std::move(launch);
    else
        m_launches.push_back(std::move(launch));
    auto window = services.top_window(m_browser->pid(), m_last_window, 20s);
    if (!window)
        return std::nullopt;
    m_last_window = window->id;
    auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (auto top = services.top_window(m_browser->pid(), 0, 2s))
            if (auto area = services.grab(top->client); area && shown(*area))
                return top->client;
        std::this_thread::sleep_for(150ms);
    }
    return std::nullopt;
}

}
