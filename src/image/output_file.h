#pragma once

// New output files of the image operations. A name is taken by creating it
// exclusively, so two runs writing into one folder never pick the same name
// and an existing file or folder is never replaced; the bytes then go to a
// temporary sibling that is renamed over the claimed name, so the name never
// shows a half-written image. A claim that is not written is removed again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace orvane::image {

// "<strerror> (os error <n>)", as the file system's errors reach the page.
std::string os_error_text(int error);

class ClaimedFile {
public:
    // Tries name(0), name(1), … in `folder` and claims the first under which
    // nothing exists. Fails with the file system's text for any error other
    // than an existing name.
    static std::expected<ClaimedFile, std::string> claim(
        const std::filesystem::path& folder, const std::function<std::string(std::uint64_t)>& name);

    ClaimedFile(ClaimedFile&& other) noexcept;
    ClaimedFile& operator=(ClaimedFile&&) = delete;
    ClaimedFile(const ClaimedFile&) = delete;
    // Removes the claim unless it was written.
    ~ClaimedFile();

    const std::filesystem::path& path() const { return m_path; }

    // Writes the whole file (mode 0644 less the umask) and keeps it. On
    // failure nothing is left under the name or beside it.
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);

private:
    explicit ClaimedFile(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }

    std::filesystem::path m_path;
    bool m_kept = false;
};

}
