#include "platform/accessibility.h"

#include "paths.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/types.h>

namespace orvane::platform {
namespace {

    std::vector<pid_t> pids_in(const std::filesystem::path& file)
    {
        std::vector<pid_t> pids;
        std::ifstream in(file);
        for (pid_t pid = 0; in >> pid;)
            pids.push_back(pid);
        return pids;
    }

    // A helper that is missing, quits, or answers what nobody asked must
    // cost a lookup its answer and nothing more: each question fails with
    // the reason, none waits past the bound, the next question starts a
    // helper afresh, and no helper is left behind, running or unreaped.
    TEST(AccessibilityHelper, AHelperThatFailsCostsTheLookupAndIsReplaced)
    {
        struct Case {
            std::string behaviour;
            std::string error;
        };
        Case const cases[] = {
            { "quits", "the element lookup helper quit" },
            { "garbles", "the element lookup helper's answer was not understood: unknown reply \"yes\"" },
            { "out_of_turn", "the element lookup helper answered out of turn" },
            { "silent", "the element lookup helper did not answer" },
        };
        TopWindow const window { .id = 1, .process_id = 7, .frame = { 0, 0, 100, 100 }, .client = { 0, 0, 100, 100 } };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.behaviour);
            testing::ScratchFolder folder;
            auto pids_file = folder.path() / "pids";
            ::setenv("FAKE_HELPER", c.behaviour.c_str(), 1);
            ::setenv("FAKE_HELPER_PIDS", pids_file.c_str(), 1);
            auto accessibility
                = make_linux_accessibility(orvane::testing::fixtures_dir() + "/element_lookups/fake_helper.sh");
            int const questions = c.behaviour == "silent" ? 1 : 2;
            for (int i = 0; i < questions; ++i) {
                auto root = accessibility->window_root(window);
                ASSERT_FALSE(root);
                EXPECT_EQ(root.error(), c.error);
            }
            accessibility.reset();
            auto pids = pids_in(pids_file);
            EXPECT_EQ(pids.size(), std::size_t(questions)) << "each question after a failure starts a new helper";
            for (pid_t pid : pids)
                EXPECT_NE(::kill(pid, 0), 0) << "helper " << pid << " was left behind";
        }
        ::unsetenv("FAKE_HELPER");
        ::unsetenv("FAKE_HELPER_PIDS");
    }

    TEST(AccessibilityHelper, AMissingHelperIsReportedWhereItWasLookedFor)
    {
        auto accessibility = make_linux_accessibility("/nonexistent/orvane_element_lookups");
        TopWindow const window { .id = 1, .process_id = 7, .frame = { 0, 0, 100, 100 }, .client = { 0, 0, 100, 100 } };
        auto root = accessibility->window_root(window);
        ASSERT_FALSE(root);
        EXPECT_EQ(root.error(), "cannot start /nonexistent/orvane_element_lookups: No such file or directory");
    }

}
}
