#include "players/player_protocols.h"

#include "players/player_support.h"
#include "needs.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orvane::players {
namespace {

    using namespace std::chrono_literals;
    using Secs = std::optional<std::uint64_t>;
    using Text = std::optional<std::string>;

    TEST(PlayerProtocols, EntitiesAndPages)
    {
        EXPECT_EQ(unescape_html_entities("a &amp; b &lt;c&gt; &quot;d&quot; &#39;e&#39; &nbsp; &amp;lt;"),
            "a & b <c> \"d\" 'e' &nbsp; &lt;");

        const std::string p_form = R"(<p id="filepath">C:\Videos\Trip\movie.mkv</p><p id="file"> A &amp; B.mkv </p>)"
                                   R"(<p id="empty">  </p>)";
        const std::string table_form = R"(<tr><td>filepath</td><td class="v">/home/u/Trip/movie.mkv</td></tr>)";
        EXPECT_EQ(mpc_page_value(p_form, "filepath"), Text(R"(C:\Videos\Trip\movie.mkv)"));
        EXPECT_EQ(mpc_page_value(p_form, "file"), Text("A & B.mkv"));
        EXPECT_EQ(mpc_page_value(p_form, "empty"), Text());
        EXPECT_EQ(mpc_page_value(table_form, "filepath"), Text("/home/u/Trip/movie.mkv"));
        EXPECT_EQ(mpc_page_value(table_form, "file"), Text());

        struct Case {
            std::string_view what;
            std::string page;
            Secs seconds;
        };
        const Case mpc[] = {
            { "milliseconds", R"(<p id="position">83000</p>)", 83 },
            { "under a second: the clock text", R"(<p id="position">400</p><p id="positionstring">00:01:23</p>)", 83 },
            { "under a second without clock text", R"(<p id="position">400</p>)", 0 },
            { "table form", R"(<td>position</td><td>5000</td>)", 5 },
            { "hours", R"(<p id="positionstring">1:02:03</p>)", 3723 },
            { "an empty piece", R"(<p id="positionstring">1::03</p>)", Secs() },
            { "four pieces", R"(<p id="positionstring">1:2:3:4</p>)", Secs() },
            { "neither", "<html>nothing</html>", Secs() },
            { "beyond 64 bits falls to the clock text",
                R"(<p id="position">99999999999999999999999</p><p id="positionstring">0:07</p>)", 7 },
        };
        for (const auto& c : mpc)
            EXPECT_EQ(mpc_position_secs(c.page), c.seconds) << c.what;

        const Case vlc[] = {
            { "plain", "<root><time>83</time></root>", 83 },
            { "spaces and a plus", "<time> +84 </time>", 84 },
            { "a lone plus", "<time>+</time>", Secs() },
            { "negative", "<time>-1</time>", Secs() },
            { "a fraction", "<time>8.5</time>", Secs() },
            { "beyond 64 bits", "<time>18446744073709551616</time>", Secs() },
            { "none", "<root/>", Secs() },
        };
        for (const auto& c : vlc)
            EXPECT_EQ(vlc_time_secs(c.page), c.seconds) << c.what;
        EXPECT_EQ(vlc_page_file_name("<info name='filename'>Tom &amp; Jerry.mkv</info>"), Text("Tom & Jerry.mkv"));
        EXPECT_EQ(vlc_page_file_name(R"(<info name='filename'> </info><info name="filename">b.mkv</info>)"),
            Text("b.mkv"));
        EXPECT_EQ(vlc_page_file_name("<info name='title'>x</info>"), Text());

        EXPECT_EQ(vlc_authorization("pw"), "Basic OnB3");
        EXPECT_EQ(vlc_status_url(0), "http://127.0.0.1:8080/requests/status.xml");
        EXPECT_EQ(vlc_status_url(9090), "http://127.0.0.1:9090/requests/status.xml");
    }

    TEST(PlayerProtocols, MpvReplyLines)
    {
        const std::string event = R"({"event":"playback-restart"})"
                                  "\n";
        struct Case {
            std::string_view what;
            std::string received;
            Secs seconds;
        };
        const Case positions[] = {
            { "a fraction is truncated", R"({"data":83.9,"request_id":71,"error":"success"})", 83 },
            { "an integer", R"({"data":83,"request_id":71,"error":"success"})", 83 },
            { "negative gives 0", R"({"data":-2.5,"request_id":71,"error":"success"})", 0 },
            { "beyond 64 bits gives the maximum", R"({"data":1e30,"request_id":71})", UINT64_MAX },
            { "null is skipped", "{\"data\":null,\"request_id\":71}\r\n{\"data\":5.0,\"request_id\":71}\n", 5 },
            { "events before the reply", event + R"({"data":12.5,"request_id":71})" "\n", 12 },
            { "another request's reply", R"({"data":9.0,"request_id":72})", Secs() },
            { "a reply cut after its id", R"({"request_id":71,"data":8)", Secs() },
            { "unavailable", R"({"request_id":71,"error":"property unavailable"})", Secs() },
        };
        for (const auto& c : positions)
            EXPECT_EQ(scan_mpv_time_pos_reply(c.received), c.seconds) << c.what;
        // The cut line is answered once the next read completes it.
        EXPECT_EQ(scan_mpv_time_pos_reply(std::string(R"({"request_id":71,"data":8)") + "3.2}\n"), Secs(83));

        auto path = [](std::string received) { return scan_mpv_path_reply(received); };
        EXPECT_EQ(path(event + R"({"data":"/v/Trip/movie.mkv","request_id":72})").path, Text("/v/Trip/movie.mkv"));
        auto cut = path(R"({"request_id":72,"data":"/v/Tr)");
        EXPECT_TRUE(cut.finished); // a cut path reply ends the query
        EXPECT_EQ(cut.path, Text());
        auto early = path(R"({"data":"/v/Tr)"); // cut before its id: read on
        EXPECT_FALSE(early.finished);
        EXPECT_FALSE(path(R"({"data":7,"request_id":72})").finished);
    }

