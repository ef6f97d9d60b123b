// The monitor's reads of one owner against a scripted clipboard: an owner
// replaced while it was read, one that does not answer, one that has not put
// up its formats yet. Each owner change is a step of the script; each read
// takes the next answer of the current step.

#include "clipboard/monitor.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

namespace orvane::clipboard {
namespace {

    using namespace std::chrono_literals;
    using Answer = std::expected<platform::ClipboardContent, platform::ClipboardReadFailure>;
    using platform::ClipboardReadFailure;

    Answer text_answer(const std::string& text)
    {
        platform::ClipboardContent content;
        content.targets = { "TARGETS", "UTF8_STRING" };
        content.text = text;
        return content;
    }
    Answer protocol_only()
    {
        platform::ClipboardContent content;
        content.targets = { "TARGETS", "TIMESTAMP" };
        return content;
    }

    class ScriptedClipboard final : public platform::ClipboardWatch {
    public:
        std::uint32_t sequence() const override
        {
            ++m_looks;
            return m_sequence.load();
        }
        void set_listener(std::function<void()> changed) override
        {
            std::lock_guard lock(m_mutex);
            m_listener = std::move(changed);
        }
        Answer read(std::chrono::milliseconds) override
        {
            std::lock_guard lock(m_mutex);
            ++m_reads;
            if (m_answers.empty())
                return std::unexpected(ClipboardReadFailure::empty);
            Answer next = m_answers.front();
            if (m_answers.size() > 1)
                m_answers.pop_front();
            return next;
        }
        // A new owner whose reads give `answers` in turn (the last one for good).
        void new_owner(std::deque<Answer> answers)
        {
            std::function<void()> listener;
            {
                std::lock_guard lock(m_mutex);
                m_answers = std::move(answers);
                listener = m_listener;
            }
            ++m_sequence;
            if (listener)
                listener();
        }
        int reads() const
        {
            std::lock_guard lock(m_mutex);
            return m_reads;
        }
        // Every pass asks for the count of owners first.
        int looks() const { return m_looks.load(); }

    private:
        mutable std::atomic<int> m_looks { 0 };
        std::atomic<std::uint32_t> m_sequence { 1 };
        mutable std::mutex m_mutex;
        std::deque<Answer> m_answers;
        std::function<void()> m_listener;
        int m_reads = 0;
    };

    struct Monitored {
        explicit Monitored(MonitorTimings paces = { .settle = 40ms, .read_bound = 100ms })
            : timings(paces)
        {
        }
        MonitorTimings timings;
        testing::ScratchFolder folder;
        ScriptedClipboard clipboard;
        OwnWrites own;
        SequencePaste sequence;
        std::atomic<std::uint64_t> now { 1'700'000'000'000 };
        HistoryStore history { folder.path(), own, { .now_ms = [this] { return ++now; } } };
        SyncFiles sync { folder.path(), own,
            { .now_ms = [this] { return now.load(); },
                .env = [](std::string_view) { return std::optional<std::string>("here"); },
                .english = [] { return true; } } };
        ClipboardMonitor monitor { clipboard, history, sync, own, sequence,
            { .settings = [] { return MonitorSettings {}; }, .now_ms = [this] { return now.load(); } },
            timings };

        std::vector<std::string> texts() const
        {
            std::vector<std::string> out;
            for (const auto& item : history.items())
                out.push_back(item.text);
            return out;
        }
        template<class Test> bool wait_for(Test test, std::chrono::milliseconds bound = 3s)
        {
            auto until = std::chrono::steady_clock::now() + bound;
            while (!test() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
            return test();
        }
    };

    TEST(ClipboardMonitorReads, AnOwnerIsReadAgainOnlyAsTheRulesSay)
    {
        struct Case {
            const char* what;
            std::deque<Answer> answers;
            std::vector<std::string> recorded;
            int reads;
        };
        const Case cases[] = {
            { "replaced while read: the new owner is read at once and kept",
                { std::unexpected(ClipboardReadFailure::changed), text_answer("the newer copy") }, { "the newer copy" }, 2 },
            { "its formats not up yet: read again after the settle",
                { protocol_only(), text_answer("offered at last") }, { "offered at last" }, 2 },
            { "never answering: the first read and three retries, then left alone",
                { std::unexpected(ClipboardReadFailure::busy) }, {}, 4 },
            { "replaced on every read: given up like a silent owner",
                { std::unexpected(ClipboardReadFailure::changed) }, {}, 16 },
        };
        for (const auto& c : cases) {
            Monitored m;
            m.monitor.start();
            std::this_thread::sleep_for(50ms);
            const int before = m.clipboard.reads();
            m.clipboard.new_owner(c.answers);
            EXPECT_TRUE(m.wait_for([&] { return m.clipboard.reads() - before >= c.reads; })) << c.what;
            // Long enough for any further retry to show.
            std::this_thread::sleep_for(300ms);
            m.monitor.stop();
            EXPECT_EQ(m.clipboard.reads() - before, c.reads) << c.what;
            EXPECT_EQ(m.texts(), c.recorded) << c.what;
        }
    }

    // The waits between passes are zero, so a monitor that polled at rest
    // would pass thousands of times while the test waits.
    TEST(ClipboardMonitorReads, AtRestNoPassRunsUntilTheNextOwner)
    {
        Monitored m({ .settle = 0ms, .read_bound = 100ms, .poll = 0ms, .quick = 0ms, .rest = std::chrono::hours(1) });
        m.monitor.start();
        // What the clipboard held at the start is no copy.
        ASSERT_TRUE(m.wait_for([&] { return m.clipboard.reads() > 0; }));
        m.clipboard.new_owner({ text_answer("first") });
        ASSERT_TRUE(m.wait_for([&] { return m.texts() == std::vector<std::string> { "first" }; }));
        ASSERT_TRUE(m.wait_for([&] {
            const int looks = m.clipboard.looks();
            std::this_thread::sleep_for(100ms);
            return m.clipboard.looks() == looks;
        })) << "the passes never came to rest";
        const int reads = m.clipboard.reads();
        m.clipboard.new_owner({ text_answer("second") });
        EXPECT_TRUE(m.wait_for([&] { return m.texts().size() == 2; })) << "an owner change ends the rest at once";
        m.monitor.stop();
        EXPECT_EQ(m.clipboard.reads(), reads + 1);
    }

}
}
