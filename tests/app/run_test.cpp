#include "app/run.h"

#include <gtest/gtest.h>

TEST(Run, EmptyCommandLineExitsCleanly)
{
    char name[] = "orvane";
    char* argv[] = { name, nullptr };
    EXPECT_EQ(orvane::app::run(1, argv), 0);
}
