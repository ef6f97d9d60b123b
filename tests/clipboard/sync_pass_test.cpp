// The monitor's sync pass over peer files in a scratch sync folder, with a
// clipboard that never changes: what is imported, what is applied, and what
// is left alone.

#include "base/atomic_file.h"
#include "clipboard/clip_hashes.h"
#include "clipboard/monitor.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvane::clipboard {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    // A clipboard nobody owns, whose owner never changes.
    class StillClipboard final : public platform::ClipboardWatch {
    public:
        std::uint32_t sequence() const override { return 7; }
        void set_listener(std::function<void()>) override { }
        std::expected<platform::ClipboardContent, platform::ClipboardReadFailure> read(std::chrono::milliseconds) override
        {
            return std::unexpected(platform::ClipboardReadFailure::empty);
        }
    };

    struct SyncPass {
        testing::ScratchFolder folder;
        StillClipboard clipboard;
        OwnWrites own;
        SequencePaste sequence;
        std::atomic<bool> apply { true };
        std::mutex mutex;
        std::vector<std::string> applied;
        HistoryStore history { folder.path(), own, { .now_ms = [] { return std::uint64_t(5000); } } };
        SyncFiles sync { folder.path(), own,
            { .now_ms = [] { return std::uint64_t(5000); },
                .env = [](std::string_view) { return std::optional<std::string>("here"); },
                .english = [] { return true; } } };
        ClipboardMonitor monitor { clipboard, history, sync, own, sequence,
            { .settings = [this] { return MonitorSettings { .history = true, .sync = true, .sync_apply = apply.load() }; },
                .now_ms = [] { return std::uint64_t(1000); },
                .set_text = [this](const std::string& text) {
                    std::lock_guard lock(mutex);
                    applied.push_back(text);
                    return true;
                } } };

        fs::path dir() const { return folder.path() / sync_folder_name; }
        void write(const std::string& name, const std::string& text) const
        {
            fs::create_directories(dir());
            ASSERT_TRUE(base::write_file_replacing(dir() / name, text).has_value());
        }
        std::vector<std::string> ids() const
        {
            std::vector<std::string> out;
            for (const auto& item : history.items())
                out.push_back(item.id);
            return out;
        }
        template<class Test> bool wait_for(Test test)
        {
            for (int i = 0; i < 300 && !test(); ++i) {
                monitor.wake();
                std::this_thread::sleep_for(10ms);
            }
            return test();
        }
    };

    TEST(ClipboardSyncPass, ImportsPeersOnceAndAppliesTheNewest)
    {
        SyncPass s;
        s.history.record_text_copy("already here");
        s.write(s.sync.own_file_name(), "⟦ts=9000⟧\nmy own copy\n");
        s.write("clipboard-peer-1a2b.txt", "⟦ts=3000⟧\nnewest\n\n⟦ts=2000⟧\nolder\n\n⟦ts=2500⟧\n   \n\n⟦ts=6000⟧\nalready here\n");
        s.write("notes.txt", "a user's file");
        s.monitor.start();
        ASSERT_TRUE(s.wait_for([&] { return s.history.items().size() == 3; }));
        s.monitor.stop();

        auto items = s.history.items();
        EXPECT_EQ(items[0].text, "already here") << "a peer text equal to an entry moves it, at the peer's later time";
        EXPECT_EQ(s.ids(), (std::vector<std::string> { items[0].id, text_entry_id(3000, "newest"), text_entry_id(2000, "older") }))
            << "imports take their sync key as id, newest first";
        EXPECT_EQ(s.history.items()[0].created_ms, 6000u);
        {
            std::lock_guard lock(s.mutex);
            EXPECT_EQ(s.applied, (std::vector<std::string> { "already here" })) << "the newest peer text, once";
        }
        EXPECT_FALSE(fs::exists(s.dir() / "notes.txt")) << "the first pass prunes stray text files";
        for (const auto& item : s.history.items())
            EXPECT_NE(item.text, "my own copy") << "this device's own file is never imported";

        // A deleted import does not come back while the peer's file keeps it.
        s.history.remove(text_entry_id(2000, "older"));
        s.monitor.start();
        std::this_thread::sleep_for(300ms);
        s.monitor.stop();
        EXPECT_EQ(s.history.items().size(), 2u);
    }

}
}
