// The clipboard history store on real files in a scratch folder: what a copy
// does to the list, the file and the event, the caps and pins, the picture
// files, and a file that does not read.

#include "base/atomic_file.h"
#include "clipboard/clip_hashes.h"
#include "clipboard/history_store.h"
#include "needs.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::clipboard {
namespace {

    namespace fs = std::filesystem;

    struct Store {
        testing::ScratchFolder folder;
        OwnWrites own;
        std::uint64_t now = 0x19b1bebd900ull;
        int changes = 0;
        std::vector<std::pair<std::uint64_t, std::string>> recorded;
        std::vector<std::string> logs;
        std::vector<std::string> failures;
        std::vector<commands::ClipChange> announced;
        HistoryStore store { folder.path(), own,
            { .now_ms = [this] { return now; },
                .changed = [this](const commands::ClipChange& change) {
                    ++changes;
                    announced.push_back(change);
                },
                .text_recorded = [this](std::uint64_t ms, const std::string& t) { recorded.emplace_back(ms, t); },
                .log = [this](std::string_view line) { logs.emplace_back(line); },
                .save_failed = [this](std::string_view error) { failures.emplace_back(error); } } };

        // The file once the writer is done with the list as it is now.
        std::string file()
        {
            EXPECT_TRUE(store.flush(std::chrono::seconds(5)));
            return base::read_whole_file(folder.path() / history_file_name).value_or("<none>");
        }
        std::vector<std::string> texts() const
        {
            std::vector<std::string> out;
            for (const auto& item : store.items())
                out.push_back(item.kind == "image" ? item.id : item.text);
            return out;
        }
        void write_file(const std::string& text) const
        {
            ASSERT_TRUE(base::write_file_replacing(folder.path() / history_file_name, text).has_value());
        }
    };

    TEST(HistoryStore, ACopyBecomesTheNewestEntryInTheFile)
    {
        Store s;
        s.store.record_text_copy("abc");
        EXPECT_EQ(s.file(),
            R"([{"id":"19b1bebd900-e71fa2190541574b","text":"abc","created_ms":1765700000000,"pinned":false,"kind":"text","image_path":null}])");
        EXPECT_EQ(s.changes, 1);
        ASSERT_EQ(s.recorded.size(), 1u);
        EXPECT_EQ(s.recorded.front().second, "abc");
    }

    TEST(HistoryStore, RepeatedCopies)
    {
        Store s;
        s.store.record_text_copy("one");
        s.now += 10;
        s.store.record_text_copy("two");
        const std::string file_before = s.file();

        s.now += 10;
        s.store.record_text_copy("two");
        EXPECT_EQ(s.file(), file_before) << "the newest text again changes nothing";
        EXPECT_EQ(s.changes, 2);
        EXPECT_EQ(s.recorded.size(), 2u) << "nor the sync file";

        auto first = s.store.items().back();
        s.store.toggle_pin(first.id);
        s.now += 10;
        s.store.record_text_copy("one");
        auto top = s.store.items().front();
        EXPECT_EQ(s.texts(), (std::vector<std::string> { "one", "two" }));
        EXPECT_EQ(top.id, first.id) << "an older text moves up keeping its id";
        EXPECT_TRUE(top.pinned);
        EXPECT_EQ(top.created_ms, s.now);
    }

