#include "platform/single_instance.h"

#include "needs.h"
#include "platform/fakes.h"

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;

    // Collects the starts a primary receives, for a test to wait on.
    class Inbox {
    public:
        SecondStartHandler handler()
        {
            return [this](SecondStart start) {
                std::lock_guard lock(m_mutex);
                m_starts.push_back(std::move(start));
                m_changed.notify_all();
            };
        }
        std::vector<SecondStart> wait_for(std::size_t count, std::chrono::milliseconds bound = 3s)
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, bound, [&] { return m_starts.size() >= count; });
            return m_starts;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::vector<SecondStart> m_starts;
    };

    const SecondStart k_first { { "/usr/bin/orvane" }, "/" };

    TEST(SingleInstance, SecondStartHandsItsArgumentsToThePrimary)
    {
        testing::ScratchFolder folder;
        Inbox inbox;
        auto primary = make_linux_single_instance("app");
        auto role = primary->acquire(folder.path(), k_first, inbox.handler());
        ASSERT_TRUE(role) << role.error();
        EXPECT_EQ(*role, InstanceRole::primary);

        // Arguments are carried byte for byte: spaces, line breaks, empty
        // arguments, non-ASCII text and bytes that are not UTF-8.
        const SecondStart starts[] = {
            { { "/usr/bin/orvane", "--quit" }, "/home/someone" },
            { { "/usr/bin/orvane", "", "a b\nc", "写真.png", std::string("\xff\xfe", 2) },
                "/tmp/dir with space" },
        };
        for (const auto& start : starts) {
            auto second = make_linux_single_instance("app");
            auto handed = second->acquire(folder.path(), start, {});
            ASSERT_TRUE(handed) << handed.error();
            EXPECT_EQ(*handed, InstanceRole::handed_over);
        }
        auto received = inbox.wait_for(2);
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[0], starts[0]);
        EXPECT_EQ(received[1], starts[1]);

        // The lock and the socket are private to the user.
        struct stat info { };
        ASSERT_EQ(::stat((folder.path() / "app.sock").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat((folder.path() / "app.lock").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    TEST(SingleInstance, StaleSocketOfAnEndedRunIsReplaced)
    {
        testing::ScratchFolder folder;
        {
            Inbox ignored;
            auto earlier = make_linux_single_instance("app");
            ASSERT_TRUE(earlier->acquire(folder.path(), k_first, ignored.handler()));
        }
        // A crashed run leaves its socket file behind; a plain file stands in.
        {
            std::ofstream((folder.path() / "app.sock").string()) << "left over";
        }
        Inbox inbox;
        auto primary = make_linux_single_instance("app");
        auto role = primary->acquire(folder.path(), k_first, inbox.handler());
        ASSERT_TRUE(role) << role.error();
        EXPECT_EQ(*role, InstanceRole::primary);
        auto second = make_linux_single_instance("app");
        EXPECT_EQ(second->acquire(folder.path(), k_first, {}).value_or(InstanceRole::none),
            InstanceRole::handed_over);
        EXPECT_EQ(inbox.wait_for(1).size(), 1u);
    }

    TEST(SingleInstance, MalformedPeerIsDroppedAndServingGoesOn)
    {
        testing::ScratchFolder folder;
        Inbox inbox;
        auto primary = make_linux_single_instance("app");
        ASSERT_TRUE(primary->acquire(folder.path(), k_first, inbox.handler()));

        int raw = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (folder.path() / "app.sock").c_str());
        ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const char junk[] = "not a start message";
        ASSERT_GT(::send(raw, junk, sizeof junk, MSG_NOSIGNAL), 0);
        ::shutdown(raw, SHUT_WR);
        char answer[8];
        EXPECT_EQ(::recv(raw, answer, sizeof answer, 0), 0); // closed without an acknowledgement
        ::close(raw);

        auto second = make_linux_single_instance("app");
        EXPECT_EQ(second->acquire(folder.path(), k_first, {}).value_or(InstanceRole::none),
            InstanceRole::handed_over);
        auto received = inbox.wait_for(1);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], k_first);
    }

    // Connections that say nothing, as a hung earlier start or a stray
    // client leaves them: more of them than the primary reads side by side.
    TEST(SingleInstance, SilentConnectionsDoNotHoldUpASecondStart)
    {
        testing::ScratchFolder folder;
        Inbox inbox;
        auto primary = make_linux_single_instance("app");
        ASSERT_TRUE(primary->acquire(folder.path(), k_first, inbox.handler()));

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (folder.path() / "app.sock").c_str());
        std::vector<int> silent;
        for (int i = 0; i < 20; ++i) {
            int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
            silent.push_back(raw);
        }
        const SecondStart start { { "/usr/bin/orvane", "--quit" }, "/" };
        auto second = make_linux_single_instance("app");
        auto handed = second->acquire(folder.path(), start, {}, 1500ms);
        ASSERT_TRUE(handed) << handed.error();
        EXPECT_EQ(*handed, InstanceRole::handed_over);
        auto received = inbox.wait_for(1);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], start);
        for (int raw : silent)
            ::close(raw);
    }

    TEST(SingleInstance, SilentLockHolderEndsTheWaitAtTheBound)
    {
        testing::ScratchFolder folder;
        int lock = ::open((folder.path() / "app.lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        auto start = std::chrono::steady_clock::now();
        auto second = make_linux_single_instance("app");
        auto result = second->acquire(folder.path(), k_first, {}, 300ms);
        EXPECT_FALSE(result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        ::close(lock);
    }

    // The primary runs as another user; this process (root) connects and must
    // be turned away by the peer check alone, since root passes the file mode.
    TEST(SingleInstance, PeerOfAnotherUserIsRefused)
    {
        ASSERT_TRUE(testing::running_as_root()) << "to run a primary as another user";
        testing::ScratchFolder folder;
        constexpr uid_t nobody = 65534;
        ASSERT_EQ(::chown(folder.path().c_str(), nobody, nobody), 0);
        int ready[2];
        int report[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(report), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(2);
            Inbox inbox;
            auto primary = make_linux_single_instance("app");
            if (!primary->acquire(folder.path(), k_first, inbox.handler()))
                ::_exit(3);
            char byte = 'r';
            [[maybe_unused]] auto w1 = ::write(ready[1], &byte, 1);
            char received = inbox.wait_for(1, 1500ms).empty() ? 'n' : 'y';
            [[maybe_unused]] auto w2 = ::write(report[1], &received, 1);
            ::_exit(0);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        auto second = make_linux_single_instance("app");
        auto result = second->acquire(folder.path(), k_first, {}, 1s);
        EXPECT_FALSE(result);
        char received = 0;
        ASSERT_EQ(::read(report[0], &received, 1), 1);
        EXPECT_EQ(received, 'n');
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : { ready[0], ready[1], report[0], report[1] })
            ::close(fd);
    }

}
}
