// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>
#include "paths.h"

#include "capture/region/element_rects.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/accessibility.h"
#include "platform/window_stack.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <poll.h>
#include <set>
#include <sstream>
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
            // Made before the fork: the child may only exec.
            std::string const program = orvane::testing::binary_dir() + "/element_peer";
            m_pid = fork();
            if (m_pid == 0) {
                dup2(out[1], STDOUT_FILENO);
                close(out[0]);
                close(out[1]);
                setenv("DISPLAY", display.c_str(), 1);
                unsetenv("NO_AT_BRIDGE");
                setenv("GDK_BACKEND", "x11", 1);
                execl(program.c_str(), "element_peer", nullptr);
                _exit(127);
            }
            close(out[1]);
            m_out = out[0];
        }
        ~Peer()
        {
            end(SIGTERM);
            if (m_out >= 0)
                close(m_out);
        }
        Peer(const Peer&) = delete;
        Peer& operator=(const Peer&) = delete;

        // Ends the program with `signal` and waits for it.
        void end(int signal)
        {
            if (m_pid <= 0)
                return;
            kill(m_pid, signal);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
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

    // The test program's window on a private display under openbox, once
    // its elements can be read. Each case starts its own, at the same place
    // on the shared accessibility bus, so the file runs alone.
    struct PeerOnScreen {
        testing::XServer server { 800, 600, { { "only", 0, 0, 800, 600 } }, true };
        std::optional<Peer> peer;
        std::unique_ptr<platform::WindowStack> stack;
        std::optional<platform::TopWindow> window;
        std::unique_ptr<platform::Accessibility> accessibility = platform::make_linux_accessibility();

        // Fails the test (fatally) when a step does not come.
        void start()
        {
            ASSERT_TRUE(testing::session_bus_available());
            ASSERT_TRUE(testing::tool_available("Xvfb"));
            ASSERT_TRUE(testing::tool_available("openbox"));
            ASSERT_TRUE(server.ok()) << server.error();
            peer.emplace(server.name());
            ASSERT_TRUE(peer->ready()) << "the GTK test program did not come up";
            stack = platform::make_linux_window_stack(server.name());
            ASSERT_TRUE(wait_until(
                [&] {
                    auto windows = stack->top_windows();
                    for (const auto& w : windows ? *windows : std::vector<platform::TopWindow> {})
                        if (w.process_id == std::uint32_t(peer->pid()) && w.shown)
                            window = w;
                    return window.has_value();
                },
                5s))
                << "the test program's window is not listed";
            ASSERT_TRUE(wait_until([&] { return accessibility->window_root(*window).has_value(); }, 10s))
                << accessibility->window_root(*window).error();
        }
    };

    // The element lookup helpers this process started and still runs.
    std::set<pid_t> lookup_helpers()
    {
        std::set<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            // pid (name) state parent ...; names are cut to 15 bytes.
            auto open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos
                || line.substr(open + 1, close - open - 1) != "orvane_element_")
                continue;
            std::istringstream rest(line.substr(close + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == ::getpid() && state != 'Z')
                found.insert(std::stoi(entry.path().filename().string()));
        }
        return found;
    }

    TEST(ElementPeer, RectanglesOfAnotherProgramMatchItsWidgets)
    {
        PeerOnScreen desk;
        ASSERT_NO_FATAL_FAILURE(desk.start());
        auto& stack = desk.stack;
        auto& window = desk.window;
        auto& accessibility = desk.accessibility;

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

    // As in the program: the lookups run on a worker while the main loop
    // runs, and the looked-at program quits in the middle of them. The
    // accessibility library forgets a program that quit from the main loop,
    // clearing its elements; a call on the worker that was waiting for the
    // program's answer then crashed this process. The lookups go on
    // answering, and nothing of the program is found once it is gone.
    TEST(ElementPeer, LookupsFromAWorkerOutliveTheProgramQuittingUnderThem)
    {
        PeerOnScreen desk;
        ASSERT_NO_FATAL_FAILURE(desk.start());
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        std::atomic<bool> quit = false;
        std::atomic<int> answered = 0, after_quit = 0;
        std::atomic<bool> found_after_quit = false;
        std::thread worker([&] {
            auto deadline = std::chrono::steady_clock::now() + 4s;
            while (std::chrono::steady_clock::now() < deadline) {
                bool const gone = quit.load();
                auto root = desk.accessibility->window_root(*desk.window);
                bool found = false;
                if (root) {
                    for (auto& child : (*root)->children(platform::ElementView::all, 16))
                        (void)child->bounds();
                    (void)(*root)->role();
                    found = (*root)->bounds().has_value();
                }
                if (gone) {
                    after_quit += 1;
                    found_after_quit = found_after_quit || found;
                } else if (found) {
                    answered += 1;
                }
            }
            g_main_loop_quit(loop);
        });
        std::thread ender([&] {
            auto until = std::chrono::steady_clock::now() + 2s;
            while (answered.load() < 3 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
            desk.peer->end(SIGKILL);
            std::this_thread::sleep_for(1s); // the bus tells of the quit meanwhile
            quit = true;
        });
        g_main_loop_run(loop);
        worker.join();
        ender.join();
        g_main_loop_unref(loop);
        EXPECT_GE(answered.load(), 3) << "the lookups found the running program's window too seldom";
        EXPECT_GT(after_quit.load(), 0);
        EXPECT_FALSE(found_after_quit.load()) << "the quit program's window still has bounds";
    }

    // A program under the pointer that has stopped answering is waited for,
    // up to the accessibility library's bound, by the lookup helper alone:
    // the main loop, which draws the overlay's frames, turns all the while.
    TEST(ElementPeer, AProgramThatStopsAnsweringLeavesTheMainLoopTurning)
    {
        PeerOnScreen desk;
        ASSERT_NO_FATAL_FAILURE(desk.start());
        RegionSeams seams(nullptr);
        seams.set_capture_area([] { return std::optional(platform::ScreenRect { 0, 0, 800, 600 }); });
        ElementLookup lookup { *desk.stack, desk.accessibility.get(), seams };
        const auto& c = desk.window->client;
        const auto& f = desk.window->frame;

        pid_t const peer = desk.peer->pid();
        ASSERT_EQ(::kill(peer, SIGSTOP), 0);
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume { peer };

        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        struct Turns {
            std::atomic<bool> looking = true;
            int while_looking = 0;
        } turns;
        guint ticker = g_timeout_add(
            10,
            [](gpointer data) -> gboolean {
                auto* t = static_cast<Turns*>(data);
                if (t->looking)
                    t->while_looking += 1;
                return G_SOURCE_CONTINUE;
            },
            &turns);
        std::vector<ElementRect> rects;
        std::thread worker([&] {
            rects = element_rects_at(lookup, c.left + 70, c.top + 70);
            turns.looking = false;
            g_idle_add(
                [](gpointer data) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(data));
                    return G_SOURCE_REMOVE;
                },
                loop);
        });
        g_main_loop_run(loop);
        worker.join();
        g_source_remove(ticker);
        g_main_loop_unref(loop);

        // The stopped program gave none of its elements: the lookup waited
        // for it and offers the window alone.
        EXPECT_EQ(rects, (std::vector<ElementRect> { { f.left, f.top, f.width(), f.height() } }));
        // A lookup on the main loop's thread would have held it for the
        // whole wait, a second or more, where a turn is due every 10 ms.
        EXPECT_GE(turns.while_looking, 20) << "the main loop stalled while the lookup waited";
    }

    // A helper that died is started afresh at the next lookup. The elements
    // the dead one handed out answer nothing from then on: the new helper
    // numbers its own elements from the start again, and an old number
    // asked of it would be another element.
    TEST(ElementPeer, ALookupHelperThatDiesIsReplacedAndItsElementsForgotten)
    {
        PeerOnScreen desk;
        ASSERT_NO_FATAL_FAILURE(desk.start());
        auto before = lookup_helpers();
        auto accessibility = platform::make_linux_accessibility();
        auto old_root = accessibility->window_root(*desk.window);
        ASSERT_TRUE(old_root) << old_root.error();
        auto old_bounds = (*old_root)->bounds();
        ASSERT_TRUE(old_bounds);
        std::set<pid_t> started;
        for (pid_t pid : lookup_helpers())
            if (!before.contains(pid))
                started.insert(pid);
        ASSERT_EQ(started.size(), 1u);
        pid_t const first = *started.begin();

        ASSERT_EQ(::kill(first, SIGKILL), 0);
        // Dead, not yet reaped: a lookup asked while it still dies fails with it.
        ASSERT_TRUE(wait_until([&] { return !lookup_helpers().contains(first); }, 5s));
        auto new_root = accessibility->window_root(*desk.window);
        ASSERT_TRUE(new_root) << new_root.error();
        EXPECT_EQ((*new_root)->bounds(), old_bounds);
        EXPECT_EQ((*old_root)->bounds(), std::nullopt) << "an element of the dead helper was asked of the new one";
        EXPECT_TRUE((*old_root)->children(platform::ElementView::all, 16).empty());
        EXPECT_NE(::kill(first, 0), 0) << "the dead helper was not reaped";

        // The helper ends with the service.
        started.clear();
        for (pid_t pid : lookup_helpers())
            if (!before.contains(pid))
                started.insert(pid);
        ASSERT_EQ(started.size(), 1u);
        pid_t const second = *started.begin();
        old_root->reset();
        new_root->reset();
        accessibility.reset();
        EXPECT_NE(::kill(second, 0), 0) << "the helper outlived its service";
    }

}
}
