#include "library/face.h"

#include "library/changes.h"
#include "library/recognition_slot.h"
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
        add_library_file(states, "/tmp/a.png");
        note_library_change(states);
        set_change_listener(states, [](const std::filesystem::path&) { FAIL() << "no library, no listener"; });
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

    // Whoever changes the library tells it once; the pages and the listener
    // (the sync) then hear of that change once each, in the revision's order.
    TEST(LibraryFace, EachChangeIsToldOnceToThePagesAndTheListener)
    {
        LibraryFixture fixture;
        ASSERT_TRUE(fixture.library().open_index());
        commands::StateRegistry states;
        states.manage(std::shared_ptr<Library>(&fixture.library(), [](Library*) { }));
        std::vector<std::string> heard;
        states.manage(std::make_shared<LibraryChanges>(LibraryChanges::Outputs {
            .emit = [&](std::string_view event, std::string payload) { heard.push_back(std::string(event) + " " + payload); },
            .log_diag = [&](std::string_view line) { heard.emplace_back(line); },
        }));
        std::vector<std::filesystem::path> told;
        set_change_listener(states, [&](const std::filesystem::path& path) { told.push_back(path); });

        const auto saved = fixture.save_dir() / "new.png";
        orvane::testing::write_file(saved, "TEXT:fresh capture");
        add_library_file(states, saved.string());
        note_library_change(states);
        EXPECT_EQ(told, (std::vector<std::filesystem::path> { saved, {} }));
        EXPECT_EQ(heard,
            (std::vector<std::string> { "library-changed 2", "[library] rev=2", "library-changed 3", "[library] rev=3" }));
        EXPECT_EQ(states.get<LibraryChanges>()->revision(), 3u);
        // The new file is indexed as well, and indexing alone is no change.
        EXPECT_TRUE(fixture.library().jobs().wait_idle(std::chrono::seconds(5)));
        EXPECT_TRUE(fixture.library().index().has_row(saved.string()));
        index_saved_file(states, saved.string());
        EXPECT_TRUE(fixture.library().jobs().wait_idle(std::chrono::seconds(5)));
        EXPECT_EQ(told.size(), 2u);
    }

    // The index reads text only through what the OCR module sets: before, a
    // failure the index tries again later; after, the set functions.
    TEST(LibraryFace, TheIndexRecognisesThroughWhatTheOcrModuleSets)
    {
        commands::StateRegistry states;
        auto slot = std::make_shared<RecognitionSlot>();
        states.manage(slot);
        const std::uint8_t bytes[] = { 1, 2, 3 };
        auto unset = slot->recognize(bytes, {});
        ASSERT_FALSE(unset);
        EXPECT_EQ(unset.error(), "no OCR engine: not available yet");
        slot->rest(); // nothing to let go

        int rests = 0;
        set_text_recognition(states, {
            .recognize = [](std::span<const std::uint8_t> image, const std::function<bool()>& stop)
                -> std::expected<std::string, std::string> {
                if (stop && stop())
                    return std::unexpected(std::string("OCR recognition stopped"));
                return std::to_string(image.size()) + " bytes";
            },
            .rest = [&] { ++rests; },
        });
        EXPECT_EQ(slot->recognize(bytes, {}).value_or(""), "3 bytes");
        auto stopped = slot->recognize(bytes, [] { return true; });
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error(), "OCR recognition stopped");
        slot->rest();
        EXPECT_EQ(rests, 1);
    }

}
}
