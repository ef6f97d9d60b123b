// The loopback media server over real sockets: a video element's byte ranges
// come back exactly, and a request without the secret, under another host
// name, for a file outside the opened folders or by another method gets
// nothing of the file; clients that send their headers slowly keep no one
// else out and are closed at their own deadline, and clients that ask and
// then read their answers slowly or not at all give their slots up to a
// player.

#include "shell/media_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <regex>
#include <thread>
#include <vector>

namespace orvane::shell {
namespace {

    namespace fs = std::filesystem;

    struct Folders {
        fs::path base = fs::temp_directory_path() / ("orvane-media-server-" + std::to_string(getpid()));
        fs::path videos = base / "videos";
        fs::path elsewhere = base / "elsewhere";
        std::string bytes;
        Folders()
        {
            fs::create_directories(videos);
            fs::create_directories(elsewhere);
            for (int i = 0; i < 300000; ++i)
                bytes += static_cast<char>('a' + i % 26);
            std::ofstream(videos / "take 1.mp4", std::ios::binary) << bytes;
            std::ofstream(elsewhere / "secret.txt") << "private";
            fs::create_symlink(elsewhere / "secret.txt", videos / "link.mp4");
        }
        ~Folders() { fs::remove_all(base); }
    };

    using namespace std::chrono_literals;

    // A socket connected to 127.0.0.1:`port`, or -1.
    int connect_to(int port)
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    int port_of(MediaServer const& server)
    {
        return std::stoi(server.base_url().substr(std::string("http://127.0.0.1:").size()));
    }

    // Sends `request` to 127.0.0.1:`port` and reads the whole answer.
    std::string ask(int port, std::string const& request)
    {
        int fd = connect_to(port);
        if (fd < 0)
            return "no connection";
        (void)!send(fd, request.data(), request.size(), 0);
        std::string answer;
        char buffer[65536];
        for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
        close(fd);
        return answer;
    }

    std::string body_of(std::string const& answer)
    {
        auto at = answer.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : answer.substr(at + 4);
    }

