#include "ocr/translate_keys.h"

#include "translate_support.h"

#include <gtest/gtest.h>

namespace orvane::ocr {
namespace {

    using testing::MemoryCredentialStore;

    TEST(TranslateKeys, EngineNamesMapExactlyOntoTheirAccounts)
    {
        const std::pair<std::string, std::string> cases[] = {
            { "google", "google_api_key" },
            { "azure", "azure_api_key" },
            { "libre", "libre_api_key" },
            { "deepl", "deepl_api_key" },
            { "DeepL", "deepl_api_key" },
            { "Google", "deepl_api_key" },
            { "", "deepl_api_key" },
        };
        for (const auto& [engine, account] : cases)
            EXPECT_EQ(key_account_for_engine(engine), account) << engine;
    }

    TEST(TranslateKeys, SetTrimsStoresAndCachesAndABlankKeyDeletes)
    {
        MemoryCredentialStore store;
        TranslateKeys keys(&store);
        ASSERT_TRUE(keys.set_key("google", "  k \u3000"));
        EXPECT_EQ(store.entry("google_api_key"), "k");
        int reads = store.reads();
        EXPECT_TRUE(keys.has_key("google"));
        EXPECT_EQ(store.reads(), reads) << "answered from the cache";

        ASSERT_TRUE(keys.set_key("google", "   "));
        EXPECT_FALSE(store.entry("google_api_key"));
        EXPECT_FALSE(keys.has_key("google"));
        EXPECT_TRUE(keys.set_key("azure", "")) << "deleting a missing entry succeeds";
    }

    TEST(TranslateKeys, ReadsKeepStoredSpacesButTreatBlankOrUnreadableAsNone)
    {
        MemoryCredentialStore store;
        store.put("deepl_api_key", "  spaced  ");
        store.put("azure_api_key", " \t ");
        TranslateKeys keys(&store);
        EXPECT_EQ(keys.read("deepl_api_key"), "  spaced  ");
        EXPECT_FALSE(keys.read("azure_api_key"));

        // A failed read is remembered as no key until the key is set again.
        MemoryCredentialStore locked;
        locked.put("libre_api_key", "later");
        locked.set_unreachable(true);
        TranslateKeys cached(&locked);
        EXPECT_FALSE(cached.has_key("libre"));
        locked.set_unreachable(false);
        EXPECT_FALSE(cached.has_key("libre"));
        ASSERT_TRUE(cached.set_key("libre", "fresh"));
        EXPECT_EQ(cached.read("libre_api_key"), "fresh");
    }

    TEST(TranslateKeys, StoreFailuresKeepTheOldEntryAndSayWhy)
    {
        MemoryCredentialStore store;
        store.put("deepl_api_key", "old");
        store.set_max_secret_bytes(8);
        TranslateKeys keys(&store);
        auto refused = keys.set_key("deepl", std::string(20, 'k'));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "failed to store key: secret refused by the store");
        EXPECT_EQ(keys.read("deepl_api_key"), "old");

        store.set_unreachable(true);
        EXPECT_EQ(keys.set_key("deepl", "").error(), "failed to clear key: store is locked");

        TranslateKeys none(nullptr);
        EXPECT_FALSE(none.has_key("deepl"));
        EXPECT_TRUE(none.set_key("deepl", "k").error().starts_with("credential store unavailable: "));
    }

}
}
