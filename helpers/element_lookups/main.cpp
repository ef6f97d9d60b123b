// The element lookup helper: answers the program's questions about other
// programs' accessible elements, so that a program under the pointer that
// hangs, or quits in the middle of a question, holds up this process alone.
//
//   orvane_element_lookups <socket descriptor> <program's process id>
//
// Reads requests from the socket one line each and writes each reply before
// reading on (platform/linux/element_lookup_protocol.h); ends when the
// program closes its end.

#include "atspi_tree.h"

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::element_lookups {
namespace {

    // Far above the longest request the program sends: a line that long is
    // not the program talking.
    constexpr std::size_t longest_line = 1 << 20;

    struct Server {
        int socket = -1;
        AtspiTree tree;
        GMainLoop* loop = nullptr;
        std::string pending;
    };

    bool send_all(int socket, std::string_view text)
    {
        while (!text.empty()) {
            ssize_t sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            text.remove_prefix(std::size_t(sent));
        }
        return true;
    }

    // Answers every whole line of `pending`; false when the program is gone.
    bool serve_lines(Server& server)
    {
        std::size_t start = 0;
        for (auto end = server.pending.find('\n'); end != std::string::npos;
             start = end + 1, end = server.pending.find('\n', start)) {
            auto line = std::string_view(server.pending).substr(start, end - start);
            auto request = protocol::decode_request(line);
            std::optional<protocol::Reply> reply = request
                ? server.tree.answer(*request)
                : protocol::Reply(protocol::ErrorReply { "bad request: " + request.error() });
            if (reply && !send_all(server.socket, protocol::encode_reply(*reply)))
                return false;
        }
        server.pending.erase(0, start);
        return server.pending.size() <= longest_line;
    }

    gboolean on_readable(gint socket, GIOCondition, gpointer data)
    {
        auto& server = *static_cast<Server*>(data);
        char buffer[4096];
        ssize_t got = ::read(socket, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return G_SOURCE_CONTINUE;
        if (got > 0) {
            server.pending.append(buffer, std::size_t(got));
            if (serve_lines(server))
                return G_SOURCE_CONTINUE;
        }
        g_main_loop_quit(server.loop);
        return G_SOURCE_REMOVE;
    }

    template<class Number> std::optional<Number> number_argument(std::string_view text)
    {
        Number value {};
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

}
}

int main(int argc, char** argv)
{
    using namespace orvane::element_lookups;
    auto socket = argc == 3 ? number_argument<int>(argv[1]) : std::nullopt;
    auto program = argc == 3 ? number_argument<pid_t>(argv[2]) : std::nullopt;
    if (!socket || !program || *socket < 0 || *program <= 0) {
        std::fprintf(stderr, "usage: orvane_element_lookups <socket descriptor> <program's process id>\n");
        return 2;
    }
    Server server { *socket, AtspiTree(*program), g_main_loop_new(nullptr, FALSE), {} };
    g_unix_fd_add(server.socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, &server);
    g_main_loop_run(server.loop);
    g_main_loop_unref(server.loop);
    return 0;
}