    // A stand-in mpv on a socket of the test's: it reads the request line and
    // answers with the scripted writes, each a read of its own.
    class ScriptedSocket {
    public:
        ScriptedSocket(std::filesystem::path path, std::vector<std::string> writes, bool hang = false)
            : m_path(std::move(path))
        {
            m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, m_path.c_str());
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            ::listen(m_fd, 4);
            m_thread = std::thread([this, writes = std::move(writes), hang] {
                int peer = ::accept(m_fd, nullptr, nullptr);
                if (peer < 0)
                    return;
                char buffer[256];
                std::string line;
                while (line.find('\n') == std::string::npos) {
                    ssize_t got = ::read(peer, buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    line.append(buffer, std::size_t(got));
                }
                m_request.set_value(line);
                for (const auto& write : writes) {
                    ::write(peer, write.data(), write.size());
                    std::this_thread::sleep_for(30ms);
                }
                while (hang && !m_stop)
                    std::this_thread::sleep_for(10ms);
                ::close(peer);
            });
        }
        ~ScriptedSocket()
        {
            m_stop = true;
            ::shutdown(m_fd, SHUT_RDWR);
            ::close(m_fd);
            m_thread.join();
        }
        // The request line it read; waits for it.
        std::string request() { return m_request_line.get(); }

    private:
        std::filesystem::path m_path;
        int m_fd = -1;
        std::atomic<bool> m_stop { false };
        std::promise<std::string> m_request;
        std::future<std::string> m_request_line = m_request.get_future();
        std::thread m_thread;
    };

    TEST(PlayerProtocols, MpvExchangesOnASocket)
    {
        testing::ScratchFolder scratch;
        auto socket = scratch.path() / "mpvsocket";
        {
            ScriptedSocket mpv(socket,
                { "{\"event\":\"idle\"}\n{\"request_id\":71,\"da", "ta\":83.9,\"error\":\"success\"}\n" });
            EXPECT_EQ(mpv_query_time_pos(socket), Secs(83));
            EXPECT_EQ(mpv.request(), "{\"command\":[\"get_property\",\"time-pos\"],\"request_id\":71}\n");
        }
        std::filesystem::remove(socket);
        {
            ScriptedSocket mpv(socket, { "{\"data\":\"/v/a.mkv\",\"request_id\":72}\n" });
            EXPECT_EQ(mpv_query_path(socket), Text("/v/a.mkv"));
            EXPECT_EQ(mpv.request(), "{\"command\":[\"get_property\",\"path\"],\"request_id\":72}\n");
        }
        std::filesystem::remove(socket);
        {
            // A player that never answers costs its caller the wait, no more.
            ScriptedSocket mpv(socket, {}, true);
            auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(mpv_time_pos(socket), Secs());
            auto waited = std::chrono::steady_clock::now() - started;
            EXPECT_GE(waited, mpv_position_wait - 50ms);
            EXPECT_LT(waited, mpv_position_wait + 400ms);
        }
        std::filesystem::remove(socket);
        // A closed stream and a missing socket give no answer.
        {
            ScriptedSocket mpv(socket, {});
            EXPECT_EQ(mpv_query_time_pos(socket), Secs());
        }
        std::filesystem::remove(socket);
        EXPECT_EQ(mpv_query_path(socket), Text());
    }

    // The real player: what it plays is what the queries read.
    TEST(PlayerProtocols, RealMpvAnswersPathAndPosition)
    {
        ASSERT_TRUE(orvane::testing::tool_available("mpv"));
        ASSERT_TRUE(orvane::testing::tool_available("ffmpeg"));
        testing::ScratchFolder scratch;
        auto clip = scratch.path() / "Trip" / "movie.mkv";
        ASSERT_TRUE(orvane::testing::make_clip(clip));
        auto socket = scratch.path() / "mpvsocket";
        orvane::testing::PlayerProcess mpv(orvane::testing::mpv_command(socket, clip, 83, { "--no-config" }), {});
        ASSERT_TRUE(mpv.started());
        ASSERT_TRUE(orvane::testing::wait_for_socket(socket, 10s));
        // Until the file is loaded mpv has no path; a bounded wait for it.
        Text path;
        for (int i = 0; i < 100 && !path; ++i) {
            path = mpv_path(socket);
            if (!path)
                std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(path, Text(clip.string()));
        // The position comes once the start's seek is done, a moment after the path.
        Secs position;
        for (int i = 0; i < 100 && !position; ++i) {
            position = mpv_time_pos(socket);
            if (!position)
                std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(position, Secs(83));
    }

}
}
