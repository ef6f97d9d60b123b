#include "library/clipboard_copy.h"

#include "library/thumbnails.h"
#include "pixels/base64.h"
#include "library_support.h"
#include "needs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    // What another program reads from the clipboard as `target`, while this
    // one keeps serving it from its main loop.
    std::string read_clipboard(const std::string& target)
    {
        auto reader = std::async(std::launch::async, [target] {
            std::string out;
            FILE* pipe = ::popen(("timeout 5 xclip -o -selection clipboard -t " + target).c_str(), "r");
            if (!pipe)
                return out;
            char buffer[4096];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, got);
            ::pclose(pipe);
            return out;
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (reader.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready
            && std::chrono::steady_clock::now() < deadline)
            while (gtk_events_pending())
                gtk_main_iteration_do(FALSE);
        return reader.get();
    }

    class ClipboardServed : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(orvane::testing::gtk_available());
            ASSERT_TRUE(orvane::testing::tool_available("xclip"));
        }
        LibraryFixture f;
        std::unique_ptr<platform::ClipboardWriter> clipboard = platform::make_linux_clipboard_writer();
    };

    TEST_F(ClipboardServed, FilesAreServedAsAUriListAfterTheCall)
    {
        auto a = f.save_dir() / "a shot.png";
        auto b = f.save_dir() / "b.png";
        ASSERT_TRUE(copy_files_to_clipboard(*clipboard, { a.string(), b.string() }, f.language));
        auto uris = "file://" + f.save_dir().string() + "/a%20shot.png\r\nfile://" + f.save_dir().string() + "/b.png\r\n";
        EXPECT_EQ(read_clipboard("text/uri-list"), uris);
        EXPECT_EQ(read_clipboard("x-special/gnome-copied-files"),
            "copy\nfile://" + f.save_dir().string() + "/a%20shot.png\nfile://" + f.save_dir().string() + "/b.png");
        EXPECT_EQ(copy_files_to_clipboard(*clipboard, {}, f.language).error(), "Nothing selected to copy");
        EXPECT_EQ(read_clipboard("text/uri-list"), uris); // a refused copy leaves the clipboard as it was
    }

    TEST_F(ClipboardServed, TheEditorImageIsServedAsPngWithItsFile)
    {
        auto source = f.save_dir() / "drawn.png";
        f.write_png(source, 3, 2, true);
        auto png = testing::read_file(source);
        auto base64 = pixels::data_url("image/png", png);
        auto now = std::chrono::system_clock::now();
        auto stale = f.home() / "Orvane-copy" / "ov-copy-123";
        auto foreign = f.home() / "Orvane-copy" / "ov-copy-12x";
        fs::create_directories(stale);
        fs::create_directories(foreign);
        fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(25));
        fs::last_write_time(foreign, fs::file_time_type::clock::now() - std::chrono::hours(25));

        auto copied = copy_png_data_url_to_clipboard(*clipboard, { base64, std::nullopt, "my.edit.png" }, f.home(), f.codec(), now);
        ASSERT_TRUE(copied) << copied.error();
        EXPECT_TRUE(*copied);
        EXPECT_EQ(read_clipboard("image/png"), png);
        auto folder = f.home() / "Orvane-copy"
            / fmt::format("ov-copy-{}", std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
        EXPECT_EQ(testing::read_file(folder / "my.edit.png"), png);
        EXPECT_EQ(read_clipboard("text/uri-list"), "file://" + (folder / "my.edit.png").string() + "\r\n");
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_TRUE(fs::exists(foreign));

        auto from_file = copy_png_data_url_to_clipboard(*clipboard, { "", source.string(), std::nullopt }, f.home(), f.codec(), now);
        EXPECT_TRUE(*from_file);
        EXPECT_EQ(read_clipboard("text/uri-list"), "file://" + source.string() + "\r\n");

        auto unpadded = copy_png_data_url_to_clipboard(*clipboard, { "YWI", std::nullopt, std::nullopt }, f.home(), f.codec(), now);
        ASSERT_FALSE(unpadded);
        EXPECT_TRUE(unpadded.error().starts_with("base64 decode error: "));
    }

    TEST(ClipboardCopy, TemporaryCopyNames)
    {
        struct Case {
            std::optional<std::string> given;
            const char* expected;
        };
        for (const auto& c : std::vector<Case> { { "a.b.png", "a.b.png" }, { "shot.jpg", "shot.png" },
                 { "bad:name?.png", "bad_name_.png" }, { "   ", "capture.png" }, { std::nullopt, "capture.png" },
                 { ".hidden", ".hidden.png" } })
            EXPECT_EQ(editor_copy_name(c.given), c.expected) << c.given.value_or("(none)");
    }

}
}
