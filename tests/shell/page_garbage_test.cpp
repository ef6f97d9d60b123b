// After a burst of events the shell has the pages' web process run one full
// garbage collection once the pages are quiet, through the real extension.

#include "shell/page_garbage.h"
#include "shell/page_session.h"
#include "shell/shell.h"

#include "needs.h"

#include <gtest/gtest.h>

using namespace orvane::shell;
using namespace orvane::shell::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto quiet_and_more = collect_garbage_quiet + 1500ms;

// The page still takes events and answers.
void expect_alive(PageSession& session)
{
    session.shell().emit("note", "\"alive\"");
    EXPECT_TRUE(session.wait_for_report("main", "note", [](nlohmann::json const& r) { return r.contains("payload") && r["payload"] == "alive"; })
                    .has_value());
}

TEST(PageGarbage, ABurstOfEventsIsFollowedByOneCollectionOnceThePagesAreQuiet)
{
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session;
    session.open("main");
    session.settle(quiet_and_more); // whatever the opening itself set off
    auto const before = session.shell().page_collections();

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

TEST(PageGarbage, WithoutTheExtensionNothingIsCollectedAndThePageRuns)
{
    ASSERT_TRUE(orvane::testing::display_available());
    PageSession session(agent_pages(), std::string());
    session.open("main");
    session.shell().emit("note", "1");
    session.settle(quiet_and_more);
    EXPECT_EQ(session.shell().page_collections(), 0u);
    expect_alive(session);
}

}
