// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/element_rects.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/accessibility.h"
#include "platform/window_stack.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    // The GTK test program (tests/capture/peer), started on the private
    // display; its accessibility bridge finds the bus through the session bus.
    class Peer {
    public:
        explicit Peer(const std::string& display)
        {
            int out[2];
            if (pipe(out) != 0)
                return;
            m_pid = fork();
            if (m_pid == 0) {
                dup2(out[1], STDOUT_FILENO);
                close(out[0]);
                close(out[1]);
                setenv("DISPLAY", display.c_str(), 1);
                unsetenv("NO_AT_BRIDGE");
                setenv("GDK_BACKEND", "x11", 1);
                execl(ORVANE_BINARY_DIR "/element_peer", "element_peer", nullptr);
                _exit(127);
            }
            close(out[1]);
            m_out = out[0];
        }
        ~Peer()
        {
            if (m_pid > 0) {
                kill(m_pid, SIGTERM);
                waitpid(m_pid, nullptr, 0);
            }
            if (m_out >= 0)
                close(m_out);
        }

        // Waits up to 15 s for its "ready" line.
        bool ready()
        {
            std::string seen;
            auto deadline = std::chrono::steady_clock::now() + 15s;
            while (std::chrono::steady_clock::now() < deadline && seen.find('\n') == std::string::npos) {
                pollfd p { m_out, POLLIN, 0 };
                if (poll(&p, 1, 200) <= 0)
                    continue;
                char buffer[256];
                auto n = read(m_out, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                seen.append(buffer, std::size_t(n));
            }
            return seen.starts_with("ready ");
        }
        pid_t pid() const { return m_pid; }

    private:
        pid_t m_pid = -1;
        int m_out = -1;
    };

    template<class Test> bool wait_until(Test test, std::chrono::milliseconds bound)
    {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (!test()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    ElementRect at(const platform::ScreenEdges& client, int x, int y, int width, int height)
    {
        return { client.left + x, client.top + y, width, height };
    }

    TEST(ElementPeer, RectanglesOfAnotherProgramMatchItsWidgets)
    {
        ASSERT_TRUE(testing::session_bus_available());
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("openbox"));
        testing::XServer server(800, 600, { { "only", 0, 0, 800, 600 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        Peer peer(server.name());
        ASSERT_TRUE(peer.ready()) << "the GTK test program did not come up";

        auto stack = platform::make_linux_window_stack(server.name());
        std::optional<platform::TopWindow> window;
        ASSERT_TRUE(wait_until(
            [&] {
                auto windows = stack->top_windows();
                for (const auto& w : windows ? *windows : std::vector<platform::TopWindow> {})
                    if (w.process_id == std::uint32_t(peer.pid()) && w.shown)
                        window = w;
                return window.has_value();
            },
            5s))
            << "the test program's window is not listed";
        auto accessibility = platform::make_linux_accessibility();
        ASSERT_TRUE(wait_until([&] { return accessibility->window_root(*window).has_value(); }, 10s))
            << accessibility->window_root(*window).error();

        RegionSeams seams(nullptr);
        seams.set_capture_area([] { return std::optional(platform::ScreenRect { 0, 0, 800, 600 }); });
        ElementLookup lookup { *stack, accessibility.get(), seams };
        const auto& c = window->client;
        const auto& f = window->frame;

        // On the button: the window with its frame, its own area, the panel, the button.
        EXPECT_EQ(element_rects_at(lookup, c.left + 70, c.top + 70),
            (std::vector<ElementRect> { { f.left, f.top, f.width(), f.height() }, at(c, 0, 0, c.width(), c.height()),
                at(c, 20, 20, 300, 200), at(c, 60, 60, 120, 40) }));
        // On the panel beside the button.
        EXPECT_EQ(element_rects_at(lookup, c.left + 250, c.top + 150).back(), at(c, 20, 20, 300, 200));

        // The page, both beside and under its smaller pop-up; none on the panel.
        EXPECT_EQ(browser_content_rect_at(lookup, c.left + 200, c.top + 260), at(c, 20, 230, 300, 60));
        EXPECT_EQ(browser_content_rect_at(lookup, c.left + 50, c.top + 250), at(c, 20, 230, 300, 60));
        EXPECT_EQ(browser_content_rect_at(lookup, c.left + 70, c.top + 70), std::nullopt);

        // A window that names no process is matched by place, but never to a
        // program this process started, as its own web pages are: the peer
        // is our child here. Programs of other tests on the shared bus may
        // still match by place; none of them sits where the peer does.
        auto nameless = *window;
        nameless.process_id = 0;
        auto peer_bounds = accessibility->window_root(*window).value()->bounds();
        if (auto other = accessibility->window_root(nameless)) {
            EXPECT_NE((*other)->bounds(), peer_bounds) << "the peer's own window was walked";
        }
    }

}
}
