#include "shell/media_server.h"

#include "base/threads.h"
#include "shell/test_transport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <linux/sockios.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <vector>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::shell {

namespace {

    using namespace std::chrono_literals;

    // Most bytes of a request's line and headers; a player's are a few hundred.
    constexpr std::size_t k_request_head_limit = 16 * 1024;
    // Connections served at once; a further complete request waits for a
    // slot. A player keeps one or two open.
    constexpr std::size_t k_connection_limit = 16;
    // Connections whose request head is still coming in, or that wait for
    // a slot.
    constexpr std::size_t k_arriving_limit = 64;
    // How often a request waiting for a slot looks for one.
    constexpr auto k_slot_look = 50ms;
    // How often a send that the reader holds up wakes to look at it.
    constexpr auto k_send_look = 100ms;

    std::string_view reason_of(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 416: return "Range Not Satisfiable";
        default: return "Error";
        }
    }

    bool same_name(std::string_view a, std::string_view b)
    {
        return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    }

    std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    }

    // The value of header `name` in `head`, or nothing.
    std::optional<std::string_view> header_value(std::string_view head, std::string_view name)
    {
        for (std::size_t at = head.find('\n'); at != std::string_view::npos;) {
            auto const next = head.find('\n', at + 1);
            auto line = head.substr(at + 1, next == std::string_view::npos ? head.size() - at - 1 : next - at - 1);
            if (auto colon = line.find(':'); colon != std::string_view::npos && same_name(trimmed(line.substr(0, colon)), name))
                return trimmed(line.substr(colon + 1));
            at = next;
        }
        return std::nullopt;
    }

    MediaAnswer plain(int status, std::string_view text)
    {
        MediaAnswer answer;
        answer.body = std::string(text);
        answer.head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_of(status))
            + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(answer.body.size())
            + "\r\nConnection: close\r\n\r\n";
        return answer;
    }

}

MediaAnswer answer_media_request(
    LocalRoots const& roots, std::string_view secret, std::string_view host, std::string_view request_head)
{
    auto const line_end = request_head.find("\r\n");
    auto const line = request_head.substr(0, line_end);
    auto const first_space = line.find(' ');
    auto const second_space = line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos)
        return plain(400, "bad request");
    auto const method = line.substr(0, first_space);
    auto target = line.substr(first_space + 1, second_space - first_space - 1);
    bool const head_only = method == "HEAD";
    if (method != "GET" && !head_only)
        return plain(405, "only GET and HEAD");
    // A page of another site reaching 127.0.0.1 through a name of its own
    // sends that name.
    if (header_value(request_head, "Host") != host)
        return plain(403, "wrong host");
    auto const prefix = "/" + std::string(secret) + "/";
    if (secret.empty() || !target.starts_with(prefix))
        return plain(404, "not found");
    target.remove_prefix(prefix.size() - 1);
    if (auto query = target.find_first_of("?#"); query != std::string_view::npos)
        target = target.substr(0, query);

    auto file = respond_local_file(
        roots, "orvane-file://localhost" + std::string(target), header_value(request_head, "Range").value_or(""), "");
    MediaAnswer answer;
    auto const length = file.stream_path ? file.stream_length : file.body.size();
    answer.head = "HTTP/1.1 " + std::to_string(file.status) + " " + std::string(reason_of(file.status)) + "\r\n";
    answer.head += "Content-Type: " + file.content_type + "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    for (auto const& [name, value] : file.headers)
        if (!value.empty() && !name.starts_with("Access-Control-"))
            answer.head += name + ": " + value + "\r\n";
    answer.head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (head_only)
        return answer;
    answer.body = std::move(file.body);
    answer.stream_path = std::move(file.stream_path);
    answer.stream_offset = file.stream_offset;
    answer.stream_length = file.stream_length;
    return answer;
}

struct MediaServer::Impl {
    using Clock = std::chrono::steady_clock;

    // A connection whose request head is still coming in, or complete and
    // waiting for a slot.
    struct Arriving {
        int connection = -1;
        std::string head;
        Clock::time_point deadline;
        bool complete = false;
    };

    // How a connection's answer goes on: when its reader last took any of
    // it, and how much the kernel then held unread.
    struct Sending {
        int connection = -1;
        Clock::time_point progress_at;
        int unread_bytes = 0;
    };

