#include "platform/single_instance.h"

#include "platform/os_error.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::platform {

namespace {

    // A second start's message is its argument list and folder; anything
    // larger is not one of ours.
    constexpr std::size_t k_max_message_bytes = 1 << 20;
    constexpr std::chrono::milliseconds k_peer_timeout { 2000 };
    constexpr std::string_view k_ack = "ok\n";
    // Peers read side by side, so one that connects and says nothing holds up
    // no other start; past this many the oldest is dropped for a newcomer.
    constexpr std::size_t k_max_peers = 16;
    constexpr int k_backlog = 64;

    class Fd {
    public:
        Fd() = default;
        explicit Fd(int fd)
            : m_fd(fd)
        {
        }
        Fd(Fd&& other) noexcept
            : m_fd(std::exchange(other.m_fd, -1))
        {
        }
        Fd& operator=(Fd&& other) noexcept
        {
            if (this != &other) {
                reset();
                m_fd = std::exchange(other.m_fd, -1);
            }
            return *this;
        }
        ~Fd() { reset(); }
        int get() const { return m_fd; }
        explicit operator bool() const { return m_fd >= 0; }
        void reset()
        {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
        }

    private:
        int m_fd = -1;
    };

    // Waits until `fd` is ready for `events` or the deadline passes.
    bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd entry { fd, events, 0 };
            int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    bool write_all(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline)
    {
        while (!data.empty()) {
            if (!wait_ready(fd, POLLOUT, deadline))
                return false;
            ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Reads until the peer closes its side, at most `limit` bytes.
    std::optional<std::string> read_to_end(
        int fd, std::size_t limit, std::chrono::steady_clock::time_point deadline)
    {
        std::string data;
        std::array<char, 4096> buffer;
        for (;;) {
            if (!wait_ready(fd, POLLIN, deadline))
                return std::nullopt;
            ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got == 0)
                return data;
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return std::nullopt;
            }
            if (data.size() + static_cast<std::size_t>(got) > limit)
                return std::nullopt;
            data.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }

    std::optional<sockaddr_un> socket_address(const std::filesystem::path& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string& text = path.native();
        if (text.size() >= sizeof(address.sun_path))
            return std::nullopt;
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        return address;
    }

    std::string encode_start(const SecondStart& start)
    {
        // Arguments need not be valid UTF-8; carry them byte for byte.
        auto text = nlohmann::json::object();
        auto args = nlohmann::json::array();
        for (const auto& arg : start.args)
            args.push_back(nlohmann::json::binary_t(std::vector<std::uint8_t>(arg.begin(), arg.end())));
        text["args"] = std::move(args);
        text["cwd"] = nlohmann::json::binary_t(
            std::vector<std::uint8_t>(start.working_directory.begin(), start.working_directory.end()));
        auto bytes = nlohmann::json::to_cbor(text);
        return std::string(bytes.begin(), bytes.end());
    }

    std::optional<SecondStart> decode_start(std::string_view data)
    {
        auto value = nlohmann::json::from_cbor(data.begin(), data.end(), true, false);
        if (!value.is_object() || !value.contains("args") || !value.contains("cwd"))
            return std::nullopt;
        const auto& args = value["args"];
        const auto& cwd = value["cwd"];
        if (!args.is_array() || !cwd.is_binary())
            return std::nullopt;
        SecondStart start;
        for (const auto& arg : args) {
            if (!arg.is_binary())
                return std::nullopt;
            const auto& bytes = arg.get_binary();
            start.args.emplace_back(bytes.begin(), bytes.end());
        }
        const auto& bytes = cwd.get_binary();
        start.working_directory.assign(bytes.begin(), bytes.end());
        return start;
    }

    class LinuxSingleInstance final : public SingleInstance {
    public:
        LinuxSingleInstance(std::string name, std::uint32_t user)
            : m_name(std::move(name))
            , m_user(user)
        {
        }

        ~LinuxSingleInstance() override
        {
            if (m_listener.joinable()) {
                std::uint64_t one = 1;
                [[maybe_unused]] auto written = ::write(m_stop.get(), &one, sizeof one);
                m_listener.join();
            }
            if (m_socket)
                ::unlink(m_socket_path.c_str());
        }

        std::expected<InstanceRole, std::string> acquire(const std::filesystem::path& folder,
            const SecondStart& self, SecondStartHandler on_second_start,
            std::chrono::milliseconds bound) override
        {
            if (m_lock)
                return std::unexpected("the single-instance lock is already held");
            m_lock_path = folder / (m_name + ".lock");
            m_socket_path = folder / (m_name + ".sock");
            auto deadline = std::chrono::steady_clock::now() + bound;
            // The lock decides who is primary, so two starts at the same
            // moment cannot both listen. It is dropped with the process (and
            // on exec, for a restart).
            Fd lock(::open(m_lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!lock)
                return std::unexpected(os_step_text(fmt::format("open {}", m_lock_path.native()), errno));
            if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
                m_lock = std::move(lock);
                if (auto listening = listen(std::move(on_second_start)); !listening)
                    return std::unexpected(listening.error());
                return InstanceRole::primary;
            }
            if (errno != EWOULDBLOCK)
                return std::unexpected(os_step_text("flock", errno));
            if (auto handed = hand_over(self, deadline); !handed)
                return std::unexpected(handed.error());
            return InstanceRole::handed_over;
        }

    private:
        std::expected<void, std::string> listen(SecondStartHandler on_second_start)
        {
            auto address = socket_address(m_socket_path);
            if (!address)
                return std::unexpected(fmt::format("socket path too long: {}", m_socket_path.native()));
            Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (!socket)
                return std::unexpected(os_step_text("socket", errno));
            // A socket file left by a run that ended without clean-up; we hold
            // the lock, so nobody listens on it.
            ::unlink(m_socket_path.c_str());
            // The socket is created private, so no other user can even connect.
            mode_t old_mask = ::umask(0177);
            int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
            ::umask(old_mask);
            if (bound != 0)
                return std::unexpected(os_step_text(fmt::format("bind {}", m_socket_path.native()), errno));
            if (::listen(socket.get(), k_backlog) != 0)
                return std::unexpected(os_step_text("listen", errno));
            m_stop = Fd(::eventfd(0, EFD_CLOEXEC));
            if (!m_stop)
                return std::unexpected(os_step_text("eventfd", errno));
            m_socket = std::move(socket);
            m_listener = std::thread([this, handler = std::move(on_second_start)] { serve(handler); });
            return {};
        }

        // A connected peer whose message is still coming in.
        struct Peer {
            Fd socket;
            std::chrono::steady_clock::time_point deadline;
            std::string data;
        };

        void serve(const SecondStartHandler& handler)
        {
            std::vector<Peer> peers;
            for (;;) {
                auto now = std::chrono::steady_clock::now();
                std::erase_if(peers, [&](const Peer& peer) { return peer.deadline <= now; });
                std::vector<pollfd> entries { { m_socket.get(), POLLIN, 0 }, { m_stop.get(), POLLIN, 0 } };
                int timeout_ms = -1;
                for (const auto& peer : peers) {
                    entries.push_back({ peer.socket.get(), POLLIN, 0 });
                    auto left = std::chrono::ceil<std::chrono::milliseconds>(peer.deadline - now).count();
                    timeout_ms = timeout_ms < 0 ? int(left) : std::min(timeout_ms, int(left));
                }
                if (::poll(entries.data(), entries.size(), timeout_ms) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                if (entries[1].revents != 0)
                    return;
                // Peers first: their slots may free room for a newcomer.
                std::vector<std::size_t> finished;
                for (std::size_t i = 0; i < peers.size(); ++i)
                    if (entries[i + 2].revents != 0 && !read_more(peers[i], handler))
                        finished.push_back(i);
                for (auto at = finished.rbegin(); at != finished.rend(); ++at)
                    peers.erase(peers.begin() + std::ptrdiff_t(*at));
                if (entries[0].revents != 0)
                    accept_peer(peers);
            }
        }

        void accept_peer(std::vector<Peer>& peers)
        {
            Fd peer(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!peer)
                return;
            ucred credentials {};
            socklen_t length = sizeof credentials;
            if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
                || credentials.uid != m_user)
                return;
            if (peers.size() >= k_max_peers)
                peers.erase(peers.begin()); // the oldest, which has said the least in the longest time
            peers.push_back({ std::move(peer), std::chrono::steady_clock::now() + k_peer_timeout, {} });
        }

        // Takes what the peer sent; false once it is done with, answered or not.
        bool read_more(Peer& peer, const SecondStartHandler& handler)
        {
            std::array<char, 4096> buffer;
            for (;;) {
                ssize_t got = ::recv(peer.socket.get(), buffer.data(), buffer.size(), 0);
                if (got < 0)
                    return errno == EINTR || errno == EAGAIN;
                if (got == 0)
                    break;
                if (peer.data.size() + static_cast<std::size_t>(got) > k_max_message_bytes)
                    return false;
                peer.data.append(buffer.data(), static_cast<std::size_t>(got));
            }
            std::optional<SecondStart> start;
            try {
                start = decode_start(peer.data);
            } catch (const nlohmann::json::exception&) {
                return false;
            }
            if (!start)
                return false;
            // The acknowledgement is a few bytes into an empty socket buffer.
            [[maybe_unused]] auto sent = ::send(peer.socket.get(), k_ack.data(), k_ack.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (handler)
                handler(std::move(*start));
            return false;
        }

        std::expected<void, std::string> hand_over(
            const SecondStart& self, std::chrono::steady_clock::time_point deadline)
        {
            auto address = socket_address(m_socket_path);
            if (!address)
                return std::unexpected(fmt::format("socket path too long: {}", m_socket_path.native()));
            // The primary may hold the lock a moment before it listens, and a
            // full backlog answers at once rather than holding the connect.
            for (;;) {
                Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
                if (!socket)
                    return std::unexpected(os_step_text("socket", errno));
                if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address)
                    == 0) {
                    if (!write_all(socket.get(), encode_start(self), deadline)
                        || ::shutdown(socket.get(), SHUT_WR) != 0)
                        return std::unexpected("the running instance did not take the start");
                    auto answer = read_to_end(socket.get(), 64, deadline);
                    if (!answer || *answer != k_ack)
                        return std::unexpected("the running instance did not acknowledge the start");
                    return {};
                }
                if (std::chrono::steady_clock::now() >= deadline)
                    return std::unexpected(os_step_text("the running instance does not answer", errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }

        std::string m_name;
        std::uint32_t m_user; // the only user whose peers are heard
        std::filesystem::path m_lock_path;
        std::filesystem::path m_socket_path;
        Fd m_lock;
        Fd m_socket;
        Fd m_stop;
        std::thread m_listener;
    };

}

std::uint32_t current_user() { return ::geteuid(); }

std::unique_ptr<SingleInstance> make_linux_single_instance(std::string name, std::uint32_t user)
{
    return std::make_unique<LinuxSingleInstance>(std::move(name), user);
}

}
