// When a window's dead page is loaded again and when it is given up.

#include "shell/page_revival.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane::shell;
using namespace std::chrono_literals;

namespace {

struct Death {
    char const* label;
    std::chrono::seconds at;
    PageRevival expected;
};

}

TEST(PageRevivals, ReloadsUntilAPageDiesTooOftenWithinTheSpan)
{
    auto const r = PageRevival::reload;
    auto const g = PageRevival::give_up;
    struct Case {
        char const* name;
        std::vector<Death> deaths;
    };
    std::vector<Case> const cases {
        { "the fourth death within a minute gives up",
            { { "main", 0s, r }, { "main", 1s, r }, { "main", 2s, r }, { "main", 3s, g } } },
        { "deaths spread out are always reloaded",
            { { "main", 0s, r }, { "main", 25s, r }, { "main", 50s, r }, { "main", 75s, r },
                { "main", 100s, r }, { "main", 125s, r } } },
        { "a death a full span ago no longer counts",
            { { "main", 0s, r }, { "main", 10s, r }, { "main", 20s, r }, { "main", 60s, r },
                { "main", 69s, g } } },
        { "each window counts its own deaths",
            { { "main", 0s, r }, { "flash", 0s, r }, { "main", 1s, r }, { "flash", 1s, r }, { "main", 2s, r },
                { "flash", 2s, r }, { "overlay", 3s, r }, { "main", 3s, g }, { "flash", 4s, g } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PageRevivals revivals;
        PageRevivals::Clock::time_point const start {};
        for (auto const& death : c.deaths) {
            SCOPED_TRACE(std::string(death.label) + " at " + std::to_string(death.at.count()) + " s");
            EXPECT_EQ(revivals.page_died(death.label, start + death.at), death.expected);
        }
    }
}

TEST(PageRevivals, AClosedWindowStartsAfresh)
{
    PageRevivals revivals(1, 10s);
    PageRevivals::Clock::time_point const start {};
    EXPECT_EQ(revivals.page_died("main", start), PageRevival::reload);
    EXPECT_EQ(revivals.page_died("main", start + 1s), PageRevival::give_up);
    revivals.forget("main");
    revivals.forget("never-seen");
    EXPECT_EQ(revivals.page_died("main", start + 2s), PageRevival::reload);
    EXPECT_EQ(revivals.page_died("main", start + 3s), PageRevival::give_up);
}
