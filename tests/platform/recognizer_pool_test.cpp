#include "platform/linux/recognizer_pool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;

    // An engine whose instances are plain allocations, so the pool's loads
    // and releases can be counted.
    struct CountedEngine {
        static inline std::atomic<int> live { 0 };
        static inline std::atomic<int> created { 0 };
        static inline bool fail_init = false;

        static TessBaseAPI* create()
        {
            ++live;
            ++created;
            return reinterpret_cast<TessBaseAPI*>(new char);
        }
        static void destroy(TessBaseAPI* handle)
        {
            --live;
            delete reinterpret_cast<char*>(handle);
        }
        static int init(TessBaseAPI*, const char*, const char*, TessOcrEngineMode, char**, int, char**, char**, size_t, BOOL)
        {
            return fail_init ? -1 : 0;
        }
        static BOOL set_variable(TessBaseAPI*, const char*, const char*) { return 1; }
        static void set_page_seg_mode(TessBaseAPI*, TessPageSegMode) { }
        static void clear(TessBaseAPI*) { }

        static EngineApi api()
        {
            live = 0;
            created = 0;
            fail_init = false;
            EngineApi api;
            api.create = &create;
            api.destroy = &destroy;
            api.init = &init;
            api.set_variable = &set_variable;
            api.set_page_seg_mode = &set_page_seg_mode;
            api.clear = &clear;
            return api;
        }
    };

    bool live_reaches(int count, std::chrono::milliseconds within)
    {
        auto const deadline = std::chrono::steady_clock::now() + within;
        while (CountedEngine::live != count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    TEST(RecognizerPool, CallsInARowShareOneLoadAndAQuietSpellLetsItGo)
    {
        auto const api = CountedEngine::api();
        InstancePool pool(api, 200ms);
        for (int call = 0; call < 3; ++call) {
            auto handle = pool.take("/models", "eng");
            ASSERT_TRUE(handle);
            pool.give_back("eng", *handle);
        }
        EXPECT_EQ(CountedEngine::created, 1);
        EXPECT_EQ(pool.idle_count(), 1u);

        ASSERT_TRUE(live_reaches(0, 5s)) << "the idle instance was kept past the quiet spell";
        EXPECT_EQ(pool.idle_count(), 0u);
        // The next call loads the model again, and the spell starts anew.
        auto handle = pool.take("/models", "eng");
        ASSERT_TRUE(handle);
        EXPECT_EQ(CountedEngine::created, 2);
        pool.give_back("eng", *handle);
        ASSERT_TRUE(live_reaches(0, 5s));
    }

    TEST(RecognizerPool, AnInstanceInUseIsNeverReleasedAndTheRestGoWithThePool)
    {
        auto const api = CountedEngine::api();
        {
            InstancePool pool(api, 50ms);
            auto busy = pool.take("/models", "jpn");
            auto other = pool.take("/models", "eng");
            ASSERT_TRUE(busy && other);
            pool.give_back("eng", *other);
            ASSERT_TRUE(live_reaches(1, 5s));
            std::this_thread::sleep_for(150ms);
            EXPECT_EQ(CountedEngine::live, 1) << "the instance in use was released";
            pool.give_back("jpn", *busy);
            // The pool goes before the spell ends: its instance goes with it.
            InstancePool long_spell(api, 1h);
            auto kept = long_spell.take("/models", "eng");
            ASSERT_TRUE(kept);
            long_spell.give_back("eng", *kept);
        }
        EXPECT_EQ(CountedEngine::live, 0);
    }

    // The index's last file read: the idle instances go at once, long
    // before the quiet spell ends, and the one in use stays.
    TEST(RecognizerPool, AReleaseLetsTheIdleInstancesGoAtOnce)
    {
        auto const api = CountedEngine::api();
        InstancePool pool(api, 1h);
        auto busy = pool.take("/models", "jpn+eng");
        auto idle = pool.take("/models", "jpn+eng");
        ASSERT_TRUE(busy && idle);
        pool.give_back("jpn+eng", *idle);
        pool.release_idle();
        EXPECT_EQ(CountedEngine::live, 1);
        EXPECT_EQ(pool.idle_count(), 0u);
        pool.give_back("jpn+eng", *busy);
        EXPECT_EQ(pool.idle_count(), 1u) << "an instance given back after the release is kept for the next call";
        pool.release_idle();
        EXPECT_EQ(CountedEngine::live, 0);
    }

    // The words of a region are read again by the models alone once every
    // block's pair is back: the load of a model alone lets the idle pairs
    // go, and keeps the pair still in use, the other models alone, and the
    // pairs when an instance of the model is idle already.
    TEST(RecognizerPool, AModelAloneLoadedInPlaceOfTheSetsLetsOnlyTheIdleSetsGo)
    {
        auto const api = CountedEngine::api();
        InstancePool pool(api, InstancePool::never_released);
        auto busy_pair = pool.take("/models", "eng+jpn");
        auto idle_pair = pool.take("/models", "eng+jpn");
        auto other_pair = pool.take("/models", "jpn+eng");
        auto japanese = pool.take("/models", "jpn");
        auto english = pool.take("/models", "eng");
        ASSERT_TRUE(busy_pair && idle_pair && other_pair && japanese && english);
        for (auto [model, handle] : { std::pair { "eng+jpn", *idle_pair }, { "jpn+eng", *other_pair },
                 { "jpn", *japanese }, { "eng", *english } })
            pool.give_back(model, handle);
        ASSERT_EQ(CountedEngine::live, 5);

        auto found = pool.take("/models", "eng", InstancePool::Sharing::one_per_call_instead_of_sets);
        ASSERT_TRUE(found);
        EXPECT_EQ(CountedEngine::live, 5) << "an idle instance was found: nothing needed to go";

        auto loaded = pool.take("/models", "eng", InstancePool::Sharing::one_per_call_instead_of_sets);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(CountedEngine::created, 6);
        // Both idle pairs went; the pair in use, "jpn" alone and the two
        // instances of "eng" stay.
        EXPECT_EQ(CountedEngine::live, 4);
        EXPECT_EQ(pool.idle_count(), 1u);

        for (auto [model, handle] : { std::pair { "eng", *found }, { "eng", *loaded }, { "eng+jpn", *busy_pair } })
            pool.give_back(model, handle);
        pool.release_idle();
        EXPECT_EQ(CountedEngine::live, 0);
    }

    // A process that forks its readers from the models it loaded keeps them
    // for its life: no quiet spell lets them go, and only a release does.
    TEST(RecognizerPool, InstancesNeverReleasedStayUntilAReleaseAsksForThem)
    {
        auto const api = CountedEngine::api();
        InstancePool pool(api, InstancePool::never_released);
        auto handle = pool.take("/models", "eng+jpn");
        ASSERT_TRUE(handle);
        pool.give_back("eng+jpn", *handle);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(CountedEngine::live, 1) << "the kept instance was let go";
        pool.release_idle();
        EXPECT_EQ(CountedEngine::live, 0);
    }

    // Calls at once load an instance each, unless they share one: then a
    // call waits for the one in use and gets it once it is given back.
    TEST(RecognizerPool, CallsThatShareAnInstanceWaitForTheOneInUse)
    {
        auto const api = CountedEngine::api();
        InstancePool pool(api, 1h);
        auto first = pool.take("/models", "jpn");
        ASSERT_TRUE(first);
        auto second = pool.take("/models", "jpn", InstancePool::Sharing::one_per_call);
        ASSERT_TRUE(second);
        EXPECT_EQ(CountedEngine::created, 2);
        pool.give_back("jpn", *second);

        // Both instances are taken: the shared call waits for one of them.
        auto again = pool.take("/models", "jpn");
        ASSERT_TRUE(again);
        std::atomic<bool> got { false };
        std::thread waiter([&] {
            auto shared = pool.take("/models", "jpn", InstancePool::Sharing::one_for_all);
            ASSERT_TRUE(shared);
            got = true;
            pool.give_back("jpn", *shared);
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(got) << "the shared call did not wait for the instance in use";
        pool.give_back("jpn", *first);
        waiter.join();
        EXPECT_TRUE(got);
        EXPECT_EQ(CountedEngine::created, 2) << "the shared call loaded an instance of its own";
        pool.give_back("jpn", *again);

        // With none loaded, a shared call loads one; one that failed to load
        // leaves the next free to try.
        CountedEngine::fail_init = true;
        EXPECT_FALSE(pool.take("/models", "eng", InstancePool::Sharing::one_for_all));
        CountedEngine::fail_init = false;
        auto loaded = pool.take("/models", "eng", InstancePool::Sharing::one_for_all);
        ASSERT_TRUE(loaded);
        pool.give_back("eng", *loaded);
    }

    TEST(RecognizerPool, AModelThatDoesNotLoadIsAnErrorAndLeavesNoInstance)
    {
        auto const api = CountedEngine::api();
        InstancePool pool(api, 1h);
        CountedEngine::fail_init = true;
        auto handle = pool.take("/models", "xyz");
        ASSERT_FALSE(handle);
        EXPECT_EQ(handle.error(), "OCR engine could not load the xyz model from /models");
        EXPECT_EQ(CountedEngine::live, 0);
    }

}
}