    TEST(HistoryStore, TheTrimDropsTheOldestUnpinnedAndTheirPictures)
    {
        Store s;
        for (int i = 0; i < 100; ++i) {
            s.store.record_text_copy(fmt::format("pinned {}", i));
            s.store.toggle_pin(s.store.items().front().id);
        }
        s.store.record_text_copy("one more");
        EXPECT_EQ(s.store.items().size(), 101u) << "pinned entries are never dropped";

        // A longer file loads whole; the next copy trims it, deleting the
        // pictures of the image entries it drops.
        Store t;
        fs::create_directories(t.folder.path() / images_folder_name);
        std::vector<ClipItem> items;
        for (int i = 0; i < 150; ++i) {
            if (i % 10 == 9) {
                auto png = t.folder.path() / images_folder_name / fmt::format("img-{}.png", i);
                ASSERT_TRUE(base::write_file_replacing(png, "png").has_value());
                items.push_back({ fmt::format("img-{}", i), "", std::uint64_t(1000 - i), false, "image", png.string() });
            } else {
                items.push_back({ fmt::format("t{}", i), fmt::format("text {}", i), std::uint64_t(1000 - i), i == 140, "text", std::nullopt });
            }
        }
        t.write_file(clip_items_to_json(items));
        t.store.load();
        EXPECT_EQ(t.store.items().size(), 150u);
        t.store.record_text_copy("newest");
        auto after = t.store.items();
        ASSERT_EQ(after.size(), 100u);
        EXPECT_EQ(after.front().text, "newest");
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const ClipItem& i) { return i.id == "t140"; }))
            << "the pinned old entry stays";
        EXPECT_EQ(after.back().id, "t140");
        ASSERT_TRUE(t.store.flush(std::chrono::seconds(5)));
        EXPECT_TRUE(fs::exists(t.folder.path() / images_folder_name / "img-89.png"));
        EXPECT_FALSE(fs::exists(t.folder.path() / images_folder_name / "img-99.png"));
        EXPECT_FALSE(fs::exists(t.folder.path() / images_folder_name / "img-149.png"));
    }

    TEST(HistoryStore, PicturesAreWrittenOnceAndMovedUp)
    {
        Store s;
        ASSERT_TRUE(s.store.save_image("img-abc", "first bytes"));
        s.store.record_text_copy("text");
        s.now += 5;
        ASSERT_TRUE(s.store.save_image("img-abc", "other bytes"));
        auto items = s.store.items();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items.front().id, "img-abc");
        EXPECT_EQ(items.front().created_ms, s.now);
        EXPECT_EQ(s.store.file_bytes(*items.front().image_path).value_or(""), "first bytes") << "before it is written";
        ASSERT_TRUE(s.store.flush(std::chrono::seconds(5)));
        EXPECT_EQ(base::read_whole_file(*items.front().image_path).value_or(""), "first bytes");
        EXPECT_EQ(fs::path(*items.front().image_path), s.folder.path() / images_folder_name / "img-abc.png");

        s.store.clear_unpinned();
        EXPECT_TRUE(s.store.items().empty());
        EXPECT_EQ(s.file(), "[]");
        EXPECT_FALSE(fs::exists(s.folder.path() / images_folder_name / "img-abc.png"));
    }

    // A full disk: the copies still show, and the user is told once that
    // they will not outlive a restart, not at every copy.
    TEST(HistoryStore, SavesThatFailAreReportedOnceUntilOneSucceeds)
    {
        Store s;
        // A folder where the file goes: the rename that replaces it fails.
        fs::create_directory(s.folder.path() / history_file_name);
        s.store.record_text_copy("one");
        s.store.record_text_copy("two");
        ASSERT_TRUE(s.store.save_image("img-1", "bytes")); // its picture is written, the list is not
        EXPECT_EQ(s.texts(), (std::vector<std::string> { "img-1", "two", "one" }));
        ASSERT_TRUE(s.store.flush(std::chrono::seconds(5)));
        ASSERT_EQ(s.failures.size(), 1u);
        EXPECT_FALSE(s.failures.front().empty());

        fs::remove(s.folder.path() / history_file_name);
        s.store.record_text_copy("three");
        EXPECT_NE(s.file().find("\"one\""), std::string::npos) << s.file();
        EXPECT_EQ(s.failures.size(), 1u);

        // Failing again after a save that held: told again, once. Pictures
        // whose folder cannot be made count too, and stay listed until it can.
        fs::remove_all(s.folder.path() / images_folder_name);
        { std::ofstream(s.folder.path() / images_folder_name) << "in the way"; }
        EXPECT_TRUE(s.store.save_image("img-2", "bytes"));
        EXPECT_TRUE(s.store.save_image("img-3", "bytes"));
        ASSERT_TRUE(s.store.flush(std::chrono::seconds(5)));
        EXPECT_EQ(s.failures.size(), 2u);
        EXPECT_EQ(s.texts(), (std::vector<std::string> { "img-3", "img-2", "three", "img-1", "two", "one" }));

        fs::remove(s.folder.path() / images_folder_name);
        s.store.record_text_copy("four");
        EXPECT_NE(s.file().find("\"img-2\""), std::string::npos) << s.file();
        EXPECT_EQ(base::read_whole_file(s.folder.path() / images_folder_name / "img-3.png").value_or(""), "bytes");
        EXPECT_EQ(s.failures.size(), 2u);
    }

    TEST(HistoryStore, EditsSaveAndAnnounceEvenWhenNothingMatched)
    {
        Store s;
        s.store.record_text_copy("keep");
        s.store.toggle_pin(s.store.items().front().id);
        const int before = s.changes;
        s.store.remove("no such id");
        s.store.toggle_pin("no such id");
        s.store.clear_unpinned();
        EXPECT_EQ(s.changes, before + 3);
        EXPECT_EQ(s.texts(), (std::vector<std::string> { "keep" })) << "clear keeps pinned entries";
        EXPECT_TRUE(s.own.sync_key_handled("no such id")) << "a deleted id is not imported again";
    }

    // What the pages are told, so they change one row rather than read
    // the whole list again.
    TEST(HistoryStore, EachChangeSaysWhatChanged)
    {
        Store s;
        using Ids = std::vector<std::string>;
        for (int i = 0; i < 100; ++i) {
            s.now += 1;
            s.store.record_text_copy(fmt::format("{}", i));
        }
        const auto oldest = s.store.items().back().id;
        s.now += 1;
        const std::string large(100'000, 'x');
        s.store.record_text_copy(large);
        auto change = s.announced.back();
        ASSERT_TRUE(change.entry.has_value());
        EXPECT_TRUE(change.top);
        EXPECT_EQ(change.entry->text, preview_text(large)) << "a preview, never the whole text";
        EXPECT_EQ(change.removed, Ids { oldest }) << "the trim's drop is named";

        const auto second = s.store.items()[1];
        s.store.toggle_pin(second.id);
        change = s.announced.back();
        ASSERT_TRUE(change.entry.has_value());
        EXPECT_FALSE(change.top) << "a pin changes the row in place";
        EXPECT_TRUE(change.entry->pinned);
        EXPECT_TRUE(change.removed.empty());

        s.store.remove(second.id);
        EXPECT_EQ(s.announced.back().removed, Ids { second.id });
        EXPECT_FALSE(s.announced.back().entry.has_value());

        s.store.toggle_pin(s.store.items()[0].id);
        s.store.clear_unpinned();
        EXPECT_EQ(s.announced.back().removed.size(), 98u) << "every unpinned entry";
        EXPECT_FALSE(s.announced.back().reload);

        s.store.import_peer_entries({ { "5-abc", PeerEntry { 5, "from a peer" } } });
        EXPECT_TRUE(s.announced.back().reload) << "an import moves several: the list is read again";
    }

    TEST(HistoryStore, ATemplatePasteIsSkippedOnce)
    {
        Store s;
        s.own.remember_template_paste("template text");
        s.store.record_text_copy("template text");
        EXPECT_TRUE(s.store.items().empty());
        EXPECT_EQ(s.changes, 0);
        s.store.record_text_copy("template text");
        EXPECT_EQ(s.texts(), (std::vector<std::string> { "template text" }));
    }

    TEST(HistoryStore, AnUnreadableFileIsKeptAsideNotOverwritten)
    {
        Store s;
        const std::string broken = R"([{"id":"a","text":"pinned and precious","created_ms":1,"pinned":true},{"id":"b"}])";
        s.write_file(broken);
        s.store.load();
        EXPECT_TRUE(s.store.items().empty());
        s.store.record_text_copy("new");
        EXPECT_EQ(base::read_whole_file(s.folder.path() / "clipboard_history.json.unreadable").value_or(""), broken);
        ASSERT_EQ(s.logs.size(), 1u);
        EXPECT_NE(s.logs.front().find("missing field `text`"), std::string::npos) << s.logs.front();
        EXPECT_EQ(s.texts(), (std::vector<std::string> { "new" }));
    }

    // Bytes this process has written so far, through any file.
    std::uint64_t bytes_written()
    {
        std::ifstream io("/proc/self/io");
        std::string key;
        std::uint64_t value = 0;
        while (io >> key >> value)
            if (key == "wchar:")
                return value;
        return 0;
    }

    TEST(HistoryStore, CopiesDoNotWaitForTheDisk)
    {
        Store s;
        // A disk that does not answer: the list's temporary file is a pipe
        // nobody reads yet.
        const fs::path stalled = s.folder.path() / "clipboard_history.json.tmp";
        ASSERT_EQ(mkfifo(stalled.c_str(), 0600), 0);
        auto copies = std::async(std::launch::async, [&] {
            for (int i = 0; i < 10; ++i)
                s.store.record_text_copy(fmt::format("copy {}", i));
        });
        const bool returned = copies.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        // The disk answers: the stalled write reads out (and fails, a pipe
        // cannot be synced); the next change writes the whole list.
        std::thread answer([&] {
            int fd = open(stalled.c_str(), O_RDONLY);
            char chunk[4096];
            while (fd >= 0 && read(fd, chunk, sizeof chunk) > 0) { }
            if (fd >= 0)
                close(fd);
        });
        copies.wait();
        answer.join();
        EXPECT_TRUE(returned) << "a copy waited for the history file to be written";
        s.store.record_text_copy("after");
        auto kept = clip_items_from_json(s.file());
        ASSERT_TRUE(kept.has_value()) << s.file();
        ASSERT_EQ(kept->size(), 11u);
        EXPECT_EQ(kept->front().text, "after");
        EXPECT_EQ(kept->back().text, "copy 0");
    }

    TEST(HistoryStore, ALargeTextIsWrittenOnceBesideTheList)
    {
        Store s;
        std::string large(5u << 20, 'L');
        large += " the end";
        s.store.record_text_copy(large);
        const std::string id = s.store.items().front().id;
        const fs::path body = s.folder.path() / texts_folder_name / (id + ".txt");
        EXPECT_LT(s.file().size(), 8u * 1024) << "the list holds the large text's preview only";
        EXPECT_EQ(base::read_whole_file(body).value_or("").size(), large.size());
        EXPECT_EQ(s.store.items().front().text, preview_text(large));
        struct stat before {};
        ASSERT_EQ(stat(body.c_str(), &before), 0);

        const std::uint64_t start = bytes_written();
        for (int i = 0; i < 10; ++i) {
            s.now += 1;
            s.store.record_text_copy(fmt::format("small {}", i));
            ASSERT_TRUE(s.store.flush(std::chrono::seconds(5)));
        }
        EXPECT_LT(bytes_written() - start, 1u << 20) << "ten small copies beside a 5 MB one";
        s.now += 1;
        s.store.record_text_copy(large);
        ASSERT_TRUE(s.store.flush(std::chrono::seconds(5)));
        struct stat after {};
        ASSERT_EQ(stat(body.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "copied again, the large text moves up unwritten";
        EXPECT_EQ(s.store.items().front().id, id);
        EXPECT_EQ(s.store.items().size(), 11u);

        // Read back as at the next start.
        HistoryStore again(s.folder.path(), s.own, { .now_ms = [] { return std::uint64_t(1); } });
        again.load();
        auto whole = again.content(id);
        ASSERT_TRUE(whole.has_value() && whole->has_value());
        EXPECT_EQ((*whole)->item.text, large) << "a restart gives the whole text back";
        EXPECT_EQ(again.items().front().text, preview_text(large));

        s.store.remove(id);
        s.file();
        EXPECT_FALSE(fs::exists(body)) << "a removed entry's file goes with it";
    }

    TEST(HistoryStore, AKillDuringABurstOfCopiesLeavesAReadableHistory)
    {
        for (int round = 0; round < 5; ++round) {
            testing::ScratchFolder folder;
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                OwnWrites own;
                std::uint64_t now = 1;
                HistoryStore store(folder.path(), own, { .now_ms = [&] { return ++now; } });
                // Now and then a text large enough for a file of its own.
                for (int i = 0;; ++i)
                    store.record_text_copy(
                        fmt::format("copy {} {}", i, std::string(std::size_t(i % 25 == 0 ? 40'000 : i % 700), 'x')));
            }
            const auto file = folder.path() / history_file_name;
            for (int i = 0; i < 2000 && !fs::exists(file); ++i)
                usleep(1000);
            usleep(useconds_t(3000 + round * 7000));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);

            auto text = base::read_text_file(file);
            ASSERT_TRUE(text.has_value()) << "round " << round;
            auto items = stored_clips_from_json(*text);
            ASSERT_TRUE(items.has_value()) << "round " << round << ": " << items.error();
            EXPECT_FALSE(items->empty());
            EXPECT_LE(items->size(), history_limit);
            for (const auto& clip : *items)
                if (clip.text_file)
                    EXPECT_GT(base::read_whole_file(*clip.text_file).value_or("").size(), text_file_threshold_bytes)
                        << "round " << round << ": a file the list names is there, whole";
        }
    }

    // A data disk of its own, 1 MiB, that a filler file makes full.
    class SmallDisk {
    public:
        explicit SmallDisk(const fs::path& where)
            : m_path(where)
        {
            fs::create_directories(m_path);
            m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, "size=1m") == 0;
        }
        ~SmallDisk()
        {
            if (m_mounted)
                ::umount2(m_path.c_str(), MNT_DETACH);
        }
        bool mounted() const { return m_mounted; }
        const fs::path& path() const { return m_path; }
        // Writes until the disk refuses; whether it did.
        bool fill()
        {
            int fd = ::open((m_path / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const std::string block(64 * 1024, 'f');
            bool refused = false;
            for (int i = 0; i < 64 && !refused; ++i)
                refused = ::write(fd, block.data(), block.size()) < ssize_t(block.size());
            ::close(fd);
            return refused;
        }
        void free() { fs::remove(m_path / "filler"); }

    private:
        fs::path m_path;
        bool m_mounted = false;
    };

    // A full data disk: the copies made meanwhile stay in the list, the user
    // is told once, what the file on disk holds stays whole (a picture it
    // names is not deleted), and once space comes back the writer catches
    // up by itself, without waiting for another copy.
    TEST(HistoryStore, AFullDiskKeepsWhatIsStoredSaysSoOnceAndCatchesUpWhenSpaceComesBack)
    {
        ASSERT_TRUE(testing::running_as_root());
        testing::ScratchFolder folder;
        SmallDisk disk(folder.path() / "data");
        ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
        OwnWrites own;
        std::uint64_t now = 1;
        std::vector<std::string> failures;
        HistoryStore store(disk.path(), own,
            { .now_ms = [&] { return ++now; },
                .save_failed = [&](std::string_view error) { failures.emplace_back(error); },
                .save_retry = std::chrono::milliseconds(50) });
        const auto file = disk.path() / history_file_name;
        const auto picture = disk.path() / images_folder_name / "img-1.png";
        auto stored_texts = [&] {
            std::vector<std::string> out;
            auto text = base::read_text_file(file);
            auto clips = text ? stored_clips_from_json(*text) : std::unexpected(std::string("no file"));
            for (const auto& clip : clips.value_or(std::vector<StoredClip> {}))
                out.push_back(clip.item.kind == "image" ? clip.item.id : clip.item.text);
            return out;
        };
        ASSERT_TRUE(store.save_image("img-1", "picture bytes"));
        store.record_text_copy("one");
        ASSERT_TRUE(store.flush(std::chrono::seconds(5)));
        ASSERT_EQ(stored_texts(), (std::vector<std::string> { "one", "img-1" }));

        ASSERT_TRUE(disk.fill());
        store.record_text_copy("two");
        ASSERT_TRUE(store.save_image("img-2", std::string(200'000, 'p')));
        store.record_text_copy(std::string(40'000, 'l')); // a text with a file of its own
        store.remove("img-1");
        ASSERT_TRUE(store.flush(std::chrono::seconds(5)));
        EXPECT_EQ(store.items().size(), 4u) << "copies made on the full disk are gone from the list";
        EXPECT_EQ(stored_texts(), (std::vector<std::string> { "one", "img-1" }));
        EXPECT_TRUE(fs::exists(picture)) << "a picture the stored history names was deleted";
        EXPECT_EQ(failures.size(), 1u);

        disk.free();
        auto caught_up = [&] {
            for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
                if (stored_texts().size() == 4 && !fs::exists(picture))
                    return true;
            return false;
        };
        EXPECT_TRUE(caught_up()) << ::testing::PrintToString(stored_texts());
        auto texts = stored_texts();
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_TRUE(texts[0].starts_with("lll"));
        EXPECT_EQ(std::vector(texts.begin() + 1, texts.end()), (std::vector<std::string> { "img-2", "two", "one" }));
        EXPECT_EQ(base::read_whole_file(disk.path() / images_folder_name / "img-2.png").value_or("").size(), 200'000u);
        // The retries on the full disk said nothing more.
        EXPECT_EQ(failures.size(), 1u);
    }

    // Copies made on a full disk, with the disk freed just before the program
    // ends (no timed retry came meanwhile): the end writes them, and the next
    // start lists every one.
    TEST(HistoryStore, CopiesMadeOnAFullDiskAreThereAfterARestartOnceSpaceCameBack)
    {
        ASSERT_TRUE(testing::running_as_root());
        testing::ScratchFolder folder;
        SmallDisk disk(folder.path() / "data");
        ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
        OwnWrites own;
        std::uint64_t now = 1;
        std::vector<std::string> failures;
        const std::vector<std::string> copied { "img-1", "three", "two", "one" };
        {
            HistoryStore store(disk.path(), own,
                { .now_ms = [&] { return ++now; },
                    .save_failed = [&](std::string_view error) { failures.emplace_back(error); },
                    .save_retry = std::chrono::hours(1) });
            ASSERT_TRUE(disk.fill());
            for (const char* text : { "one", "two", "three" })
                store.record_text_copy(text);
            ASSERT_TRUE(store.save_image("img-1", std::string(100'000, 'p')));
            ASSERT_TRUE(store.flush(std::chrono::seconds(5)));
            EXPECT_EQ(failures.size(), 1u) << "the user is told once";
            std::vector<std::string> listed;
            for (const auto& item : store.items())
                listed.push_back(item.kind == "image" ? item.id : item.text);
            EXPECT_EQ(listed, copied);
            disk.free();
        }
        EXPECT_EQ(failures.size(), 1u);
        HistoryStore again(disk.path(), own, { .now_ms = [&] { return ++now; } });
        again.load();
        std::vector<std::string> listed;
        for (const auto& item : again.items())
            listed.push_back(item.kind == "image" ? item.id : item.text);
        EXPECT_EQ(listed, copied);
        EXPECT_EQ(base::read_whole_file(disk.path() / images_folder_name / "img-1.png").value_or("").size(), 100'000u);
    }

}
}
