#include "platform/accessibility.h"

#include "platform/linux/element_lookup_protocol.h"
#include "platform/linux/helper_programs.h"
#include "platform/os_error.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::platform {

namespace {

    namespace protocol = element_lookups;
    using Clock = std::chrono::steady_clock;

    // libatspi waits up to 1.5 s for a program's answer (3 s for one that just
    // started), and a question may ask more than one thing; a helper silent
    // for longer than this is stuck and is replaced.
    constexpr std::chrono::seconds answer_bound { 5 };
    constexpr std::size_t longest_reply = 1 << 20;
    // The descriptor the helper finds its end of the socket on.
    constexpr int helper_socket = 3;

    int milliseconds_left(Clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return int(std::max<std::int64_t>(left, 0));
    }

    // An answer and the run of the helper that gave it, whose element
    // numbers it holds.
    template<class ReplyKind> struct Answer {
        ReplyKind reply;
        std::uint64_t run = 0;
    };

    // The element lookup helper (helpers/element_lookups), which holds the
    // libatspi connection: libatspi forgets a program that quit only on the
    // thread of its default main context, and a question on another thread
    // that waited for that program then read the cleared element and crashed
    // the whole process. Here nothing of libatspi runs, so no thread of this
    // program waits on another program: a question waits on the socket, at
    // most `answer_bound`. The helper is started on the first question and
    // again after it quit or stopped answering; each start is a new run.
    class Helper {
    public:
        explicit Helper(std::filesystem::path program)
            : m_program(std::move(program))
        {
        }
        ~Helper()
        {
            std::lock_guard lock(m_mutex);
            stop();
        }
        Helper(const Helper&) = delete;
        Helper& operator=(const Helper&) = delete;

        // Asks the helper of `run`, or any (starting one) when `run` is 0.
        // Fails with the helper's error text, or when the run is over, or
        // the helper cannot be started, quits, stays silent past the bound
        // or answers out of turn; the last three end it. Any thread; one
        // question at a time.
        template<class ReplyKind>
        std::expected<Answer<ReplyKind>, std::string> ask(const protocol::Request& request, std::uint64_t run)
        {
            std::lock_guard lock(m_mutex);
            auto reply = exchange(request, run);
            if (!reply)
                return std::unexpected(reply.error());
            if (auto* error = std::get_if<protocol::ErrorReply>(&*reply))
                return std::unexpected(error->text);
            if (auto* wanted = std::get_if<ReplyKind>(&*reply))
                return Answer<ReplyKind> { std::move(*wanted), m_run };
            stop();
            return std::unexpected(std::string("the element lookup helper answered out of turn"));
        }

        // The element `id` of `run` is no longer needed. Sent with the next
        // question, so no caller waits for it. Any thread.
        void release(std::uint64_t run, protocol::ElementId id)
        {
            std::lock_guard lock(m_release_mutex);
            if (run == m_release_run)
                m_released.push_back(id);
        }

    private:
        // Under m_mutex.
        std::expected<protocol::Reply, std::string> exchange(
            const protocol::Request& request, std::uint64_t run)
        {
            reap_if_ended();
            if (run != 0 && (run != m_run || m_pid < 0))
                return std::unexpected(std::string("the element's lookup helper is gone"));
            if (m_pid < 0)
                if (auto started = start(); !started)
                    return std::unexpected(started.error());
            auto deadline = Clock::now() + answer_bound;
            auto sent = send_within(releases_due() + protocol::encode_request(request), deadline);
            auto line = sent ? read_line_within(deadline) : std::unexpected(sent.error());
            if (!line) {
                stop();
                return std::unexpected(line.error());
            }
            auto reply = protocol::decode_reply(*line);
            if (!reply) {
                stop();
                return std::unexpected("the element lookup helper's answer was not understood: " + reply.error());
            }
            return reply;
        }

        std::string releases_due()
        {
            std::lock_guard lock(m_release_mutex);
            if (m_released.empty())
                return {};
            auto line = protocol::encode_request(protocol::ReleaseRequest { std::move(m_released) });
            m_released.clear();
            return line;
        }

        std::expected<void, std::string> start()
        {
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                return std::unexpected(os_step_text("cannot make the element lookup helper's socket", errno));
            auto pid = start_helper(m_program, { std::to_string(helper_socket), std::to_string(::getpid()) }, ends[1],
                helper_socket, HelperGroup::the_programs);
            if (!pid) {
                ::close(ends[0]);
                return std::unexpected(pid.error());
            }
            ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
            m_socket = ends[0];
            m_pid = *pid;
            m_run += 1;
            std::lock_guard lock(m_release_mutex);
            m_release_run = m_run;
            m_released.clear();
            return {};
        }

        // Ends the helper and forgets its elements. Under m_mutex.
        void stop()
        {
            if (m_socket >= 0)
                ::close(m_socket);
            m_socket = -1;
            if (m_pid > 0) {
                ::kill(m_pid, SIGKILL);
                while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
            }
            m_pid = -1;
            m_read.clear();
            std::lock_guard lock(m_release_mutex);
            m_release_run = 0;
            m_released.clear();
        }

        // A helper that quit since the last question (it crashed, or was
        // killed) is replaced before this one is asked. Under m_mutex.
        void reap_if_ended()
        {
            if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                stop();
            }
        }

