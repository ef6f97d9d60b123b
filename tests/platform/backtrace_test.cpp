#include "platform/backtrace.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace orvane::platform {
namespace {

    [[gnu::noinline]] void throw_from_here()
    {
        throw std::runtime_error("thrown");
    }

    [[gnu::noinline]] void throw_integer_from_here()
    {
        throw 7;
    }

    std::exception_ptr caught(void (*thrower)())
    {
        try {
            thrower();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // The first frame of a throw's stack is the function holding the `throw`,
    // never the code that records it: the panic log names that frame as the
    // place of the failure.
    TEST(ThrowSite, StackStartsAtTheThrowingFunction)
    {
        struct Case {
            const char* name;
            void (*thrower)();
            const char* function;
        };
        const Case cases[] = {
            { "exception class", throw_from_here, "throw_from_here" },
            { "plain value", throw_integer_from_here, "throw_integer_from_here" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto stack = throw_site_stack(caught(c.thrower));
            ASSERT_FALSE(stack.empty());
            auto frames = symbolise(stack);
            ASSERT_FALSE(frames.empty());
            EXPECT_NE(frames.front().function.find(c.function), std::string::npos) << frames.front().function;
            EXPECT_NE(frames.front().file.find("tests/platform/backtrace_test.cpp"), std::string::npos)
                << frames.front().file;
        }
    }

}
}
