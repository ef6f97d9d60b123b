#include "platform/secure_random.h"

#include "platform/os_error.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace orvane::platform {

std::expected<void, std::string> fill_secure_random(std::span<std::uint8_t> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(os_message(errno));
        filled += std::size_t(got);
    }
    return {};
}

}