        std::expected<void, std::string> send_within(std::string_view text, Clock::time_point deadline)
        {
            while (!text.empty()) {
                ssize_t sent = ::send(m_socket, text.data(), text.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    text.remove_prefix(std::size_t(sent));
                    continue;
                }
                if (sent < 0 && errno == EINTR)
                    continue;
                if (sent == 0 || errno != EAGAIN)
                    return std::unexpected(std::string("the element lookup helper quit"));
                // Its end is full: it has stopped reading.
                pollfd entry { m_socket, POLLOUT, 0 };
                if (::poll(&entry, 1, milliseconds_left(deadline)) == 0)
                    return std::unexpected(std::string("the element lookup helper did not answer"));
            }
            return {};
        }

        std::expected<std::string, std::string> read_line_within(Clock::time_point deadline)
        {
            for (;;) {
                if (auto end = m_read.find('\n'); end != std::string::npos) {
                    std::string line = m_read.substr(0, end);
                    m_read.erase(0, end + 1);
                    return line;
                }
                if (m_read.size() > longest_reply)
                    return std::unexpected(std::string("the element lookup helper answered out of turn"));
                pollfd entry { m_socket, POLLIN, 0 };
                int ready = ::poll(&entry, 1, milliseconds_left(deadline));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready == 0)
                    return std::unexpected(std::string("the element lookup helper did not answer"));
                char buffer[4096];
                ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
                if (got < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (got <= 0)
                    return std::unexpected(std::string("the element lookup helper quit"));
                m_read.append(buffer, std::size_t(got));
            }
        }

        std::filesystem::path m_program;
        std::mutex m_mutex;
        int m_socket = -1;
        pid_t m_pid = -1;
        std::uint64_t m_run = 0;
        std::string m_read;

        std::mutex m_release_mutex;
        std::uint64_t m_release_run = 0;
        std::vector<protocol::ElementId> m_released;
    };

    class HelperElement final : public AccessibleElement {
    public:
        HelperElement(std::shared_ptr<Helper> helper, std::uint64_t run, protocol::ElementId id)
            : m_helper(std::move(helper))
            , m_run(run)
            , m_id(id)
        {
        }
        ~HelperElement() override { m_helper->release(m_run, m_id); }

        std::vector<std::unique_ptr<AccessibleElement>> children(ElementView view, std::size_t limit) override
        {
            std::vector<std::unique_ptr<AccessibleElement>> found;
            auto answer = m_helper->ask<protocol::ElementsReply>(
                protocol::ChildrenRequest { m_id, view, limit }, m_run);
            if (!answer)
                return found;
            for (auto id : answer->reply.elements)
                found.push_back(std::make_unique<HelperElement>(m_helper, answer->run, id));
            return found;
        }

        std::optional<ScreenEdges> bounds() override
        {
            auto answer = m_helper->ask<protocol::BoundsReply>(protocol::BoundsRequest { m_id }, m_run);
            return answer ? answer->reply.bounds : std::nullopt;
        }

        ElementRole role() override
        {
            auto answer = m_helper->ask<protocol::RoleReply>(protocol::RoleRequest { m_id }, m_run);
            return answer ? answer->reply.role : ElementRole::other;
        }

    private:
        std::shared_ptr<Helper> m_helper;
        std::uint64_t m_run;
        protocol::ElementId m_id;
    };

    class HelperScroller final : public AccessibleScroller {
    public:
        HelperScroller(std::shared_ptr<Helper> helper, std::uint64_t run, protocol::ElementId id)
            : m_helper(std::move(helper))
            , m_run(run)
            , m_id(id)
        {
        }
        ~HelperScroller() override { m_helper->release(m_run, m_id); }

        std::optional<ScrollPosition> position() override
        {
            auto answer = m_helper->ask<protocol::PositionReply>(protocol::ScrollPositionRequest { m_id }, m_run);
            return answer ? answer->reply.position : std::nullopt;
        }

        bool set_percent(double percent) override
        {
            auto answer = m_helper->ask<protocol::DoneReply>(protocol::ScrollSetRequest { m_id, percent }, m_run);
            return answer && answer->reply.done;
        }

    private:
        std::shared_ptr<Helper> m_helper;
        std::uint64_t m_run;
        protocol::ElementId m_id;
    };

    class HelperAccessibility final : public Accessibility {
    public:
        explicit HelperAccessibility(std::filesystem::path helper)
            : m_helper(std::make_shared<Helper>(std::move(helper)))
        {
        }

        std::expected<std::unique_ptr<AccessibleElement>, std::string> window_root(
            const TopWindow& window) override
        {
            auto answer = m_helper->ask<protocol::ElementReply>(
                protocol::RootRequest { window.process_id, window.client }, 0);
            if (!answer)
                return std::unexpected(answer.error());
            return std::make_unique<HelperElement>(m_helper, answer->run, answer->reply.element);
        }

        std::expected<std::unique_ptr<AccessibleScroller>, std::string> vertical_scroller(
            const TopWindow& window, DesktopPoint point, unsigned skip) override
        {
            auto answer = m_helper->ask<protocol::ElementReply>(
                protocol::ScrollerRequest { { window.process_id, window.client }, point.x, point.y, skip }, 0);
            if (!answer)
                return std::unexpected(answer.error());
            return std::make_unique<HelperScroller>(m_helper, answer->run, answer->reply.element);
        }

    private:
        std::shared_ptr<Helper> m_helper;
    };

}

std::unique_ptr<Accessibility> make_linux_accessibility(std::filesystem::path helper)
{
    return std::make_unique<HelperAccessibility>(std::move(helper));
}

std::unique_ptr<Accessibility> make_linux_accessibility()
{
    return make_linux_accessibility(helper_program("orvane_element_lookups"));
}

}