    LocalRoots const& roots;
    MediaServerLimits limits;
    std::string secret = random_token();
    std::string host;
    int listener = -1;
    int wake = -1;
    base::TaskGroup tasks;
    std::mutex mutex;
    // Connections being served, with when their answers last made progress.
    std::map<int, Clock::time_point> open;
    std::atomic<bool> stopping = false;

    Impl(LocalRoots const& r, MediaServerLimits l)
        : roots(r)
        , limits(l)
    {
    }

    bool listen_on_loopback()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        wake = eventfd(0, EFD_CLOEXEC);
        if (listener < 0 || wake < 0)
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0
            || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return false;
        host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        return true;
    }

    // The wait until the nearest head deadline, or the next look for a
    // slot when a request waits for one, rounded up; -1 for none.
    static int poll_timeout_ms(std::vector<Arriving> const& arriving, Clock::time_point now)
    {
        if (arriving.empty())
            return -1;
        auto nearest = std::ranges::min(arriving, {}, &Arriving::deadline).deadline;
        if (std::ranges::any_of(arriving, &Arriving::complete))
            nearest = std::min(nearest, now + k_slot_look);
        if (nearest <= now)
            return 0;
        return int(std::chrono::ceil<std::chrono::milliseconds>(nearest - now).count());
    }

    // Reads what has come of a head. False once the connection is closed;
    // a complete head marks it.
    bool read_head(Arriving& a)
    {
        char buffer[4096];
        auto got = recv(a.connection, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        if (got > 0) {
            a.head.append(buffer, static_cast<std::size_t>(got));
            if (a.head.find("\r\n\r\n") != std::string::npos) {
                a.complete = true;
                return true;
            }
            if (a.head.size() < k_request_head_limit)
                return true;
        }
        close(a.connection);
        return false;
    }

    // Takes a slot for a complete request: a free one, else that of the
    // connection whose reader has taken nothing for longest, once that is
    // `yield_after`; its sending then fails and its thread closes it.
    bool take_slot(int connection, Clock::time_point now)
    {
        std::lock_guard lock(mutex);
        if (open.size() >= k_connection_limit) {
            auto stalled = std::ranges::min_element(open, {}, [](auto const& entry) { return entry.second; });
            if (now - stalled->second < limits.yield_after)
                return false;
            shutdown(stalled->first, SHUT_RDWR);
            open.erase(stalled);
        }
        open.emplace(connection, now);
        return true;
    }

    void hand_over(int connection, std::string head)
    {
        tasks.start("ov-media-conn", [this, connection, head = std::move(head)] { serve(connection, head); });
    }

    void accept_one(std::vector<Arriving>& arriving, Clock::time_point now)
    {
        int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        // The oldest head still coming in makes room: clients that trickle
        // their headers cannot keep a player out.
        if (arriving.size() >= k_arriving_limit) {
            close(arriving.front().connection);
            arriving.erase(arriving.begin());
        }
        arriving.push_back({ connection, {}, now + limits.head_deadline });
    }

    void accept_loop()
    {
        std::vector<Arriving> arriving;
        std::vector<pollfd> fds;
        while (!stopping) {
            fds.assign({ { listener, POLLIN, 0 }, { wake, POLLIN, 0 } });
            // A complete request is read no further; only its hang-up is heard.
            for (auto const& a : arriving)
                fds.push_back({ a.connection, short(a.complete ? 0 : POLLIN), 0 });
            if (poll(fds.data(), fds.size(), poll_timeout_ms(arriving, Clock::now())) < 0 && errno != EINTR)
                break;
            if (stopping || fds[1].revents)
                break;
            auto const now = Clock::now();
            std::vector<Arriving> still;
            for (std::size_t k = 0; k < arriving.size(); ++k) {
                auto& a = arriving[k];
                if (fds[k + 2].revents && (a.complete || !read_head(a))) {
                    if (a.complete)
                        close(a.connection);
                    continue;
                }
                if (a.complete && take_slot(a.connection, now)) {
                    hand_over(a.connection, std::move(a.head));
                    continue;
                }
                if (a.deadline <= now) {
                    close(a.connection);
                    continue;
                }
                still.push_back(std::move(a));
            }
            arriving = std::move(still);
            if (fds[0].revents & POLLIN)
                accept_one(arriving, now);
        }
        for (auto const& a : arriving)
            close(a.connection);
    }

    void serve(int connection, std::string const& head)
    {
        // sendfile cannot be told not to raise SIGPIPE when the reader has
        // gone or its slot was yielded: held back here, the signal leaves
        // the program alone and goes with the thread.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        // Sends wake this often to look at their reader's progress.
        timeval look { 0, static_cast<suseconds_t>(std::chrono::microseconds(k_send_look).count()) };
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &look, sizeof look);
        Sending sending { connection, Clock::now() };
        reply(sending, answer_media_request(roots, secret, host, head));
        std::lock_guard lock(mutex);
        open.erase(connection);
        close(connection);
    }

    // Whether sending goes on after a send that gave `sent`: false on an
    // error (a yielded slot's shut connection among them), at the stop,
    // and when the reader has taken nothing for the write deadline.
    bool goes_on(Sending& sending, ssize_t sent)
    {
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (stopping)
            return false;
        // What the kernel holds unread shrinks as the reader takes it.
        int unread = sending.unread_bytes;
        ioctl(sending.connection, SIOCOUTQ, &unread);
        auto const now = Clock::now();
        if (sent > 0 || unread < sending.unread_bytes) {
            sending.progress_at = now;
            std::lock_guard lock(mutex);
            if (auto found = open.find(sending.connection); found != open.end())
                found->second = now;
        }
        sending.unread_bytes = unread;
        return now - sending.progress_at < limits.write_deadline;
    }

    bool send_all(Sending& sending, std::string_view bytes)
    {
        while (!bytes.empty()) {
            auto sent = ::send(sending.connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent == 0 || !goes_on(sending, sent))
                return false;
            if (sent > 0)
                bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    void reply(Sending& sending, MediaAnswer const& answer)
    {
        if (!send_all(sending, answer.head) || !send_all(sending, answer.body) || !answer.stream_path)
            return;
        int file = open_file(*answer.stream_path);
        if (file < 0)
            return;
        auto offset = static_cast<off_t>(answer.stream_offset);
        auto left = answer.stream_length;
        while (left > 0) {
            auto sent = sendfile(sending.connection, file, &offset, std::min<std::uint64_t>(left, 1 << 20));
            // The player closed the connection (it seeks elsewhere), or
            // stopped reading.
            if (sent == 0 || !goes_on(sending, sent))
                break;
            if (sent > 0)
                left -= static_cast<std::uint64_t>(sent);
        }
        close(file);
    }

    static int open_file(std::filesystem::path const& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

    void stop()
    {
        stopping = true;
        if (wake >= 0) {
            std::uint64_t one = 1;
            (void)!write(wake, &one, sizeof one);
        }
        tasks.stop();
        // Again after the group stopped: the accept loop may have taken one
        // more connection meanwhile.
        {
            std::lock_guard lock(mutex);
            for (auto const& [connection, progress_at] : open)
                shutdown(connection, SHUT_RDWR);
        }
        bool const ended = tasks.wait_idle(5s);
        std::lock_guard lock(mutex);
        // Connections accepted as the group stopped were never served; one
        // still served is its thread's to close.
        if (ended)
            for (auto const& [connection, progress_at] : open)
                close(connection);
        open.clear();
        for (int fd : { listener, wake })
            if (fd >= 0)
                close(fd);
    }
};

MediaServer::MediaServer(LocalRoots const& roots, MediaServerLimits limits)
    : m_impl(std::make_unique<Impl>(roots, limits))
{
    if (!m_impl->listen_on_loopback()) {
        m_impl->host.clear();
        return;
    }
    m_impl->tasks.start("ov-media-server", [impl = m_impl.get()] { impl->accept_loop(); });
}

MediaServer::~MediaServer() { m_impl->stop(); }

std::string MediaServer::origin() const { return m_impl->host.empty() ? std::string() : "http://" + m_impl->host; }

std::string MediaServer::base_url() const
{
    return m_impl->host.empty() ? std::string() : origin() + "/" + m_impl->secret;
}

}
