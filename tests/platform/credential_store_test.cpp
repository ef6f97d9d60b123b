#include "platform/credential_store.h"

#include "platform/fakes.h"
#include "platform/secret_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

    using testing::PrivateSecretService;
    using testing::SilentSecretService;
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    // The error a call answered (empty for a success) and how long it took.
    struct Answer {
        std::string error;
        Clock::duration took;
    };

    std::future<Answer> ask_async(std::function<std::expected<void, std::string>()> call)
    {
        return std::async(std::launch::async, [call = std::move(call)] {
            auto const start = Clock::now();
            auto outcome = call();
            return Answer { outcome ? std::string() : outcome.error(), Clock::now() - start };
        });
    }

    std::expected<void, std::string> as_void(std::expected<std::optional<std::string>, std::string> read)
    {
        if (!read)
            return std::unexpected(read.error());
        return {};
    }

    TEST(CredentialStore, WritesReadsReplacesAndRemovesEntriesOfTheSecretService)
    {
        PrivateSecretService service;
        ASSERT_TRUE(service.ok()) << "dbus-daemon and gnome-keyring-daemon are needed";
        auto store = make_linux_credential_store();
        const std::string_view s = "dev.merrow.velstrand";

        auto missing = store->read(s, "deepl_api_key");
        ASSERT_TRUE(missing) << missing.error();
        EXPECT_FALSE(*missing);

        ASSERT_TRUE(store->write(s, "deepl_api_key", "first:fx"));
        ASSERT_TRUE(store->write(s, "deepl_api_key", "  second  "));
        ASSERT_TRUE(store->write(s, "google_api_key", "g"));
        EXPECT_EQ(store->read(s, "deepl_api_key").value(), "  second  ");
        EXPECT_EQ(store->read(s, "google_api_key").value(), "g");
        EXPECT_FALSE(store->read("another.service", "deepl_api_key").value()) << "entries are per service";

        ASSERT_TRUE(store->remove(s, "deepl_api_key"));
        EXPECT_FALSE(store->read(s, "deepl_api_key").value());
        EXPECT_TRUE(store->remove(s, "deepl_api_key")) << "removing a missing entry succeeds";
        EXPECT_EQ(store->read(s, "google_api_key").value(), "g");
    }


    // Calls that arrive together at a keyring that never answers: the first
    // is cancelled at the answer bound, the ones queued behind it give up
    // once it has held the keyring for the turn bound, and each says why.
    TEST(CredentialStore, CallsToAKeyringThatNeverAnswersEndAtTheirBoundWithAPlainText)
    {
        SilentSecretService keyring;
        ASSERT_TRUE(keyring.ok());
        auto store = make_linux_credential_store({ .answer = 1500ms, .turn = 500ms });
        const std::string_view s = "dev.merrow.velstrand";
        struct Case {
            const char* name;
            std::function<std::expected<void, std::string>()> call;
        };
        const Case cases[] = {
            { "write", [&] { return store->write(s, "vlc_http_password", "pw"); } },
            { "second write", [&] { return store->write(s, "deepl_api_key", "key"); } },
            { "read", [&] { return as_void(store->read(s, "deepl_api_key")); } },
            { "remove", [&] { return store->remove(s, "google_api_key"); } },
        };
        std::vector<std::future<Answer>> answers;
        for (const auto& c : cases)
            answers.push_back(ask_async(c.call));
        for (std::size_t i = 0; i < answers.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            ASSERT_EQ(answers[i].wait_for(20s), std::future_status::ready) << "the call still waits on the keyring";
            auto answer = answers[i].get();
            EXPECT_EQ(answer.error, keyring_silent);
            // Well under the bus's own 25 s: the store's bound ended the wait.
            EXPECT_LT(answer.took, 10s);
        }

        // The cancelled call left the store's thread free for the next one,
        // which is bounded the same way.
        auto later = ask_async([&] { return store->write(s, "vlc_http_password", "pw"); });
        ASSERT_EQ(later.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(later.get().error, keyring_silent);
    }

    // The program's end does not wait out a bound: a call that waits on the
    // keyring answers at once, and a later call answers without asking it.
    TEST(CredentialStore, ReleasingTheWaitsAnswersWaitingAndLaterCallsAtOnce)
    {
        SilentSecretService keyring;
        ASSERT_TRUE(keyring.ok());
        auto store = make_linux_credential_store({ .answer = 10min, .turn = 10min });
        const std::string_view s = "dev.merrow.velstrand";
        auto waiting = ask_async([&] { return store->write(s, "vlc_http_password", "pw"); });
        EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout) << "the silent keyring answered";

        release_keyring_waits();
        ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready) << "the call still waits on the keyring";
        EXPECT_EQ(waiting.get().error, keyring_silent);
        auto later = ask_async([&] { return as_void(store->read(s, "vlc_http_password")); });
        ASSERT_EQ(later.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(later.get().error, keyring_silent);
    }

}
}
