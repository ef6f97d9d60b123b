// The loopback test transport over raw HTTP: what it answers before it has
// read a body, and where it looks for the token.

#include "shell/test_transport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::shell;

namespace {

// Sends `request` as it stands (a body, if any, is whatever follows the
// headers in it) and answers the status code of the response, or 0 when none
// came within 5 s. A refusal must come without the body the headers announce.
int status_of(std::uint16_t port, std::string const& request)
{
    int const socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket_fd < 0)
        return 0;
    timeval timeout { 5, 0 };
    ::setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::send(socket_fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string answer;
        char buffer[512];
        while (answer.find("\r\n") == std::string::npos) {
            auto const got = ::recv(socket_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        if (answer.starts_with("HTTP/1.1 ") && answer.size() >= 12)
            status = std::stoi(answer.substr(9, 3));
    }
    ::close(socket_fd);
    return status;
}

struct Transport {
    std::vector<InvokeRequest> dispatched;
    std::unique_ptr<TestTransport> transport;

    Transport()
    {
        auto started = TestTransport::start(
            AssetTable(),
            [this](InvokeRequest request, InvokeResponder responder) {
                dispatched.push_back(std::move(request));
                responder.resolve("null");
            },
            [](std::function<void()> task) { task(); });
        EXPECT_TRUE(started) << started.error();
        if (started)
            transport = std::move(*started);
    }

    // The status of `request`, the transport's loop running meanwhile.
    int status(std::string const& request)
    {
        std::atomic<int> status { -1 };
        std::thread client([&] {
            status = status_of(transport->address().port, request);
            g_main_context_wakeup(nullptr);
        });
        while (status == -1)
            g_main_context_iteration(nullptr, TRUE);
        client.join();
        return status;
    }
};

TEST(TestTransport, TheTokenIsCheckedInItsHeaderBeforeAnyBodyIsRead)
{
    Transport t;
    ASSERT_TRUE(t.transport);
    auto const token = t.transport->address().token;
    auto const bearer = "Authorization: Bearer " + token + "\r\n";
    auto const post = [](std::string const& target, std::string const& headers, std::string const& body) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
    };
    auto const sized = [&](std::string const& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; };
    std::string const gigabyte = "Content-Length: 1073741824\r\n";
    struct Case {
        char const* what;
        std::string request;
        int status;
    };
    Case const cases[] = {
        { "no token, a body announced and never sent", post("/invoke/probe", gigabyte, ""), 403 },
        { "a wrong token", post("/invoke/probe", "Authorization: Bearer " + std::string(token.size(), '0') + "\r\n" + sized("{}"), "{}"), 403 },
        { "the token in the query alone", post("/invoke/probe?token=" + token, sized("{}"), "{}"), 403 },
        { "the token without its scheme", post("/invoke/probe", "Authorization: " + token + "\r\n" + sized("{}"), "{}"), 403 },
        { "a body above the cap", post("/invoke/probe", bearer + gigabyte, ""), 413 },
        { "a body of unknown length", post("/invoke/probe", bearer + "Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"), 411 },
        { "a command by GET", "GET /invoke/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n", 405 },
        { "events with the token in the query", "GET /events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403 },
        { "events with the token in the header", "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n", 200 },
        { "a command with the token in the header", post("/invoke/probe", bearer + "X-Orvane-Label: pin_3\r\n" + sized("{\"a\":1}"), "{\"a\":1}"), 200 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(t.status(c.request), c.status) << c.what;
    ASSERT_EQ(t.dispatched.size(), 1u);
    EXPECT_EQ(t.dispatched[0].command, "probe");
    EXPECT_EQ(t.dispatched[0].args_json, "{\"a\":1}");
    EXPECT_EQ(t.dispatched[0].window_label, "pin_3");
}

}