    TEST(MediaServer, AnswersRangesOnlyToItsSecretAndHostAndOnlyInsideTheRoots)
    {
        Folders folders;
        LocalRoots roots;
        ASSERT_TRUE(roots.allow(folders.videos.string()).has_value());
        MediaServer server(roots);
        std::smatch parts;
        auto const base = server.base_url();
        ASSERT_TRUE(std::regex_match(base, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)/([0-9a-f]{64}))"))) << base;
        int const port = std::stoi(parts[1]);
        std::string const secret = parts[2];
        std::string const host = "127.0.0.1:" + std::to_string(port);
        std::string const video = "/" + secret + folders.videos.string() + "/take%201.mp4";

        struct Case {
            const char* what;
            std::string request;
            int status;
            std::string body;
        };
        auto get = [&](std::string const& target, std::string const& headers = "") {
            return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers + "\r\n";
        };
        const Case cases[] = {
            { "a bounded range", get(video, "Range: bytes=100-199\r\n"), 206, folders.bytes.substr(100, 100) },
            { "an open range, as a player seeks", get(video, "range: bytes=250000-\r\n"), 206, folders.bytes.substr(250000) },
            { "the whole file", get(video), 200, folders.bytes },
            { "a head request", "HEAD " + video + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 200, "" },
            { "no secret", get(folders.videos.string() + "/take%201.mp4"), 404, "not found" },
            { "a wrong secret", get("/" + std::string(64, '0') + folders.videos.string() + "/take%201.mp4"), 404,
                "not found" },
            { "another host name", "GET " + video + " HTTP/1.1\r\nHost: rebound.example:" + std::to_string(port) + "\r\n\r\n",
                403, "wrong host" },
            { "outside the roots", get("/" + secret + folders.elsewhere.string() + "/secret.txt"), 403, "" },
            { "a link out of the roots", get("/" + secret + folders.videos.string() + "/link.mp4"), 403, "" },
            { "a climb out of the roots", get("/" + secret + folders.videos.string() + "/../elsewhere/secret.txt"), 403, "" },
            { "another method", "POST " + video + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 405, "only GET and HEAD" },
            { "past the end", get(video, "Range: bytes=300000-\r\n"), 416, "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.what);
            auto const answer = ask(port, c.request);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << answer.substr(0, 200);
            EXPECT_EQ(answer.find("private"), std::string::npos);
            if (!c.body.empty() || c.status < 400) {
                EXPECT_EQ(body_of(answer), c.body);
            }
        }
        EXPECT_NE(ask(port, get(video, "Range: bytes=0-9\r\n")).find("Content-Range: bytes 0-9/300000"),
            std::string::npos);
    }

    TEST(MediaServer, StopsWhileAPlayerHoldsAConnection)
    {
        Folders folders;
        LocalRoots roots;
        ASSERT_TRUE(roots.allow(folders.videos.string()).has_value());
        int port = 0;
        int idle = socket(AF_INET, SOCK_STREAM, 0);
        {
            MediaServer server(roots);
            port = std::stoi(server.base_url().substr(std::string("http://127.0.0.1:").size()));
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            // The connection sends nothing: the server's end must not wait for it.
        }
        close(idle);
        EXPECT_EQ(ask(port, "GET / HTTP/1.1\r\n\r\n"), "no connection");
    }

    // Clients that each send a byte of their headers now and then, as a
    // slow network or a hostile page would, until `stop`.
    class Tricklers {
    public:
        Tricklers(int port, int count)
        {
            for (int k = 0; k < count; ++k)
                m_sockets.push_back(connect_to(port));
            m_thread = std::thread([this] {
                std::string const head = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
                for (std::size_t at = 0; !m_stop && at < 200; ++at) {
                    for (int fd : m_sockets)
                        (void)!send(fd, at < head.size() ? &head[at] : "a", 1, MSG_NOSIGNAL);
                    std::this_thread::sleep_for(50ms);
                }
            });
        }
        ~Tricklers()
        {
            m_stop = true;
            m_thread.join();
            for (int fd : m_sockets)
                close(fd);
        }
        bool all_connected() const { return std::ranges::none_of(m_sockets, [](int fd) { return fd < 0; }); }
        std::vector<int> const& sockets() const { return m_sockets; }

    private:
        std::vector<int> m_sockets;
        std::atomic<bool> m_stop = false;
        std::thread m_thread;
    };

    TEST(MediaServer, SixteenClientsSendingHeadersSlowlyKeepNoPlayerOut)
    {
        Folders folders;
        LocalRoots roots;
        ASSERT_TRUE(roots.allow(folders.videos.string()).has_value());
        MediaServer server(roots);
        int const port = port_of(server);
        auto const secret = server.base_url().substr(server.base_url().rfind('/') + 1);
        Tricklers slow(port, 16);
        ASSERT_TRUE(slow.all_connected());
        auto const answer = ask(port,
            "GET /" + secret + folders.videos.string() + "/take%201.mp4 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                + "\r\nRange: bytes=0-9\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 206 ")) << "the player got: '" << answer.substr(0, 200) << "'";
        EXPECT_EQ(body_of(answer), folders.bytes.substr(0, 10));
    }

    TEST(MediaServer, AHeadStillIncompleteAtItsDeadlineIsClosedUnanswered)
    {
        Folders folders;
        LocalRoots roots;
        ASSERT_TRUE(roots.allow(folders.videos.string()).has_value());
        MediaServer server(roots, { .head_deadline = 500ms });
        Tricklers slow(port_of(server), 1);
        ASSERT_TRUE(slow.all_connected());
        // Still trickling when the deadline passes: the server closes its
        // end without a word, well before the trickle would have ended.
        pollfd closed { slow.sockets().front(), POLLIN, 0 };
        ASSERT_EQ(poll(&closed, 1, 5000), 1) << "the connection was still open after 5 s";
        char byte = 0;
        EXPECT_LE(recv(slow.sockets().front(), &byte, 1, 0), 0) << "the server answered an incomplete head";
    }

    // Clients that each ask for the whole of `target` and then read it at
    // `bytes_per_second` (0: not at all), until they go.
    class SlowReaders {
    public:
        SlowReaders(int port, std::string const& request, int count, int bytes_per_second)
        {
            for (int k = 0; k < count; ++k) {
                int fd = socket(AF_INET, SOCK_STREAM, 0);
                // A small window, so the server's sending stalls soon.
                int window = 4096;
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
                sockaddr_in address {};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                m_sockets.push_back(fd);
            }
            if (bytes_per_second > 0)
                m_thread = std::thread([this, bytes_per_second] {
                    while (!m_stop) {
                        for (int fd : m_sockets) {
                            char byte;
                            (void)!recv(fd, &byte, 1, MSG_DONTWAIT);
                        }
                        std::unique_lock lock(m_mutex);
                        m_wake.wait_for(lock, std::chrono::milliseconds(1000 / bytes_per_second), [this] { return m_stop.load(); });
                    }
                });
        }
        ~SlowReaders()
        {
            m_stop = true;
            m_wake.notify_all();
            if (m_thread.joinable())
                m_thread.join();
            for (int fd : m_sockets)
                close(fd);
        }
        // Whether every one has begun to get its answer within `bound`.
        bool all_served_within(std::chrono::milliseconds bound) const
        {
            auto const until = std::chrono::steady_clock::now() + bound;
            for (int fd : m_sockets) {
                pollfd answer { fd, POLLIN, 0 };
                auto const left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                if (poll(&answer, 1, int(std::max<long long>(left.count(), 0))) != 1)
                    return false;
            }
            return true;
        }

    private:
        std::vector<int> m_sockets;
        std::atomic<bool> m_stop = false;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::thread m_thread;
    };

    TEST(MediaServer, ClientsThatReadTheirAnswersSlowlyGiveTheirSlotsToAPlayer)
    {
        Folders folders;
        // Far more than the sockets' buffers hold, so a reader that stops
        // holds its sending up. Sparse: it takes no disk.
        fs::resize_file(folders.videos / "take 1.mp4", std::uintmax_t(256) << 20);
        LocalRoots roots;
        ASSERT_TRUE(roots.allow(folders.videos.string()).has_value());
        struct Case {
            const char* what;
            MediaServerLimits limits;
            int bytes_per_second;
        };
        const Case cases[] = {
            { "readers that read nothing", {}, 0 },
            { "readers that read a byte a second", {}, 1 },
            { "readers dropped at the write deadline", { .write_deadline = 1s, .yield_after = 1h }, 0 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.what);
            MediaServer server(roots, c.limits);
            int const port = port_of(server);
            auto const request = "GET /" + server.base_url().substr(server.base_url().rfind('/') + 1)
                + folders.videos.string() + "/take%201.mp4 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
            SlowReaders slow(port, request + "\r\n", 16, c.bytes_per_second);
            ASSERT_TRUE(slow.all_served_within(10s)) << "the sixteen were not all being served";
            // The player's answer comes once a slot is free; a server that
            // kept the slots would close it unanswered, or keep it until its
            // head deadline.
            int player = connect_to(port);
            ASSERT_GE(player, 0);
            timeval bound { 15, 0 };
            setsockopt(player, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            auto const range = request + "Range: bytes=0-9\r\n\r\n";
            (void)!send(player, range.data(), range.size(), MSG_NOSIGNAL);
            std::string answer;
            char buffer[4096];
            for (ssize_t got; (got = recv(player, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(got));
            close(player);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 206 ")) << "the player got: '" << answer.substr(0, 200) << "'";
            EXPECT_EQ(body_of(answer), folders.bytes.substr(0, 10));
        }
    }

}
}
