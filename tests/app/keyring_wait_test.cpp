// The real program on a desktop whose keyring takes calls and never answers
// them (a keyring whose prompt waits for no one): the commands that store a
// secret wait for it off the command workers, and neither the other commands
// nor the quit may wait with them.

#include "app/process_support.h"
#include "needs.h"
#include "platform/secret_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;

    TEST(KeyringWait, StoreCallsToASilentKeyringLeaveTheWorkersFreeAndDoNotHoldTheQuit)
    {
        ASSERT_TRUE(testing::display_available());
        testing::SilentSecretService keyring;
        ASSERT_TRUE(keyring.ok());
        Home home;
        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en", "ORVANE_TEST_TRANSPORT=1" });
        ProgramTransport transport(app);
        ASSERT_TRUE(transport.ok()) << app.error_output();
        ASSERT_TRUE(wait_until([&] { return transport.call("list_library_subfolders").starts_with("200 "); }, 30s))
            << app.error_output();

        // As many secret-storing calls at once as there are command workers.
        const std::pair<const char*, const char*> stores[] = {
            { "set_vlc_password", R"({"password":"first-pw"})" },
            { "set_vlc_password", R"({"password":"second-pw"})" },
            { "set_translate_key", R"({"engine":"deepl","key":"k1:fx"})" },
            { "set_translate_key", R"({"engine":"google","key":"k2"})" },
        };
        std::vector<std::future<std::string>> answers;
        for (auto [command, payload] : stores)
            answers.push_back(std::async(std::launch::async, [&transport, command, payload] {
                return transport.call(command, payload);
            }));

        // The other commands are answered while every one of those waits:
        // the keyring holds none of the workers. Several one after the
        // other, so that the later ones come after the waiting calls.
        auto pending = [&] {
            return std::ranges::count_if(answers, [](auto& answer) { return answer.wait_for(0s) != std::future_status::ready; });
        };
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(transport.call("list_library_subfolders").starts_with("200 "));
        EXPECT_EQ(pending(), 4) << "another command waited until the keyring let a worker go";

        // The calls queued behind the one the keyring holds give up first,
        // with a plain text, while that one still waits out its bound.
        auto answered = [&] {
            std::vector<std::string> texts;
            for (auto& answer : answers)
                if (answer.valid() && answer.wait_for(0s) == std::future_status::ready)
                    texts.push_back(answer.get());
            return texts;
        };
        std::vector<std::string> texts;
        EXPECT_TRUE(wait_until(
            [&] {
                for (auto& text : answered())
                    texts.push_back(text);
                return !texts.empty();
            },
            15s))
            << "no secret-storing call answered";
        for (const auto& text : texts)
            EXPECT_NE(text.find("The keyring did not answer"), std::string::npos) << text;

        // Another command is answered meanwhile.
        EXPECT_TRUE(wait_until([&] { return transport.call("list_library_subfolders").starts_with("200 "); }, 10s))
            << "every command worker waits on the keyring";

        // The quit does not wait out the call the keyring holds.
        ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
        EXPECT_EQ(app.wait(10s), 0) << app.error_output();
    }

}
}
