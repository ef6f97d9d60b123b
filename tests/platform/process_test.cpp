#include "platform/process.h"
#include "platform/single_instance.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

    // Runs `body` in a child process and returns its exit code.
    template<class Body>
    int in_child(Body body)
    {
        pid_t child = ::fork();
        if (child == 0) {
            body();
            ::_exit(100);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TEST(Process, NewImageStartsWithItsArgumentsAndTheInstanceLockFree)
    {
        testing::ScratchFolder folder;
        auto lock = (folder.path() / "app.lock").string();
        // The restarted program must be able to become the primary instance:
        // the lock this process holds is released by the exec itself.
        int code = in_child([&] {
            auto instance = make_linux_single_instance("app");
            if (instance->acquire(folder.path(), { { "orvane" }, "/" }, {}) != InstanceRole::primary)
                ::_exit(101);
            auto process = make_linux_process();
            process->replace_with("/usr/bin/flock", { "flock", "--nonblock", lock, "/bin/sh", "-c", "exit 7" });
        });
        EXPECT_EQ(code, 7); // flock got the lock and ran the command
    }

    TEST(Process, FailedReplacementReturnsItsReason)
    {
        int code = in_child([] {
            auto text = make_linux_process()->replace_with("/nonexistent/orvane", { "orvane" });
            ::_exit(text == "exec /nonexistent/orvane: No such file or directory" ? 0 : 1);
        });
        EXPECT_EQ(code, 0);
    }

}
}
