#include "library_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane::library {
namespace {

    using namespace std::chrono_literals;
    using testing::LibraryFixture;

    // The process's threads named `name` (as the OS keeps them).
    int threads_named(std::string_view name)
    {
        int count = 0;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            auto comm = testing::read_file(task.path() / "comm");
            if (!comm.empty() && comm.back() == '\n')
                comm.pop_back();
            count += comm == name;
        }
        return count;
    }

    template<class Done> bool wait_until(Done done, std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // An index worker held in a recognition past the library's wait for it
    // goes on with the library gone: it ends on the index and the pool it
    // holds (which the address-checking build shows) and leaves the models
    // to their owner.
    TEST(LibraryEnd, AnIndexWorkerThatOutlivesTheWaitEndsOnWhatItHolds)
    {
        LibraryFixture f(50ms);
        ASSERT_TRUE(f.library().open_index());
        const auto held = (f.save_dir() / "long.png").string();
        testing::write_file(held, "TEXT:long");
        f.recognizer.latched = true;
        f.library().spawn_index_file(held);
        ASSERT_TRUE(wait_until([&] { return f.recognizer.in_flight == 1; }, 10s));

        f.drop_library();
        EXPECT_NE(f.logs.stderr_text().find("[library] a job still runs at the end"), std::string::npos);
        EXPECT_EQ(threads_named("ov-index"), 1) << "the worker is still in its recognition";
        f.recognizer.open_latch();
        EXPECT_TRUE(wait_until([] { return threads_named("ov-index") == 0; }, 10s));
        EXPECT_EQ(f.recognizer.rests.load(), 0) << "the models are their owner's to let go at the end";
    }

    // Jobs that end within the wait leave nothing behind and log nothing.
    TEST(LibraryEnd, JobsThatEndWithinTheWaitEndWithTheLibrary)
    {
        LibraryFixture f(10s);
        ASSERT_TRUE(f.library().open_index());
        const auto held = (f.save_dir() / "long.png").string();
        testing::write_file(held, "HOLD");
        f.library().spawn_index_file(held);
        ASSERT_TRUE(wait_until([&] { return f.recognizer.in_flight == 1; }, 10s));
        f.drop_library();
        EXPECT_TRUE(f.recognizer.stopped_while_held.load()) << "the end stops the recognition in hand";
        EXPECT_EQ(f.logs.stderr_text().find("[library] a job still runs"), std::string::npos);
    }

}
}
