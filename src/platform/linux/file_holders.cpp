#include "platform/file_holders.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sys/stat.h>

namespace orvane::platform {

namespace fs = std::filesystem;

std::vector<FileHolder> file_holders(const fs::path& file)
{
    std::vector<FileHolder> holders;
    struct stat wanted {};
    if (::stat(file.c_str(), &wanted) != 0)
        return holders;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::int64_t pid = 0;
        auto [rest, failed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (failed != std::errc() || rest != name.data() + name.size())
            continue;
        std::error_code fd_error;
        // The same file is the same device and inode, whatever path opened it.
        bool holds = false;
        for (fs::directory_iterator fd(it->path() / "fd", fd_error), fds_end; !fd_error && fd != fds_end && !holds;
             fd.increment(fd_error)) {
            struct stat seen {};
            holds = ::stat(fd->path().c_str(), &seen) == 0 && seen.st_dev == wanted.st_dev && seen.st_ino == wanted.st_ino;
        }
        if (!holds)
            continue;
        std::ifstream comm(it->path() / "comm");
        std::string command;
        std::getline(comm, command);
        holders.push_back({ command, pid });
    }
    std::sort(holders.begin(), holders.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return holders;
}

}
