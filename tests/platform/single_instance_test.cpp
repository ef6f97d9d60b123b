#include "platform/single_instance.h"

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

    // The kernel's word on who connected decides, not the socket file's mode
    // (which root passes): a primary that runs as another user than its peer
    // turns the peer away unheard, while one of the same user hears it. The
    // primary is told whom it runs as, so no test needs two real users.
    TEST(SingleInstance, OnlyAPeerOfThePrimarysOwnUserIsHeard)
    {
        struct Case {
            std::uint32_t primary_user;
            bool heard;
        };
        const Case cases[] = {
            { current_user(), true },
            { current_user() + 1, false },
            { current_user() == 0 ? 65534u : 0u, false }, // root's peer to another's primary, or the reverse
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.primary_user);
            testing::ScratchFolder folder;
            Inbox inbox;
            auto primary = make_linux_single_instance("app", c.primary_user);
            auto role = primary->acquire(folder.path(), k_first, inbox.handler());
            ASSERT_TRUE(role) << role.error();
            ASSERT_EQ(*role, InstanceRole::primary);
            auto second = make_linux_single_instance("app");
            auto handed = second->acquire(folder.path(), { { "/usr/bin/orvane", "--second" }, "/tmp" }, {}, 1s);
            EXPECT_EQ(handed.has_value(), c.heard) << (handed ? "handed over" : handed.error());
            // A refused peer is dropped unread: its acquire has failed by now.
            EXPECT_EQ(inbox.wait_for(1, c.heard ? 3s : 0ms).size(), c.heard ? 1u : 0u);
        }
    }

}
}
