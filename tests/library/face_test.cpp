#include "library/face.h"

#include "library_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace orvane::library {
namespace {

    using orvane::testing::LibraryFixture;

    TEST(LibraryFace, BeforeTheLibraryIsManagedEachCallSaysSoOrPassesThrough)
    {
        commands::StateRegistry states;
        auto dir = library_save_dir(states);
        ASSERT_FALSE(dir);
        EXPECT_EQ(dir.error(), "library not ready");
        auto admitted = admit_library_file(states, "/tmp/a.png");
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error(), "library not ready");
        EXPECT_FALSE(library_admits(states, "/tmp/a.png"));
        EXPECT_EQ(library_language(states), nullptr);
        EXPECT_EQ(resolve_with_stash(states, "/tmp/a.png"), std::filesystem::path("/tmp/a.png"));
        EXPECT_EQ(smart_rename_source(states), std::nullopt);
        EXPECT_EQ(window_title(states, 42), "");
        index_saved_file(states, "/tmp/a.png"); // dropped, not a crash
        refresh_thumbnail(states, "/tmp/a.png");
        stop_library_work(states);
    }

    // The program's exit: the page being read stops at once, and nothing
    // saved afterwards is read.
    TEST(LibraryFace, StoppingTheLibrarysWorkEndsTheRecognitionInHand)
    {
        LibraryFixture fixture;
        ASSERT_TRUE(fixture.library().open_index());
        commands::StateRegistry states;
        states.manage(std::shared_ptr<Library>(&fixture.library(), [](Library*) { }));
        const auto held = fixture.save_dir() / "long.png";
        orvane::testing::write_file(held, "HOLD");
        index_saved_file(states, held.string());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (fixture.recognizer.in_flight == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(fixture.recognizer.in_flight.load(), 1);
        stop_library_work(states);
        EXPECT_TRUE(fixture.library().jobs().wait_idle(std::chrono::seconds(1)));
        EXPECT_TRUE(fixture.recognizer.stopped_while_held.load());
        const auto later = fixture.save_dir() / "later.png";
        orvane::testing::write_file(later, "TEXT:later");
        index_saved_file(states, later.string());
        EXPECT_TRUE(fixture.library().jobs().wait_idle(std::chrono::seconds(1)));
        EXPECT_EQ(fixture.recognizer.calls.load(), 1);
        EXPECT_FALSE(fixture.library().index().has_row(later.string()));
    }

    TEST(LibraryFace, TheManagedLibraryAnswersForItsFolderAndRefusesFilesOutsideIt)
    {
        LibraryFixture fixture;
        commands::StateRegistry states;
        // The fixture owns the library; the registry only points at it.
        states.manage(std::shared_ptr<Library>(&fixture.library(), [](Library*) { }));
        auto inside = fixture.save_dir() / "shot.png";
        fixture.write_png(inside, 4, 4);
        auto outside = fixture.home() / "elsewhere.png";
        fixture.write_png(outside, 4, 4);

        EXPECT_EQ(library_save_dir(states).value(), fixture.save_dir());
        EXPECT_TRUE(library_admits(states, inside));
        EXPECT_FALSE(library_admits(states, outside));
        EXPECT_TRUE(admit_library_file(states, inside.string()));
        auto refused = admit_library_file(states, outside.string());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "The file is outside the library: " + outside.string());
        ASSERT_EQ(library_language(states), &fixture.language);
        EXPECT_EQ(resolve_with_stash(states, inside.string()), inside);
    }

}
}
