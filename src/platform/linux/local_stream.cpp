#include "platform/local_stream.h"

#include "platform/os_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::platform {

namespace {

    // Waits for `events` on `fd`: 1 ready, 0 timed out, -1 failed (errno set).
    int wait_for(int fd, short events, std::chrono::milliseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry { fd, events, 0 };
            int ready = ::poll(&entry, 1, int(std::max<std::int64_t>(0, left.count())));
            if (ready < 0 && errno == EINTR)
                continue;
            return ready;
        }
    }

    class SocketConnection final : public StreamConnection {
    public:
        explicit SocketConnection(int fd)
            : m_fd(fd)
        {
        }
        ~SocketConnection() override { ::close(m_fd); }

        std::expected<void, std::string> write_all(std::string_view bytes, std::chrono::milliseconds timeout) override
        {
            while (!bytes.empty()) {
                int ready = wait_for(m_fd, POLLOUT, timeout);
                if (ready < 0)
                    return std::unexpected(os_message(errno));
                if (ready == 0)
                    return std::unexpected(std::string("timed out"));
                ssize_t written = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (written < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (written < 0)
                    return std::unexpected(os_message(errno));
                if (written == 0)
                    return std::unexpected(std::string("the peer accepted no bytes"));
                bytes.remove_prefix(std::size_t(written));
            }
            return {};
        }

        std::expected<std::string, std::string> read_some(std::size_t max_bytes, std::chrono::milliseconds timeout) override
        {
            std::string chunk(max_bytes, '\0');
            while (true) {
                int ready = wait_for(m_fd, POLLIN, timeout);
                if (ready < 0)
                    return std::unexpected(os_message(errno));
                if (ready == 0)
                    return std::unexpected(std::string("timed out"));
                ssize_t got = ::recv(m_fd, chunk.data(), chunk.size(), 0);
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (got < 0)
                    return std::unexpected(os_message(errno));
                chunk.resize(std::size_t(got));
                return chunk;
            }
        }

    private:
        int m_fd;
    };

}

std::expected<std::unique_ptr<StreamConnection>, std::string> connect_local_socket(const std::filesystem::path& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof(address.sun_path))
        return std::unexpected(std::string("socket path too long or empty"));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::unexpected(os_message(errno));
    // A local socket connects at once or not at all.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        int error = errno;
        ::close(fd);
        return std::unexpected(os_message(error));
    }
    return std::make_unique<SocketConnection>(fd);
}

bool tcp_port_open(std::string_view address, std::chrono::milliseconds timeout)
{
    auto colon = address.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    std::string host(address.substr(0, colon)), port(address.substr(colon + 1));
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return false;
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    bool open = false;
    if (fd >= 0) {
        int started = ::connect(fd, found->ai_addr, found->ai_addrlen);
        if (started == 0) {
            open = true;
        } else if (errno == EINPROGRESS && wait_for(fd, POLLOUT, timeout) == 1) {
            int error = 0;
            socklen_t size = sizeof(error);
            open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return open;
}

}
