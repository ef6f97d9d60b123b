// After a burst of events the shell has the pages' web process run one full
// garbage collection once the pages and the user's input are quiet, through
// the real extension. The cases move the pointer, so each has a display of
// its own.

#include "shell/driver_pages.h"
#include "shell/page_garbage.h"
#include "shell/page_session.h"
#include "shell/shell.h"

#include "needs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <thread>

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "capture/x_server.h"

using namespace orvane::shell;
using namespace orvane::shell::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto quiet_and_more = collect_garbage_quiet + 1500ms;

// Opens the main page and lets whatever the opening set off be collected;
// the collections so far.
std::uint64_t open_settled(PageSession& session)
{
    session.open("main");
    session.settle(quiet_and_more);
    return session.shell().page_collections();
}

// The page still takes events and answers.
void expect_alive(PageSession& session)
{
    session.shell().emit("note", "\"alive\"");
    EXPECT_TRUE(session.wait_for_report("main", "note", [](nlohmann::json const& r) { return r.contains("payload") && r["payload"] == "alive"; })
                    .has_value());
}

TEST(PageGarbage, ABurstOfEventsIsFollowedByOneCollectionOnceThePagesAreQuiet)
{
    ASSERT_TRUE(orvane::testing::own_display());
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session;
    auto const before = open_settled(session);

    for (int i = 0; i < 5; ++i)
        session.shell().emit("note", std::to_string(i));
    EXPECT_TRUE(session.wait_for([&] { return session.shell().page_collections() > before; }, 15s))
        << "no collection after the burst";
    // One for the whole burst, and none while nothing happens.
    session.settle(quiet_and_more);
    EXPECT_EQ(session.shell().page_collections(), before + 1);

    // The page is unharmed: it still answers.
    expect_alive(session);
}

// The web process's resident bytes of the driver mappings that hold only
// the file's own pages, and how many such mappings there are.
std::pair<std::uint64_t, std::size_t> resident_clean_driver_pages(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps");
    std::stringstream text;
    text << file.rdbuf();
    auto const smaps = text.str();
    std::vector<MappedRange> clean;
    for (auto const library : cold_driver_libraries)
        std::ranges::copy(clean_library_mappings(smaps, library), std::back_inserter(clean));
    std::uint64_t resident = 0;
    std::istringstream lines(smaps);
    std::string line;
    bool counted = false;
    while (std::getline(lines, line)) {
        std::uintptr_t begin = 0;
        if (std::sscanf(line.c_str(), "%lx-", &begin) == 1 && line.find(' ') > line.find('-'))
            counted = std::ranges::any_of(clean, [begin](MappedRange const& r) { return r.begin == begin; });
        else if (counted && line.starts_with("Rss:"))
            resident += std::stoull(line.substr(4)) * 1024;
    }
    return { resident, clean.size() };
}

TEST(PageGarbage, ACollectionAlsoUnmapsTheGlDriversCleanPages)
{
    ASSERT_TRUE(orvane::testing::own_display());
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session;
    auto const before = open_settled(session);
    auto const web = child_web_process();
    ASSERT_TRUE(web.has_value());
    // The driver is loaded for the web process's display; a fault here
    // means the driver's files are named otherwise now.
    ASSERT_GT(resident_clean_driver_pages(*web).second, 0u) << "no driver mapping found";

    session.shell().emit("note", "1");
    ASSERT_TRUE(session.wait_for([&] { return session.shell().page_collections() > before; }, 15s));
    EXPECT_EQ(resident_clean_driver_pages(*web).first, 0u) << "the driver's pages stayed mapped";
    // Drawing and scripts go on without them.
    expect_alive(session);
}

// Moves the pointer to and fro over `area` until the mover ends.
class PointerMover {
public:
    PointerMover(Position at, Size size)
        : m_thread([this, at, size] { run(at, size); })
    {
    }
    ~PointerMover()
    {
        m_stop = true;
        m_thread.join();
    }
    PointerMover(PointerMover const&) = delete;
    PointerMover& operator=(PointerMover const&) = delete;
    bool moved() const { return m_moves > 0; }

private:
    void run(Position at, Size size)
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        for (int step = 0; !m_stop; ++step) {
            int const x = at.x + size.width / 4 + (step % 2) * size.width / 2;
            XTestFakeMotionEvent(display, -1, x, at.y + size.height / 2, CurrentTime);
            XFlush(display);
            m_moves += 1;
            std::this_thread::sleep_for(50ms);
        }
        XCloseDisplay(display);
    }

    std::atomic<bool> m_stop = false;
    std::atomic<int> m_moves = 0;
    std::jthread m_thread;
};

TEST(PageGarbage, NothingIsCollectedWhileThePointerMovesOverAPage)
{
    ASSERT_TRUE(orvane::testing::own_display());
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session;
    auto const before = open_settled(session);
    auto const at = session.shell().window_position("main");
    auto const size = session.shell().window_size("main");
    ASSERT_TRUE(at && size) << "the page's window has no place";

    session.shell().emit("note", "1");
    {
        PointerMover mover(*at, *size);
        session.settle(2 * collect_garbage_quiet);
        ASSERT_TRUE(mover.moved()) << "the pointer could not be moved";
        EXPECT_EQ(session.shell().page_collections(), before) << "collected while the pointer moved";
    }
    EXPECT_TRUE(session.wait_for([&] { return session.shell().page_collections() > before; }, 15s))
        << "no collection once the pointer stopped";
    expect_alive(session);
}

TEST(PageGarbage, AHoldKeepsTheCollectionBackUntilItIsLetGo)
{
    ASSERT_TRUE(orvane::testing::own_display());
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session;
    auto const before = open_settled(session);
    bool held = true;
    session.shell().hold_page_collections_while([&held] { return held; });

    session.shell().emit("note", "1");
    session.settle(2 * quiet_and_more);
    EXPECT_EQ(session.shell().page_collections(), before) << "collected during the hold";
    held = false;
    EXPECT_TRUE(session.wait_for([&] { return session.shell().page_collections() > before; }, 15s))
        << "no collection once the hold was let go";
    expect_alive(session);
}

TEST(PageGarbage, WithoutTheExtensionNothingIsCollectedAndThePageRuns)
{
    ASSERT_TRUE(orvane::testing::own_display());
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session(agent_pages(), std::string());
    session.open("main");
    session.shell().emit("note", "1");
    session.settle(quiet_and_more);
    EXPECT_EQ(session.shell().page_collections(), 0u);
    expect_alive(session);
}

}
