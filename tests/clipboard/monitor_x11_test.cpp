// The clipboard monitor on the test display, against other programs' copies
// (xclip) and this program's own writes: what enters the history, in which
// order, and what is left out.

#include "base/atomic_file.h"
#include "clipboard/clip_hashes.h"
#include "clipboard/monitor.h"
#include "clipboard_owner.h"
#include "needs.h"
#include "platform/clipboard_watch.h"
#include "platform/clipboard_writer.h"
#include "platform/fakes.h"
#include "platform/image_codec.h"
#include "pictures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

namespace orvane::clipboard {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    using Texts = std::vector<std::string>;

    // The real watch, noting every read the monitor makes: the owner count
    // when it began and the text it got, or why it got none.
    class NotedWatch final : public platform::ClipboardWatch {
    public:
        struct Read {
            std::uint32_t sequence = 0;
            std::optional<std::string> text;
            platform::ClipboardReadFailure failure = platform::ClipboardReadFailure::none;
        };
        explicit NotedWatch(std::unique_ptr<platform::ClipboardWatch> inner)
            : m_inner(std::move(inner))
        {
        }
        std::uint32_t sequence() const override { return m_inner->sequence(); }
        void set_listener(std::function<void()> changed) override { m_inner->set_listener(std::move(changed)); }
        std::expected<platform::ClipboardContent, platform::ClipboardReadFailure> read(std::chrono::milliseconds bound) override
        {
            Read noted { .sequence = m_inner->sequence() };
            auto content = m_inner->read(bound);
            if (content)
                noted.text = content->text;
            else
                noted.failure = content.error();
            std::lock_guard lock(m_mutex);
            m_reads.push_back(std::move(noted));
            return content;
        }
        std::vector<Read> reads() const
        {
            std::lock_guard lock(m_mutex);
            return m_reads;
        }

    private:
        std::unique_ptr<platform::ClipboardWatch> m_inner;
        mutable std::mutex m_mutex;
        std::vector<Read> m_reads;
    };

