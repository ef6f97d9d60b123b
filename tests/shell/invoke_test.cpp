#include "shell/invoke.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace orvane::shell;

namespace {

struct Answers {
    std::vector<std::pair<bool, std::string>> given;
    InvokeResponder::Deliver deliver()
    {
        return [this](bool ok, std::string text) { given.emplace_back(ok, std::move(text)); };
    }
};

}

TEST(InvokeResponder, FirstAnswerWinsAcrossCopiesAndThreads)
{
    Answers answers;
    {
        InvokeResponder responder(answers.deliver());
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([copy = responder, i] {
                if (i % 2)
                    copy.resolve(std::to_string(i));
                else
                    copy.reject("error " + std::to_string(i));
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_TRUE(responder.answered());
    }
    ASSERT_EQ(answers.given.size(), 1u);
}

TEST(InvokeResponder, DroppedWithoutAnswerRejects)
{
    Answers answers;
    {
        InvokeResponder responder(answers.deliver());
        auto copy = responder;
        EXPECT_FALSE(copy.answered());
    }
    ASSERT_EQ(answers.given.size(), 1u);
    EXPECT_EQ(answers.given[0], (std::pair<bool, std::string> { false, "command ended without an answer" }));

    Answers resolved;
    InvokeResponder { resolved.deliver() }.resolve(R"({"a":1})");
    EXPECT_EQ(resolved.given, (std::vector<std::pair<bool, std::string>> { { true, R"({"a":1})" } }));
}
