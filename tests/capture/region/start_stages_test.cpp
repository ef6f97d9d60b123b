#include "capture/region/start_stages.h"

#include <gtest/gtest.h>

namespace orvane::capture {
namespace {

TEST(StartStages, PageReportLandsOnTheMonotonicClock)
{
    // The report arrives at monotonic 5000 ms, wall clock 1,700,000,000,300 ms;
    // the event was 300 ms of wall clock earlier, so at monotonic 4700.
    auto lines = page_stage_lines(
        "first-paint answered=4.0 fetching=6.5 painted=35.0 shown=51.0 epoch=1700000000000.0", 5000, 1700000000300);
    EXPECT_EQ(lines,
        (std::vector<std::string> {
            "[perf region] stage page event at 4700.000",
            "[perf region] stage page answered at 4704.000",
            "[perf region] stage page fetching at 4706.500",
            "[perf region] stage page painted at 4735.000",
            "[perf region] stage page shown at 4751.000",
        }));
}

TEST(StartStages, PageReportWithoutEpochOrWithJunkParts)
{
    struct Case {
        const char* report;
        std::size_t lines;
    };
    for (auto [report, count] : {
             Case { "first-paint painted=10.0 shown=10.0", 0 },
             Case { "first-paint painted=x shown=10.0 epoch=100", 2 },
             Case { "first-paint =5 painted= shown=1e400 epoch=100", 1 },
             Case { "first-paint epoch=nan", 0 },
             Case { "", 0 },
         })
        EXPECT_EQ(page_stage_lines(report, 1000, 1000).size(), count) << report;
}

}
}