    // The monitor over real services, with the toolkit's clipboard served
    // from this thread while a case waits.
    class ClipboardMonitorX11 : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(orvane::testing::gtk_available());
            ASSERT_TRUE(orvane::testing::tool_available("xclip"));
        }
        void TearDown() override { monitor.stop(); }

        std::vector<std::string> texts() const
        {
            std::vector<std::string> out;
            for (const auto& item : history.items())
                out.push_back(item.kind == "image" ? item.id : item.text);
            return out;
        }
        // Waits up to 5 s, serving the clipboard meanwhile.
        template<class Test> bool wait_for(Test test)
        {
            auto until = std::chrono::steady_clock::now() + 5s;
            while (!test() && std::chrono::steady_clock::now() < until) {
                while (gtk_events_pending())
                    gtk_main_iteration_do(FALSE);
                std::this_thread::sleep_for(5ms);
            }
            return test();
        }
        // Lets the monitor take in whatever it saw (a settle and a read).
        void serve_for(std::chrono::milliseconds span)
        {
            auto until = std::chrono::steady_clock::now() + span;
            while (std::chrono::steady_clock::now() < until) {
                while (gtk_events_pending())
                    gtk_main_iteration_do(FALSE);
                std::this_thread::sleep_for(5ms);
            }
        }
        std::uint32_t sequence_after(std::uint32_t before)
        {
            wait_for([&] { return watch->sequence() != before; });
            return watch->sequence();
        }

        testing::ScratchFolder folder;
        std::unique_ptr<NotedWatch> watch = std::make_unique<NotedWatch>(platform::make_linux_clipboard_watch());
        std::unique_ptr<platform::ClipboardWriter> writer = platform::make_linux_clipboard_writer();
        std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();
        OwnWrites own;
        SequencePaste sequence;
        std::atomic<std::uint64_t> now { 1'700'000'000'000 };
        std::atomic<int> changes { 0 };
        std::mutex log_mutex;
        std::vector<std::string> logs;
        std::atomic<bool> history_on { true };
        HistoryStore history { folder.path(), own,
            { .now_ms = [this] { return now += 1; }, .changed = [this](const commands::ClipChange&) { ++changes; } } };
        SyncFiles sync { folder.path(), own,
            { .now_ms = [this] { return now.load(); },
                .env = [](std::string_view) { return std::optional<std::string>("testbox"); },
                .english = [] { return true; } } };
        ClipboardMonitor monitor { *watch, history, sync, own, sequence,
            { .settings = [this] { return MonitorSettings { .history = history_on.load() }; },
                .now_ms = [this] { return now.load(); },
                .log = [this](std::string_view line) {
                    std::lock_guard lock(log_mutex);
                    logs.emplace_back(line);
                },
                .set_own_text = {},
                .set_text = {},
                .set_png = {},
                .decode = [this](const std::string& png) {
                    return orvane::testing::decode_picture_bytes({ reinterpret_cast<const std::uint8_t*>(png.data()), png.size() });
                },
                .decode_file = [this](const fs::path& path) { return orvane::testing::decode_picture(path); },
                .encode_png = [this](const pixels::RgbaImage& image) -> std::optional<std::string> {
                    auto png = codec->encode_png(image);
                    return png ? std::optional(*png) : std::nullopt;
                },
                .picture_size = {},
                .sequence_changed = {},
                .history_changed = {} } };
    };

    TEST_F(ClipboardMonitorX11, CopiesEnterTheHistoryInOrderOnceEach)
    {
        auto before = watch->sequence();
        testing::ClipboardOwner before_start("on the clipboard before the start");
        sequence_after(before);
        serve_for(100ms);
        monitor.start();
        serve_for(400ms);
        EXPECT_TRUE(history.items().empty()) << "what was there at the start is not a copy";

        for (const char* text : { "first", "second", "   \n\t", "second" }) {
            auto seen = watch->sequence();
            testing::ClipboardOwner owner(text);
            sequence_after(seen);
            serve_for(400ms);
        }
        EXPECT_EQ(texts(), (Texts { "second", "first" })) << "blank and repeated copies are left out";

        {
            auto seen = watch->sequence();
            testing::ClipboardOwner owner("file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n", "text/uri-list");
            sequence_after(seen);
            ASSERT_TRUE(wait_for([&] { return history.items().size() == 3; }));
        }
        EXPECT_EQ(texts().front(), "/tmp/a b.txt\n/tmp/c.txt") << "a file list is kept as its paths";
    }

    TEST_F(ClipboardMonitorX11, ASteadyStreamOfCopiesKeepsEveryOne)
    {
        // Copies 100 ms apart, each owner gone once the next one took over,
        // as a user copying line after line: none may be lost waiting for
        // the stream to pause, and none may come out of order. Each copy
        // waits until its owner holds the clipboard, so the copies are made
        // in the order they are listed.
        monitor.start();
        serve_for(300ms);
        struct Copy {
            std::string text;
            std::uint32_t sequence = 0;
        };
        std::vector<Copy> copies;
        std::vector<std::unique_ptr<testing::ClipboardOwner>> owners;
        for (int i = 0; i < 20; ++i) {
            const auto before = watch->sequence();
            copies.push_back({ .text = fmt::format("line {}", i) });
            owners.push_back(std::make_unique<testing::ClipboardOwner>(copies.back().text));
            copies.back().sequence = sequence_after(before);
            ASSERT_NE(copies.back().sequence, before) << copies.back().text << " never took the clipboard";
            serve_for(100ms);
        }
        EXPECT_TRUE(wait_for([&] { return !texts().empty() && texts().front() == copies.back().text; }));

        // Only an owner replaced while a read of it was on its way may be
        // missing: the selection cannot be asked of a former owner.
        const auto reads = watch->reads();
        Texts kept;
        for (const auto& copy : copies) {
            const bool overtaken = std::any_of(reads.begin(), reads.end(), [&](const NotedWatch::Read& read) {
                return read.sequence == copy.sequence && read.failure == platform::ClipboardReadFailure::changed;
            });
            const bool read_whole = std::any_of(
                reads.begin(), reads.end(), [&](const NotedWatch::Read& read) { return read.text == copy.text; });
            if (read_whole || !overtaken)
                kept.insert(kept.begin(), copy.text);
        }
        EXPECT_EQ(texts(), kept);
    }

    TEST_F(ClipboardMonitorX11, RichCopiesAndFileListsKeepTheirForms)
    {
        monitor.start();
        serve_for(300ms);
        struct Case {
            const char* what;
            std::function<void()> copy;
            std::string kind, text;
            std::optional<std::string> html;
        };
        const std::string markup = "<p>Hello <b>bold</b> &amp; more</p><p>next</p>";
        std::unique_ptr<testing::ClipboardOwner> owner;
        const Case cases[] = {
            { "markup alone reads as its text",
                [&] { owner = std::make_unique<testing::ClipboardOwner>(markup, "text/html"); }, "html",
                "Hello bold & more\nnext", markup },
            { "markup beside a plain text keeps that text",
                [&] { (void)writer->set_offer({ .text = "plain words", .html = "<i>plain</i> words", .files = {} }); },
                "html", "plain words", "<i>plain</i> words" },
            { "a file list keeps its paths",
                [&] {
                    owner = std::make_unique<testing::ClipboardOwner>("file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n", "text/uri-list");
                },
                "files", "/tmp/a b.txt\n/tmp/c.txt", std::nullopt },
        };
        for (const auto& c : cases) {
            const int before = changes.load();
            c.copy();
            ASSERT_TRUE(wait_for([&] { return changes.load() > before; })) << c.what;
            auto item = history.items().front();
            EXPECT_EQ(item.kind, c.kind) << c.what;
            EXPECT_EQ(item.text, c.text) << c.what;
            auto whole = history.content(item.id);
            ASSERT_TRUE(whole && *whole) << c.what;
            EXPECT_EQ((*whole)->html, c.html) << c.what;
        }
    }

    TEST_F(ClipboardMonitorX11, PrivateCopiesAndOwnWritesAreLeftOut)
    {
        monitor.start();
        serve_for(300ms);
        auto seen = watch->sequence();
        ASSERT_TRUE(writer->set_text("hunter2", platform::TextPrivacy::secret).has_value());
        sequence_after(seen);
        serve_for(500ms);
        EXPECT_TRUE(history.items().empty()) << "a copy marked private is never stored";
        {
            std::lock_guard lock(log_mutex);
            EXPECT_EQ(logs, (Texts { "[clipboard] skipped a copy the source app marked as private" }));
        }
        EXPECT_FALSE(base::read_whole_file(folder.path() / history_file_name).has_value());

        own.remember_own_text("put back by the program");
        seen = watch->sequence();
        ASSERT_TRUE(writer->set_text("put back by the program", platform::TextPrivacy::ordinary).has_value());
        sequence_after(seen);
        serve_for(500ms);
        EXPECT_TRUE(history.items().empty()) << "the program's own write is not a copy";

        for (const char* text : { "something else", "put back by the program" }) {
            seen = watch->sequence();
            testing::ClipboardOwner owner(text);
            sequence_after(seen);
            serve_for(400ms);
        }
        EXPECT_EQ(texts(), (Texts { "put back by the program", "something else" })) << "the own mark was used up";
    }

    TEST_F(ClipboardMonitorX11, PicturesBecomeImageEntriesWithTheirFile)
    {
        auto picture = pixels::RgbaImage::blank(3, 2);
        picture.source_alpha = pixels::SourceAlpha::present;
        for (std::size_t i = 0; i < picture.pixels.size(); ++i)
            picture.pixels[i] = std::uint8_t(i * 11);
        auto png = codec->encode_png(picture);
        ASSERT_TRUE(png.has_value());
        const std::string id = image_entry_id(sampled_image_hash(3, 2, picture.pixels));

        monitor.start();
        serve_for(300ms);
        for (int copy = 0; copy < 2; ++copy) {
            auto seen = watch->sequence();
            testing::ClipboardOwner owner(*png, "image/png");
            sequence_after(seen);
            wait_for([&] { return !texts().empty(); });
            serve_for(400ms);
        }
        ASSERT_EQ(texts(), (Texts { id })) << "the same picture twice is one entry";
        auto stored = orvane::testing::decode_picture(*history.items().front().image_path);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->pixels, picture.pixels);

        // A picture the program copied itself is left out, once.
        auto other = picture;
        other.pixels[0] = 200;
        auto other_png = codec->encode_png(other);
        ASSERT_TRUE(other_png.has_value());
        const std::string other_id = image_entry_id(sampled_image_hash(3, 2, other.pixels));
        own.note_own_image(sampled_image_hash(3, 2, other.pixels), now.load());
        const int before = changes.load();
        {
            auto seen = watch->sequence();
            testing::ClipboardOwner owner(*other_png, "image/png");
            sequence_after(seen);
            serve_for(700ms);
            EXPECT_EQ(texts(), (Texts { id })) << "the own picture is not recorded";
        }
        for (const std::string* bytes : { &*png, &*other_png }) {
            auto seen = watch->sequence();
            const int recorded = changes.load();
            testing::ClipboardOwner owner(*bytes, "image/png");
            sequence_after(seen);
            EXPECT_TRUE(wait_for([&] { return changes.load() > recorded; }));
        }
        EXPECT_EQ(texts(), (Texts { other_id, id })) << "copied again by the user, it is";
        EXPECT_EQ(changes.load(), before + 2);
    }

    TEST_F(ClipboardMonitorX11, NothingIsReadWithEverythingOff)
    {
        history_on = false;
        monitor.start();
        serve_for(300ms);
        auto seen = watch->sequence();
        testing::ClipboardOwner owner("not wanted");
        sequence_after(seen);
        serve_for(500ms);
        EXPECT_TRUE(history.items().empty());
        history_on = true;
        serve_for(500ms);
        EXPECT_EQ(texts(), (Texts { "not wanted" })) << "turned back on, the waiting content is taken";
    }

}
}
